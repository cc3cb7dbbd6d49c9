#include "commands/commands.h"

namespace reduzer {

bool CallThisButtonFunctionBody(int fIndex, CommandContext& ctx) {
    bool ok = false;  // a number outside the table ran nothing, which is no success
    switch (fIndex) {
        case kOwnAccountStatus:
            ok = ReceiveSoldInfoCommand(ctx);
            break;
        case kCreateAccount:
            ok = CreateNewAccountComand(ctx);
            break;
        case kRechargeAccount:
            ok = RechargeAccountCommand(ctx);
            break;
        case kExtendSupport:
            ok = ExtendSubscriptCommand(ctx);
            break;
        case kReadBoxSerial:
            ok = ReadBoxSerialNbCommand(ctx);
            break;
        case kAddCreditsToBox:
            ok = AddCreditsToBoxCommand(ctx);
            break;
        default:
            break;
    }
    ctx.ui.SetStatusText("");
    return ok;
}

bool RunStoppable(CommandContext& ctx, const std::function<bool()>& command) {
    ctx.stop = false;
    bool ok = false;
    try {
        ok = command();
    } catch (...) {
        // The front end shows the error once its button is restored, and clears the flag then:
        // it still has to see that the dealer stopped this command.
        ctx.ui.SetStatusText(ctx.stop ? "Stopped by User." : "");
        throw;
    }
    if (ctx.stop) {
        ctx.ui.SetStatusText("Stopped by User.");
        ok = false;
    }
    ctx.stop = false;
    return ok;
}

bool RunCommand(int fIndex, CommandContext& ctx) {
    return RunStoppable(ctx, [&] { return CallThisButtonFunctionBody(fIndex, ctx); });
}

}  // namespace reduzer
