// TProlongForm: the Extend Support for S/N dialog. One serial or a list file of serials; every
// serial is checked before the dialog closes with Continue.
#pragma once

#include <vector>

#include "commands/dialogs.h"
#include "forms/dealer_dialog.h"

class QFrame;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace reduzer {

class TProlongForm : public DealerDialog {
    Q_OBJECT
  public:
    explicit TProlongForm(QWidget* parent = nullptr);

    // The serials of the last accepted Continue, in input order.
    ExtendSupportInput Input() const { return ExtendSupportInput{serials_}; }

    QRadioButton* SelectedOneSerial;
    QLabel* Label1;
    QLineEdit* SerialNumberEdit;
    QRadioButton* SelectedListOfSerials;
    QLabel* Label2;
    QLineEdit* ListNameEdit;
    QFrame* SelectListFilePanel;
    QToolButton* SelectListFile;

    // Puts a path into the path edit; a chosen path may be longer than typing allows.
    void SetListName(const QString& path);
    void SelectListFileClick();
    void SelectedListOfSerialsClick();

    static constexpr int kTypedMaxLength = 63;
    static QString DefaultListName();

  protected:
    bool ContinueBtnClick() override;

  private:
    std::vector<BoxSerial> serials_;
};

}  // namespace reduzer
