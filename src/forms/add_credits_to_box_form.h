// TAddCreditsToBoxForm: the Add Credits to S/N dialog. Continue checks the serial and the
// credits and keeps the dialog open, after an error box, until both are valid.
#pragma once

#include "commands/dialogs.h"
#include "forms/dealer_dialog.h"

class QLineEdit;

namespace reduzer {

class TAddCreditsToBoxForm : public DealerDialog {
    Q_OBJECT
  public:
    explicit TAddCreditsToBoxForm(QWidget* parent = nullptr);

    // The results of the last accepted Continue.
    AddCreditsInput Input() const { return result_; }

    QLineEdit* SerialNumberEdit;
    QLineEdit* CreditsEdit;

  protected:
    bool ContinueBtnClick() override;

  private:
    AddCreditsInput result_;
};

}  // namespace reduzer
