// Everything a dealer command needs from its front end, in one place. Each command is written
// once against this context and runs unchanged in the desktop client and on the terminal.
#pragma once

#include <functional>
#include <string>

#include "commands/app_files.h"
#include "commands/dialogs.h"
#include "commands/settings.h"
#include "core/client_socket.h"
#include "core/command_ui.h"
#include "core/event_pump.h"
#include "core/stop_flag.h"

namespace reduzer {

class BoxLink;  // the box transport and discovery (box/box_link.h)

struct DealerCredentials {
    std::string login;     // UTF-8, the main window's LoginEdit
    std::string password;  // UTF-8, the main window's PasswordEdit
};

struct CommandContext {
    ICommandUi& ui;
    IDialogs& dialogs;
    IEventPump& pump;
    StopFlag& stop;
    const ClientSettings& settings;
    AppFiles& files;
    ClientSocketFactory makeSocket;
    std::function<DealerCredentials()> credentials;
    OwnAccountData& ownAccounts;
    BoxLink* box = nullptr;       // null where no box link is available
    std::string boxSerialText{};  // the serial text read last; kept between commands
    // Told the Accounts.txt line of each account created and recorded (may be empty).
    std::function<void(const std::string& accountsLine)> onAccountRecorded{};
};

}  // namespace reduzer
