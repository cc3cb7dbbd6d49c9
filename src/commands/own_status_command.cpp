// Own Account Status and the dealer's balance.
#include "commands/commands.h"
#include "commands/server_session.h"

namespace reduzer {

bool ReceiveSoldInfoCommand(CommandContext& ctx) {
    ctx.ui.MemoClear();
    auto client = ConnectStep(ctx);
    if (!client) {
        return false;
    }
    Bytes downloaded;
    if (!OperationStep(
            ctx, *client, "Receiving information from the Server...",
            [&](TUpdateClient& c) { return c.DownloadOwnInformation(ctx.stop, downloaded); })) {
        return false;  // the previous block stays as it was
    }
    client.reset();

    OwnAccountData& data = ctx.ownAccounts;
    data.ReceivedDataBase = std::move(downloaded);
    data.ReceivedRecordsCount =
        data.ReceivedDataBase.size() >= 4 ? GetLe32Signed(data.ReceivedDataBase.data()) : 0;
    if (data.ReceivedDataBase.empty()) {
        // A dealer who has sold nothing yet may get no block at all: an empty database.
        data.OwnDataBaseItems.clear();
        data.report = OwnInfoDecodeReport{};
    } else {
        data.report = DecodeOwnAccountRecords(data.ReceivedDataBase, data.OwnDataBaseItems);
    }
    if (data.report.malformed) {
        ctx.ui.MemoAdd("ERROR: The account information is damaged: only " +
                       std::to_string(data.report.decodedCount) + " of " +
                       std::to_string(data.report.declaredCount) +
                       " account records could be read.");
    }
    ctx.dialogs.ShowOwnAccounts(data);
    return !data.report.malformed;
}

bool DealerCreditsCommand(CommandContext& ctx, std::int32_t& credits) {
    ctx.ui.MemoClear();
    auto client = ConnectStep(ctx);
    if (!client) {
        return false;
    }
    return OperationStep(
        ctx, *client, "Receiving the credits count from the Server...",
        [&](TUpdateClient& c) { return c.GetDealerCreditsCount(ctx.stop, credits, true); });
}

}  // namespace reduzer
