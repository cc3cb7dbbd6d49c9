// Shared by the box tests: a recording front end, a real (poll-based) event pump with a hook,
// a command context around a BoxLink, and tarn-box-sim as a child process.
#pragma once

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "box/box_link.h"
#include "commands/command_context.h"
#include "core/command_ui.h"
#include "core/event_pump.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace reduzer::test {

// Waits up to maxWaitMs (poll with no descriptors), after running the test's hook.
class TestPump : public IEventPump {
  public:
    std::function<void(int maxWaitMs)> hook;
    long calls = 0;

    void Pump(int maxWaitMs) override {
        ++calls;
        if (hook) {
            hook(maxWaitMs);
        }
        ::poll(nullptr, 0, maxWaitMs > 0 ? maxWaitMs : 0);
    }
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
    CommandContext ctx{ui, dialogs, pump, stop, settings, files, {}, {}, own, &box, {}};

    // The serial list file's lines (CR LF ends); nullopt when it was never written.
    std::optional<std::vector<std::string>> serialListLines() const {
        std::ifstream in(files.serialList.path(), std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            lines.push_back(text.substr(start, end - start));
        }
        if (start != text.size()) {
            lines.push_back("<unterminated>" + text.substr(start));
        }
        return lines;
    }
};

// tarn-box-sim as a child process: started with the given options, its device path read
// from its first output line, stopped with SIGTERM.
class SimProcess {
  public:
    explicit SimProcess(const std::vector<std::string>& options) {
        int out[2];
        if (::pipe(out) != 0) {
            throw std::runtime_error("pipe failed");
        }
        std::vector<std::string> args{TARN_BOX_SIM};
        args.insert(args.end(), options.begin(), options.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> argv;
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        char c = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            if (::read(out[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            path_.push_back(c);
        }
        ::close(out[0]);
        if (c != '\n' || path_.empty()) {
            stop();
            throw std::runtime_error("tarn-box-sim did not report its device");
        }
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess() { stop(); }

    const std::string& path() const { return path_; }

    // SIGTERM and wait; the exit status (-1 when it did not exit normally).
    int stop() {
        if (pid_ <= 0) {
            return status_;
        }
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string path_;
};

}  // namespace reduzer::test
