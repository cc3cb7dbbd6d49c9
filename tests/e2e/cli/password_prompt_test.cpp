// Ctrl+C at a password prompt of the real programs, typed on a pseudo-terminal as a person would:
// the terminal's echo comes back, the prompt's line ends, and the program exits with 130.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

// The test's own environment, copied into the program's below.
extern char** environ;

namespace reduzer::test {
namespace {

using Clock = std::chrono::steady_clock;

struct PromptCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;      // "DIR" stands for a fresh folder
    std::vector<std::string> answered;  // prompts answered with "pw" before the last one
    std::string lastPrompt;             // Ctrl+C is typed here
    std::vector<std::vector<std::string>> setup = {};  // run first, with a password at hand
};

void PrintTo(const PromptCase& c, std::ostream* os) {
    *os << c.name;
}

// The program on the slave side of a new pseudo-terminal, its controlling terminal.
class ProgramOnATerminal {
  public:
    // The program gets the test's environment minus every REDUZER_ entry, so nothing supplies a
    // password and it must ask, plus REDUZER_LOGIN=dealer, the login the dealer's prompt names.
    ProgramOnATerminal(const std::string& program, std::vector<std::string> args) {
        std::vector<std::string> env{"REDUZER_LOGIN=dealer"};
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("REDUZER_", 0) != 0) {
                env.push_back(entry);
            }
        }
        args.insert(args.begin(), program);
        // argv and envp point into args and env; neither vector changes afterwards, and the child
        // uses them before exec, so the pointers stay valid.
        std::vector<char*> argv;
        std::vector<char*> envp;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        // forkpty makes the new terminal the child's controlling terminal and standard streams and
        // gives the parent the master; on failure pid_ is -1 and started() is false.
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        // Only the child runs this branch; _exit reports a failed exec as 127 without running the
        // copied process's exit handlers.
        if (pid_ == 0) {
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~ProgramOnATerminal() {
        // A program already reaped is left alone; one still running is killed and reaped so no
        // child outlives the test.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    ProgramOnATerminal(const ProgramOnATerminal&) = delete;
    ProgramOnATerminal& operator=(const ProgramOnATerminal&) = delete;

    bool started() const { return pid_ > 0 && master_ >= 0; }

    // Reads what the terminal shows until `text` appears after `from`, or a deadline passes.
    bool WaitFor(const std::string& text, std::size_t from = 0) {
        // Twenty seconds in all, and a closed terminal ends the wait early.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (screen_.find(text, from) == std::string::npos) {
            if (Clock::now() > deadline || !ReadSome()) {
                return false;
            }
        }
        return true;
    }
    void Type(const std::string& keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Echo is a setting of the terminal pair, so the master shows whether the program has turned
    // it off on its side.
    bool Echoes() const {
        termios mode{};
        return ::tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
    }
    // The exit status, or -1 when the program neither exits nor dies by a deadline.
    int WaitForExit() {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        int status = 0;
        while (Clock::now() < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // After the exit, ReadSome returns false at the first 50 ms without data, so this
                // drains whatever the program wrote last.
                while (ReadSome()) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ReadSome();
        }
        return -1;
    }
    const std::string& screen() const { return screen_; }

  private:
    // Waits up to 50 ms for output; with none, it returns true only while the program may still
    // write.
    bool ReadSome() {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 50) != 1) {
            return !exited_;
        }
        char buffer[512];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;  // EIO: the program closed the terminal
        }
        screen_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    std::string screen_;
};

class PasswordPrompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(PasswordPrompt, CtrlCGivesTheEchoBackAndExitsWith130) {
    TempDir dir;
    // Replaces the first "DIR" in each argument with the fresh folder's path.
    const auto inDir = [&](std::vector<std::string> args) {
        for (auto& a : args) {
            if (const auto at = a.find("DIR"); at != std::string::npos) {
                a.replace(at, 3, dir.path().string());
            }
        }
        return args;
    };
    for (const auto& step : GetParam().setup) {
        const ProcessResult done =
            RunProgram(GetParam().program, inDir(step), {{"REDUZER_ACCOUNTD_PASSWORD", "pw"}});
        ASSERT_EQ(done.exitCode, 0) << done.err;
    }
    const std::vector<std::string> args = inDir(GetParam().args);
    ProgramOnATerminal program(GetParam().program, args);
    ASSERT_TRUE(program.started());
    for (const std::string& prompt : GetParam().answered) {
        ASSERT_TRUE(program.WaitFor(prompt)) << program.screen();
        // "\r" is what the Enter key sends on a terminal.
        program.Type("pw\r");
    }
    ASSERT_TRUE(program.WaitFor(GetParam().lastPrompt)) << program.screen();
    // Echo is off while the prompt waits, so typed keys would not show.
    EXPECT_FALSE(program.Echoes());
    // rfind takes the latest showing of the prompt, so a repeat prompt counts from its own place.
    const std::size_t promptEnd =
        program.screen().rfind(GetParam().lastPrompt) + GetParam().lastPrompt.size();

    // With signal keys on, the terminal turns this byte into SIGINT for the program; with them
    // off, the program reads the byte itself; either way it must end with 130.
    program.Type("\x03");  // Ctrl+C
    EXPECT_EQ(program.WaitForExit(), 130) << program.screen();
    EXPECT_TRUE(program.Echoes());
    // Exactly one line end follows the prompt: nothing typed, no ^C and no message.
    EXPECT_EQ(program.screen().substr(promptEnd), "\r\n");         // the prompt's line ends
    // No typed password appears anywhere on the terminal.
    EXPECT_EQ(program.screen().find("pw", 0), std::string::npos);  // never shown
}

// The accountd cases first create the database, and alice too where set-password needs her; the
// dealer cases need no running server, since Ctrl+C comes at a prompt.
INSTANTIATE_TEST_SUITE_P(
    Programs, PasswordPrompt,
    ::testing::Values(PromptCase{"AccountdNewPassword",
                                 REDUZER_ACCOUNTD_PATH,
                                 {"add-dealer", "alice", "--db", "DIR/accounts.db"},
                                 {},
                                 "New password: ",
                                 {{"init", "--db", "DIR/accounts.db"}}},
                      PromptCase{"AccountdRepeatedPassword",
                                 REDUZER_ACCOUNTD_PATH,
                                 {"add-dealer", "alice", "--db", "DIR/accounts.db"},
                                 {"New password: "},
                                 "Repeat the password: ",
                                 {{"init", "--db", "DIR/accounts.db"}}},
                      PromptCase{"AccountdSetPassword",
                                 REDUZER_ACCOUNTD_PATH,
                                 {"set-password", "alice", "--db", "DIR/accounts.db"},
                                 {"New password: "},
                                 "Repeat the password: ",
                                 {{"init", "--db", "DIR/accounts.db"},
                                  {"add-dealer", "alice", "--db", "DIR/accounts.db"}}},
                      PromptCase{"DealerLoginPassword",
                                 REDUZER_DEALER_PATH,
                                 {"--server", "127.0.0.1:1", "--data-dir", "DIR", "credits"},
                                 {},
                                 "Password for dealer: "},
                      PromptCase{"DealerNewAccountRepeatedPassword",
                                 REDUZER_DEALER_PATH,
                                 {"--server", "127.0.0.1:1", "--data-dir", "DIR", "create-account",
                                  "shop", "5"},
                                 {"Password for the new account: "},
                                 "Repeat the password: "}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace reduzer::test
