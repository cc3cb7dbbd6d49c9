// Create Account and Recharge Account.
#include <filesystem>
#include <stdexcept>

#include "commands/commands.h"
#include "commands/server_session.h"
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

// The created-accounts file holds passwords: only its owner may read it.
constexpr auto kOwnerOnly =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

}  // namespace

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
    const auto attributes = static_cast<std::uint32_t>(input->permissions);

    auto client = ConnectStep(ctx);
    if (!client) {
        return false;
    }
    std::error_code fileError;
    const bool ok =
        OperationStep(ctx, *client, "Creating Specified Account...", [&](TUpdateClient& c) {
            std::int32_t balance = 0;
            if (!c.GetDealerCreditsCount(ctx.stop, balance, true) ||
                !c.CreateNewAccount(ctx.stop, Utf8ToAnsi(input->login), Utf8ToAnsi(input->password),
                                    *credits, attributes)) {
                return false;
            }
            // Recorded as soon as the server holds the account, whatever happens next, so a
            // created password is never lost.
            AppendAnsiLine(ctx.files.accountsPath,
                           "Login: " + input->login + "\t\t\tPassword: " + input->password,
                           kOwnerOnly, fileError);
            ctx.files.log.AddToMemoLOG(
                "Created New Account: Login - [" + input->login +
                    "], Password - [********], Credits: " + std::to_string(*credits),
                true);
            return c.GetDealerCreditsCount(ctx.stop, balance, true);
        });
    client.reset();
    if (fileError) {
        // The account exists on the server and its log line is written; the dealer must know
        // that its password is not on record.
        throw std::runtime_error("Cannot write " + ctx.files.accountsPath.string() + ": " +
                                 fileError.message());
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
    auto client = ConnectStep(ctx);
    if (!client) {
        return false;
    }
    return OperationStep(ctx, *client, "Recharging Specified Account...", [&](TUpdateClient& c) {
        std::int32_t balance = 0;
        if (!c.GetDealerCreditsCount(ctx.stop, balance, true) ||
            !c.RechargeAccount(ctx.stop, Utf8ToAnsi(input->login), *credits)) {
            return false;
        }
        ctx.files.log.AddToMemoLOG("Recharged Account: [" + input->login + "] with " +
                                       std::to_string(*credits) + " credit(s)",
                                   true);
        return c.GetDealerCreditsCount(ctx.stop, balance, true);
    });
}

}  // namespace reduzer
