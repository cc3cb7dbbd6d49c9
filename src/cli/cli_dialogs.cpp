#include "cli/cli_dialogs.h"

#include <ostream>

#include "cli/terminal_ui.h"

namespace reduzer {

void CliDialogs::ShowOwnAccounts(OwnAccountData& data) {
    ui_.Flush();
    WriteOwnStatus(out_, data.OwnDataBaseItems, format_);
    out_ << std::flush;
}

}  // namespace reduzer
