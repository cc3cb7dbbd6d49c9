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

    std::optional<NewAccountInput> askNewAccount() override { return newAccount; }
    std::optional<RechargeInput> askRecharge() override { return recharge; }
    std::optional<ExtendSupportInput> askExtendSupport() override { return extendSupport; }
    std::optional<AddCreditsInput> askAddCredits() override { return addCredits; }
    void showOwnAccounts(OwnAccountData& data) override;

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
