// The frame every dealer dialog shares: fixed client size, no title-bar buttons, centred on
// the screen, a default "Continue" (result 1) and a "&Cancel" (result 2), error boxes.
#pragma once

#include <QDialog>
#include <QString>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace reduzer {

class DealerDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kContinue = 1;
    static constexpr int kCancel = 2;

    DealerDialog(QWidget* parent, const QString& caption, int clientWidth, int clientHeight);

    QPushButton* ContinueBtn = nullptr;
    QPushButton* ReceiveSoldInfo = nullptr;  // the "&Cancel" button

    // Escape and the window's own close command act as Cancel.
    void reject() override;

  protected:
    // Puts Continue and Cancel side by side, Cancel's right edge at right.
    void PlaceButtons(int right, int top);
    // The dialog's Continue check; true lets the dialog close with result 1.
    virtual bool ContinueBtnClick() = 0;
    void showEvent(QShowEvent* event) override;
    // Enter on a focused button presses that button; elsewhere it presses Continue.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void ReceiveSoldInfoClick();
};

// A caption with an edit of at most maxLength characters below it, at x, y.
QLineEdit* AddCaptionedEdit(QWidget* parent, const QString& caption, const char* name, int x, int y,
                            int width, int maxLength, QLabel** label = nullptr);

// The platform's error box: error icon, one OK button, modal over parent. CR LF in text
// becomes a line break.
void ShowErrorBox(QWidget* parent, const std::string& utf8Text);
QString DisplayText(const std::string& utf8Text);

}  // namespace reduzer
