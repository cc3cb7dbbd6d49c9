// TNewAccountForm: the Create Account dialog. Continue checks that the login and password can
// be sent as typed; the command parses the credits.
#pragma once

#include <QLabel>

#include "commands/dialogs.h"
#include "forms/dealer_dialog.h"

class QGroupBox;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace reduzer {

// A label that acts on a click (the "click HERE to autogenerate" text).
class ClickLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TNewAccountForm : public DealerDialog {
    Q_OBJECT
  public:
    explicit TNewAccountForm(QWidget* parent = nullptr);

    // What the dealer entered, as the command takes it.
    NewAccountInput Input() const;

    QLineEdit* LoginEdit;
    QLineEdit* PasswordEdit;
    ClickLabel* Label4;
    QLineEdit* CreditsEdit;
    QRadioButton* RermissionsResell;  // historical name, kept verbatim (also its objectName)
    QRadioButton* PermissionsValidate;
    QRadioButton* PermissionsBoth;
    QToolButton* ShowPasswordBtn;  // shows or hides the password; hidden at start

    // Replaces the password with a freshly generated one.
    void Label4Click();

  protected:
    bool ContinueBtnClick() override;
    // Every opening starts with the password hidden.
    void showEvent(QShowEvent* event) override;
};

}  // namespace reduzer
