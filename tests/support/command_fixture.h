// A dealer command's context for tests: the recording ui and dialogs, a poll() event loop,
// settings pointing at a test server, and the files in a temporary folder.
#pragma once

#include <cstdint>
#include <memory>

#include "commands/command_context.h"
#include "platform/posix/event_loop.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace reduzer::test {

struct CommandFixture {
    explicit CommandFixture(std::uint16_t port, const ServerPublicKeys& keys);

    RecordingUi ui;
    FakeDialogs dialogs;
    PosixEventLoop loop;
    StopFlag stop{false};
    TempDir dir;
    ClientSettings settings;
    AppFiles files;
    OwnAccountData own;
    DealerCredentials credentials{"dealer", "secret"};
    CommandContext ctx;

    std::string log() const;       // the log file's content
    std::string accounts() const;  // Accounts.txt
};

}  // namespace reduzer::test
