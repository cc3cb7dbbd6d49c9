// The dealer commands. Each returns true when it succeeded (a cancelled dialog or a declined
// confirmation counts as success); everything it reports goes through the context's ui.
#pragma once

#include <functional>

#include "commands/command_context.h"

namespace reduzer {

// The command names are historical and kept verbatim, spelling included (CreateNewAccountComand
// has one m): do not correct them.
bool ReceiveSoldInfoCommand(CommandContext& ctx);  // "Own Account Status"
bool CreateNewAccountComand(CommandContext& ctx);  // "Create Account"
bool RechargeAccountCommand(CommandContext& ctx);  // "Recharge Account"
bool ExtendSubscriptCommand(CommandContext& ctx);  // "Extend Support for S/N"
bool ReadBoxSerialNbCommand(CommandContext& ctx);  // "Read Box S/N"
bool AddCreditsToBoxCommand(CommandContext& ctx);  // "Add Credits to TARN S/N "
bool DealerCreditsCommand(CommandContext& ctx, std::int32_t& credits);  // the balance alone

// The line Create Account appends to Accounts.txt for an account (without its line end).
std::string AccountsLine(const NewAccountInput& input);

// Command numbers of the main window's buttons.
enum CommandIndex : int {
    kOwnAccountStatus = 0,
    kCreateAccount = 1,
    kRechargeAccount = 2,
    kExtendSupport = 4,
    kReadBoxSerial = 5,
    kAddCreditsToBox = 6,
};

// Runs the command of fIndex to its end (false for a number outside the table), then
// empties the status panel.
bool CallThisButtonFunctionBody(int fIndex, CommandContext& ctx);

// The runner around it: clears the stop flag, runs the command, shows "Stopped by User." in the
// status panel when the dealer stopped it, and clears the flag again. A command that ends with
// an error (std::exception) leaves it to the caller after setting the status panel the same way;
// the flag then stays as it was, for the caller to read and clear.
bool RunCommand(int fIndex, CommandContext& ctx);

// The same closing steps around any command (the command line's balance query).
bool RunStoppable(CommandContext& ctx, const std::function<bool()>& command);

}  // namespace reduzer
