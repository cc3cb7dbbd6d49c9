// Extend Support for S/N and Add Credits to S/N.
#include <vector>

#include "commands/commands.h"
#include "commands/server_session.h"

namespace reduzer {

bool ExtendSubscriptCommand(CommandContext& ctx) {
    ctx.ui.MemoClear();
    const auto input = ctx.dialogs.AskExtendSupport();
    if (!input) {
        return true;
    }
    auto client = ConnectStep(ctx);
    if (!client) {
        return false;
    }
    std::vector<std::uint8_t> list;
    list.reserve(input->serials.size() * kBoxSerialSize);
    for (const BoxSerial& serial : input->serials) {
        list.insert(list.end(), serial.begin(), serial.end());
    }
    return OperationStep(ctx, *client, "Extending Subscriptions...", [&](TUpdateClient& c) {
        return c.ExtendSupportTermForAGivenBoxSN(ctx.stop, ctx.ui, list.data(),
                                                 static_cast<std::uint32_t>(input->serials.size()));
    });
}

bool AddCreditsToBoxCommand(CommandContext& ctx) {
    ctx.ui.MemoClear();
    const auto input = ctx.dialogs.AskAddCredits();
    if (!input) {
        return true;
    }
    auto client = ConnectStep(ctx);
    if (!client) {
        return false;
    }
    return OperationStep(
        ctx, *client, "Adding credits to the REDUZER S/N...", [&](TUpdateClient& c) {
            return c.AddCreditsForAGivenBoxAccount(ctx.stop, ctx.ui, input->serial,
                                                   static_cast<std::uint32_t>(input->credits));
        });
}

}  // namespace reduzer
