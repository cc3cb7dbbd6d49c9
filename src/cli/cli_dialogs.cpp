#include "cli/cli_dialogs.h"

#include <ostream>

#include "cli/terminal_ui.h"

namespace reduzer {

void CliDialogs::ShowOwnAccounts(OwnAccountData& data) {
    ui_.flush();
    out_ << FormatOwnStatus(data.OwnDataBaseItems, format_) << std::flush;
}

}  // namespace reduzer
