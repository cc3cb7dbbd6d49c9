/*
 * Builds the Recharge Account dialog with two captioned edits, login and credits, each limited to
 * 63 typed characters. Continue checks only the login with TypedTextProblem against
 * kLoginMaxBytes. A non-empty problem text is shown and keeps the dialog open. Input() passes both
 * texts on as std::string, without parsing the credits.
 */
#include "forms/recharge_account_form.h"

#include <QLineEdit>

#include "commands/typed_text.h"

namespace reduzer {

TRechargeAccountForm::TRechargeAccountForm(QWidget* parent)
    : DealerDialog(parent, QStringLiteral("Recharge Specified Account"), 613, 168) {
    setObjectName(QStringLiteral("RechargeAccountForm"));
    LoginEdit = AddCaptionedEdit(
        this,
        QStringLiteral(
            "Account Login to Recharge (Note: This Account had to be opened by You earlier):"),
        "LoginEdit", 8, 10, 597, 63);
    CreditsEdit =
        AddCaptionedEdit(this, QStringLiteral("Quantity of Credits to Add to this Account:"),
                         "CreditsEdit", 8, 58, 597, 63);
    PlaceButtons(605, 128);
    LoginEdit->setFocus();
}

bool TRechargeAccountForm::ContinueBtnClick() {
    const std::string problem =
        TypedTextProblem(LoginEdit->text().toStdString(), "Login", kLoginMaxBytes);
    // An empty problem string means the login passed; only a non-empty one blocks Continue.
    if (!problem.empty()) {
        ShowErrorBox(this, problem);
        return false;
    }
    return true;
}

RechargeInput TRechargeAccountForm::Input() const {
    return RechargeInput{LoginEdit->text().toStdString(), CreditsEdit->text().toStdString()};
}

}  // namespace reduzer
