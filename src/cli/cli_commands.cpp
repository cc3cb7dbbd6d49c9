// The table of reduzer-dealer's commands and what each one does before and instead of a button.
#include <cstdlib>
#include <ostream>

#include "cli/cli_app.h"
#include "cli/cli_dialogs.h"
#include "cli/cli_options.h"
#include "cli/terminal_ui.h"
#include "cmdline/terminal_prompt.h"
#include "commands/commands.h"
#include "commands/typed_text.h"
#include "core/box_serial.h"
#include "core/credits.h"
#include "core/password_gen.h"
#include "core/serial_list_file.h"

namespace reduzer {
namespace {

std::string NewAccountPassword(const CliInvocation& inv) {
    if (inv.Has("--generate-password")) {
        return GeneratePassword();
    }
    if (const char* password = std::getenv("REDUZER_NEW_PASSWORD"); password != nullptr) {
        return password;
    }
    const NewSecret typed =
        ReadNewSecretTwice("Password for the new account: ", "Repeat the password: ");
    switch (typed.status) {
        case NewSecretStatus::Ok:
            return typed.text;
        case NewSecretStatus::Mismatch:
            throw CliFailure{kExitFailed, "the two passwords differ"};
        case NewSecretStatus::NoInput:
            break;
    }
    throw CliFailure{kExitUsage,
                     "no password for the new account: use --generate-password, "
                     "REDUZER_NEW_PASSWORD or a terminal"};
}

Permissions ParsePermissions(const std::string& text) {
    if (text.empty() || text == "both") {
        return Permissions::Both;
    }
    if (text == "resell") {
        return Permissions::ResellOnly;
    }
    if (text == "validate") {
        return Permissions::ValidateOnly;
    }
    throw CliFailure{kExitUsage, "--permissions takes resell, validate or both"};
}

BoxSerial SerialArgument(const std::string& text) {
    BoxSerial serial{};
    if (!ConvertStringSerialIntoBinarySerial(text, serial)) {
        throw CliFailure{kExitFailed, "Invalid Serial Number: \r\n[" + text + "]"};
    }
    return serial;
}

// What the server would get is not what was typed: a usage error, before anything is sent.
void RequireTypedText(const std::string& utf8, const std::string& fieldName, std::size_t maxBytes) {
    if (std::string problem = TypedTextProblem(utf8, fieldName, maxBytes); !problem.empty()) {
        throw CliFailure{kExitUsage, std::move(problem)};
    }
}

void PrepareNewAccount(const CliInvocation& inv, CliDialogs& dialogs) {
    const Permissions permissions = ParsePermissions(inv.Get("--permissions"));
    RequireTypedText(inv.positionals[0], "NEW_LOGIN", kLoginMaxBytes);
    const std::string password = NewAccountPassword(inv);
    RequireTypedText(password, "new account's password", kPasswordMaxBytes);
    dialogs.newAccount =
        NewAccountInput{inv.positionals[0], password, inv.positionals[1], permissions};
}

void PrepareRecharge(const CliInvocation& inv, CliDialogs& dialogs) {
    RequireTypedText(inv.positionals[0], "LOGIN", kLoginMaxBytes);
    dialogs.recharge = RechargeInput{inv.positionals[0], inv.positionals[1]};
}

// The parser has made sure that exactly one of SERIAL and --list is there.
void PrepareExtendSupport(const CliInvocation& inv, CliDialogs& dialogs) {
    ExtendSupportInput input;
    if (inv.Has("--list")) {
        SerialListResult list = ReadSerialListFile(inv.Get("--list"));
        if (list.kind != SerialListResult::Kind::Ok) {
            throw CliFailure{kExitFailed, list.message};
        }
        input.serials = std::move(list.serials);
    } else {
        input.serials.push_back(SerialArgument(inv.positionals[0]));
    }
    dialogs.extendSupport = std::move(input);
}

void PrepareAddCredits(const CliInvocation& inv, CliDialogs& dialogs) {
    const BoxSerial serial = SerialArgument(inv.positionals[0]);
    const auto credits = ParseCredits(inv.positionals[1]);
    if (!credits) {
        throw CliFailure{kExitFailed,
                         "Invalid decimal Number in the Quantity of Credits to Add field."};
    }
    dialogs.addCredits = AddCreditsInput{serial, *credits};
}

// The balance alone, which no button of the main window asks for by itself.
bool RunCredits(CommandContext& ctx, TerminalUi& ui, std::ostream& out) {
    std::int32_t credits = 0;
    const bool ok = RunStoppable(ctx, [&] { return DealerCreditsCommand(ctx, credits); });
    ui.Flush();
    if (ok) {
        out << "Credits count: " << credits << '\n';
    }
    return ok;
}

constexpr char kSerialHelp[] = "a box serial number such as FF.0000:0000-0000:0000";

}  // namespace

const std::vector<CliCommandSpec>& CliCommands() {
    static const std::vector<CliCommandSpec> commands = {
        {.name = "create-account",
         .summary = "create a sub-account with credits",
         .positionals = {{.name = "NEW_LOGIN"}, {.name = "CREDITS"}},
         .options = {{.name = "--permissions",
                      .value = "resell|validate|both",
                      .help = "what the account may do (default: both)"},
                     {.name = "--generate-password",
                      .help = "make a random password; otherwise it comes from "
                              "REDUZER_NEW_PASSWORD or is asked twice"}},
         .details = "The new login and password are appended to Accounts.txt in the data folder; "
                    "a generated password's line is also printed at the end.",
         .prepare = PrepareNewAccount,
         .commandIndex = kCreateAccount},
        {.name = "recharge",
         .summary = "add credits to one of your sub-accounts",
         .positionals = {{.name = "LOGIN"}, {.name = "CREDITS"}},
         .prepare = PrepareRecharge,
         .commandIndex = kRechargeAccount},
        {.name = "credits", .summary = "print your credit balance", .run = RunCredits},
        {.name = "own-status",
         .summary = "list your sub-accounts with their credits and permissions",
         .options = {{.name = "--format",
                      .value = "table|csv|json",
                      .help = "output format (default: table); with csv and json the progress "
                              "lines go to standard error"}},
         .commandIndex = kOwnAccountStatus},
        {.name = "extend-support",
         .summary = "extend the support term of a box serial number or of every serial in a list "
                    "file",
         .positionals = {{.name = "SERIAL", .help = kSerialHelp, .orOption = "--list"}},
         .options = {{.name = "--list",
                      .value = "FILE",
                      .help = "a text file with one serial number per line"},
                     {.name = "--yes", .help = "accept the cost without asking"}},
         .prepare = PrepareExtendSupport,
         .commandIndex = kExtendSupport},
        {.name = "add-credits",
         .summary = "move credits to a box serial number's account",
         .positionals = {{.name = "SERIAL"}, {.name = "CREDITS"}},
         .prepare = PrepareAddCredits,
         .commandIndex = kAddCreditsToBox},
        {.name = "read-box",
         .summary = "read the firmware version and serial number of the connected box",
         .commandIndex = kReadBoxSerial,
         .readsBox = true},
    };
    return commands;
}

}  // namespace reduzer
