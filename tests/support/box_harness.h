// What the box tests run a command in: a real (poll-based) event pump with a hook for the test,
// and a command context around a BoxLink with a recording front end.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "box/box_link.h"
#include "commands/command_context.h"
#include "core/event_pump.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace reduzer::test {

// Waits up to maxWaitMs (poll with no descriptors), after running the test's hook.
class TestPump : public IEventPump {
  public:
    std::function<void(int maxWaitMs)> hook;
    long calls = 0;

    void Pump(int maxWaitMs) override;
};

// Everything ReadBoxSerialNbCommand needs, with the serial list file in a fresh folder.
struct BoxHarness {
    RecordingUi ui;
    FakeDialogs dialogs;
    TestPump pump;
    StopFlag stop{false};
    ClientSettings settings;
    TempDir dir;
    AppFiles files{LogWriter(dir.path() / "log.txt"), LogWriter(dir.path() / "log_SN.txt"),
                   dir.path() / "Accounts.txt"};
    OwnAccountData own;
    BoxLink box{pump, stop};
    CommandContext ctx{.ui = ui,
                       .dialogs = dialogs,
                       .pump = pump,
                       .stop = stop,
                       .settings = settings,
                       .files = files,
                       .makeSocket = {},
                       .credentials = {},
                       .ownAccounts = own,
                       .box = &box,
                       .boxSerialText = {}};

    // The lines (CR LF ends) of the serial list file and of the log; nullopt when never written.
    std::optional<std::vector<std::string>> serialListLines() const;
    std::optional<std::vector<std::string>> logLines() const;

    static std::optional<std::vector<std::string>> FileLines(const std::filesystem::path& path);
};

}  // namespace reduzer::test
