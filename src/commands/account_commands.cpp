// Create Account and Recharge Account.
#include <filesystem>
#include <stdexcept>

#include "commands/commands.h"
#include "commands/server_session.h"
#include "commands/typed_text.h"
#include "core/codepage.h"
#include "core/credits.h"
#include "core/text_file.h"

namespace reduzer {
namespace {

// The credits field's value, or nothing after the memo line that says it is not a number.
std::optional<std::int32_t> CreditsField(ICommandUi& ui, const std::string& text) {
    auto credits = ParseCredits(text);
    if (!credits) {
        ui.MemoAdd("ERROR: Invalid Decimal number in the Credits field.");
    }
    return credits;
}

// The field's text in the code page, or nothing after the memo line that says why it cannot be
// sent as typed.
std::optional<std::string> TypedField(ICommandUi& ui, const std::string& utf8,
                                      const std::string& fieldName, std::size_t maxBytes) {
    if (const std::string problem = TypedTextProblem(utf8, fieldName, maxBytes); !problem.empty()) {
        ui.MemoAdd("ERROR: " + problem);
        return std::nullopt;
    }
    return Utf8ToAnsiExact(utf8);
}

// The created-accounts file holds passwords: only its owner may read it.
constexpr AppendMode kAccountsFileMode{
    .createPerms = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
    .ownerOnly = true};

}  // namespace

std::string AccountsLine(const NewAccountInput& input) {
    return "Login: " + input.login + "\t\t\tPassword: " + input.password;
}

bool CreateNewAccountComand(CommandContext& ctx) {
    ctx.ui.MemoClear();
    const auto input = ctx.dialogs.AskNewAccount();
    if (!input) {
        return true;
    }
    const auto credits = CreditsField(ctx.ui, input->credits);
    if (!credits) {
        return false;
    }
    const auto login = TypedField(ctx.ui, input->login, "Login", kLoginMaxBytes);
    const auto password =
        login ? TypedField(ctx.ui, input->password, "Password", kPasswordMaxBytes) : std::nullopt;
    if (!password) {
        return false;
    }
    const auto attributes = static_cast<std::uint32_t>(input->permissions);

    auto client = ConnectStep(ctx);
    if (!client) {
        return false;
    }
    std::string fileError;
    bool recorded = false;
    const bool ok =
        OperationStep(ctx, *client, "Creating Specified Account...", [&](TUpdateClient& c) {
            std::int32_t balance = 0;
            if (!c.GetDealerCreditsCount(ctx.stop, balance, true) ||
                !c.CreateNewAccount(ctx.stop, *login, *password, *credits, attributes)) {
                return false;
            }
            // Recorded as soon as the server holds the account, whatever happens next, so a
            // created password is never lost.
            recorded = AppendAnsiLine(ctx.files.accountsPath, AccountsLine(*input),
                                      kAccountsFileMode, fileError);
            ctx.files.log.AddToMemoLOG(
                "Created New Account: Login - [" + input->login +
                    "], Password - [********], Credits: " + std::to_string(*credits),
                true);
            return c.GetDealerCreditsCount(ctx.stop, balance, true);
        });
    client.reset();
    if (!fileError.empty()) {
        // The account exists on the server and its log line masks the password: this error is
        // the one place the dealer can still read it.
        throw std::runtime_error(
            "The account was created, but Accounts.txt could not be written (" + fileError +
            ").\r\nLogin: " + input->login + "\r\nPassword: " + input->password +
            "\r\nKeep this password: it is on record nowhere else.");
    }
    if (recorded && ctx.onAccountRecorded) {
        ctx.onAccountRecorded(AccountsLine(*input));
    }
    return ok;
}

bool RechargeAccountCommand(CommandContext& ctx) {
    ctx.ui.MemoClear();
    const auto input = ctx.dialogs.AskRecharge();
    if (!input) {
        return true;
    }
    const auto credits = CreditsField(ctx.ui, input->credits);
    if (!credits) {
        return false;
    }
    const auto login = TypedField(ctx.ui, input->login, "Login", kLoginMaxBytes);
    if (!login) {
        return false;
    }
    auto client = ConnectStep(ctx);
    if (!client) {
        return false;
    }
    return OperationStep(ctx, *client, "Recharging Specified Account...", [&](TUpdateClient& c) {
        std::int32_t balance = 0;
        if (!c.GetDealerCreditsCount(ctx.stop, balance, true) ||
            !c.RechargeAccount(ctx.stop, *login, *credits)) {
            return false;
        }
        ctx.files.log.AddToMemoLOG("Recharged Account: [" + input->login + "] with " +
                                       std::to_string(*credits) + " credit(s)",
                                   true);
        return c.GetDealerCreditsCount(ctx.stop, balance, true);
    });
}

}  // namespace reduzer
