#include "app/qt_dialogs.h"

#include "forms/add_credits_to_box_form.h"
#include "forms/new_account_form.h"
#include "forms/prolong_form.h"
#include "forms/recharge_account_form.h"

namespace reduzer {

QtDialogs::QtDialogs(QWidget* parent, OwnAccountsViewer ownAccounts)
    : newAccount_(new TNewAccountForm(parent)),
      recharge_(new TRechargeAccountForm(parent)),
      ownAccounts_(std::move(ownAccounts)),
      prolong_(new TProlongForm(parent)),
      addCredits_(new TAddCreditsToBoxForm(parent)) {}

QtDialogs::~QtDialogs() = default;  // the parent window owns the dialogs

std::optional<NewAccountInput> QtDialogs::AskNewAccount() {
    if (newAccount_->exec() != DealerDialog::kContinue) {
        return std::nullopt;
    }
    return newAccount_->Input();
}

std::optional<RechargeInput> QtDialogs::AskRecharge() {
    if (recharge_->exec() != DealerDialog::kContinue) {
        return std::nullopt;
    }
    return recharge_->Input();
}

std::optional<ExtendSupportInput> QtDialogs::AskExtendSupport() {
    if (prolong_->exec() != DealerDialog::kContinue) {
        return std::nullopt;
    }
    return prolong_->Input();
}

std::optional<AddCreditsInput> QtDialogs::AskAddCredits() {
    if (addCredits_->exec() != DealerDialog::kContinue) {
        return std::nullopt;
    }
    return addCredits_->Input();
}

void QtDialogs::ShowOwnAccounts(OwnAccountData& data) {
    if (ownAccounts_) {
        ownAccounts_(data);
    }
}

}  // namespace reduzer
