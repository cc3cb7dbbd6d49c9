// The dialogs of the desktop client, answered from the command line: the inputs are gathered
// and checked before the command runs, and the own account database is printed.
#pragma once

#include <iosfwd>
#include <optional>

#include "cli/own_status_format.h"
#include "commands/dialogs.h"

namespace reduzer {

class TerminalUi;

class CliDialogs final : public IDialogs {
  public:
    CliDialogs(TerminalUi& ui, std::ostream& out, OwnStatusFormat format)
        : ui_(ui), out_(out), format_(format) {}

    std::optional<NewAccountInput> AskNewAccount() override { return newAccount; }
    std::optional<RechargeInput> AskRecharge() override { return recharge; }
    std::optional<ExtendSupportInput> AskExtendSupport() override { return extendSupport; }
    std::optional<AddCreditsInput> AskAddCredits() override { return addCredits; }
    void ShowOwnAccounts(OwnAccountData& data) override;

    std::optional<NewAccountInput> newAccount;
    std::optional<RechargeInput> recharge;
    std::optional<ExtendSupportInput> extendSupport;
    std::optional<AddCreditsInput> addCredits;

  private:
    TerminalUi& ui_;
    std::ostream& out_;
    OwnStatusFormat format_;
};

}  // namespace reduzer
