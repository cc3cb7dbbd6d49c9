// "Read Box S/N": connect to the box (one retry), show its serial and add it to the serial list
// file.
#include "box/box_link.h"
#include "commands/box_connection.h"
#include "commands/commands.h"

namespace reduzer {

bool ReadBoxSerialNbCommand(CommandContext& ctx) {
    ctx.ui.MemoClear();
    std::string serialLine;
    if (!EstablishConnection(ctx, serialLine) && !EstablishConnection(ctx, serialLine)) {
        return false;
    }
    ctx.box->uart().CloseSerialPort();
    ctx.ui.MemoAdd("");
    ctx.ui.MemoAdd(serialLine);
    ctx.files.serialList.AddToMemoLOG(ctx.boxSerialText, false);
    return true;
}

}  // namespace reduzer
