// The desktop client's dialogs behind the command seam: each dialog is created once, hidden,
// keeps what the dealer typed between uses, and is shown modally when a command asks.
#pragma once

#include <functional>
#include <memory>

#include "commands/dialogs.h"

class QWidget;

namespace reduzer {

class TNewAccountForm;
class TRechargeAccountForm;
class TProlongForm;
class TAddCreditsToBoxForm;

class QtDialogs : public IDialogs {
  public:
    // The own account window: reloads its rows from data and shows them modally.
    using OwnAccountsViewer = std::function<void(OwnAccountData& data)>;

    // parent is the main window; the dialogs live as long as it does.
    QtDialogs(QWidget* parent, OwnAccountsViewer ownAccounts);
    ~QtDialogs() override;

    std::optional<NewAccountInput> AskNewAccount() override;
    std::optional<RechargeInput> AskRecharge() override;
    std::optional<ExtendSupportInput> AskExtendSupport() override;
    std::optional<AddCreditsInput> AskAddCredits() override;
    void ShowOwnAccounts(OwnAccountData& data) override;

    TNewAccountForm& NewAccountForm() const { return *newAccount_; }
    TRechargeAccountForm& RechargeAccountForm() const { return *recharge_; }
    TProlongForm& ProlongForm() const { return *prolong_; }
    TAddCreditsToBoxForm& AddCreditsToBoxForm() const { return *addCredits_; }

  private:
    TNewAccountForm* newAccount_;
    TRechargeAccountForm* recharge_;
    OwnAccountsViewer ownAccounts_;
    TProlongForm* prolong_;
    TAddCreditsToBoxForm* addCredits_;
};

}  // namespace reduzer
