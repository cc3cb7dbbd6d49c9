// Secrets typed on a terminal (a pseudo-terminal here): nothing typed shows, the terminal gets
// its echo back whatever ends the answer, and the "type it twice" flow. Ctrl+C at the prompt
// of the real programs is in tests/e2e/cli/password_prompt_test.cpp.
#include "cmdline/terminal_prompt.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace reduzer::test {
namespace {

// Opens a pseudo-terminal pair. The slave side is the terminal the prompt code reads and writes,
// and the master side stands for the keyboard (Type) and the screen (ReadScreen). A failed open is
// kept in ok_ so the test can assert on it.
class PseudoTerminal {
  public:
    PseudoTerminal() { ok_ = ::openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0; }
    ~PseudoTerminal() {
        ::close(master_);
        ::close(slave_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ok() const { return ok_; }
    int slave() const { return slave_; }
    // Reads the echo flag from the slave's current mode, so it reflects whatever the prompt code
    // last set. A failing tcgetattr also counts as not echoing.
    bool Echoes() const {
        termios mode{};
        return ::tcgetattr(slave_, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
    }
    void Type(const std::string& keys) const {
        // A failed ASSERT here returns only from Type, not from the test that called it.
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // What the terminal shows, until it shows `until` or a deadline passes.
    std::string ReadScreen(const std::string& until) {
        // The deadline keeps a prompt that never shows from hanging the run. The 100 ms poll
        // timeout makes the loop recheck the deadline while nothing arrives.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (screen_.find(until) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 100) == 1) {
                char buffer[256];
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                if (n > 0) {
                    screen_.append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
        // screen_ accumulates across calls, so a later call returns the prompt as well as
        // everything written after it.
        return screen_;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    bool ok_ = false;
    std::string screen_;
};

struct TypedCase {
    const char* name;
    std::string keys;  // typed once the prompt shows
    // An empty optional is the expected result when input ends before any line does.
    std::optional<std::string> answer;
};

// Lets gtest name a failing case by its name rather than dumping its fields.
void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.name;
}

class SecretPrompt : public ::testing::TestWithParam<TypedCase> {};

TEST_P(SecretPrompt, ShowsNothingTypedAndGivesTheEchoBack) {
    PseudoTerminal tty;
    ASSERT_TRUE(tty.ok());
    ASSERT_TRUE(tty.Echoes());
    // The prompt runs on its own thread because it blocks until the answer ends, while this thread
    // types. A future from std::async waits in its destructor, so the thread never outlives tty
    // even if an assertion returns early.
    auto answer =
        std::async(std::launch::async, [&tty] { return ReadSecretOn(tty.slave(), "Secret: "); });
    // Typing starts only once the prompt is on screen, so no key can arrive while echo is still
    // on.
    ASSERT_NE(tty.ReadScreen("Secret: ").find("Secret: "), std::string::npos);
    EXPECT_FALSE(tty.Echoes());  // off before the prompt shows
    tty.Type(GetParam().keys);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), GetParam().answer);
    EXPECT_TRUE(tty.Echoes());
    // The whole screen must be exactly the prompt and one line end. Any echoed key, including the
    // Ctrl+D cases, would make it longer.
    const std::string screen = tty.ReadScreen("Secret: \r\n");
    EXPECT_EQ(screen, "Secret: \r\n");  // the answer's line ends, and nothing of it shows
}

// Under the default terminal settings, "\r" is turned into a newline and "\x04" is the end-of-file
// key. At the start of a line it ends input with nothing read (EndOfInput). After "abc" it hands
// over "abc" without a newline, and the second one then ends the answer (EndAfterSomeText).
INSTANTIATE_TEST_SUITE_P(Answers, SecretPrompt,
                         ::testing::Values(TypedCase{"Answer", "s3cret\n", "s3cret"},
                                           TypedCase{"CarriageReturn", "s3cret\r", "s3cret"},
                                           TypedCase{"EmptyAnswer", "\n", ""},
                                           TypedCase{"EndOfInput", "\x04", std::nullopt},
                                           TypedCase{"EndAfterSomeText", "abc\x04\x04", "abc"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A pipe is not a terminal, so no prompt is made and the line waiting in the pipe is not read as a
// secret.
TEST(SecretPromptOnNoTerminal, AsksNothing) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ASSERT_EQ(::write(pipeEnds[1], "visible\n", 8), 8);
    EXPECT_EQ(ReadSecretOn(pipeEnds[0], "Secret: "), std::nullopt);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// answers are given one per prompt, in order, and asked is how many prompts the flow must show.
struct TwiceCase {
    const char* name;
    std::vector<std::optional<std::string>> answers;
    NewSecretStatus status;
    const char* text;
    std::size_t asked;
};

void PrintTo(const TwiceCase& c, std::ostream* os) {
    *os << c.name;
}

class TypedTwice : public ::testing::TestWithParam<TwiceCase> {};

TEST_P(TypedTwice, OnlyTheSameAnswerTwiceCounts) {
    std::vector<std::string> prompts;
    // Records each prompt and answers it with the scripted entry at the same position. .at()
    // throws if the flow asks more often than scripted, which fails the test.
    const auto ask = [&](const std::string& prompt) -> std::optional<std::string> {
        prompts.push_back(prompt);
        return GetParam().answers.at(prompts.size() - 1);
    };
    const NewSecret secret = ReadNewSecretTwice("New: ", "Again: ", ask);
    EXPECT_EQ(secret.status, GetParam().status);
    EXPECT_EQ(secret.text, GetParam().text);
    // ASSERT rather than EXPECT because prompts[0] is indexed next.
    ASSERT_EQ(prompts.size(), GetParam().asked);
    EXPECT_EQ(prompts[0], "New: ");
    if (prompts.size() > 1) {
        EXPECT_EQ(prompts[1], "Again: ");
    }
}

// An empty answer given twice is accepted. A mismatch or missing input leaves text empty, and when
// the first answer is missing the second prompt is never shown.
INSTANTIATE_TEST_SUITE_P(
    Answers, TypedTwice,
    ::testing::Values(TwiceCase{"Same", {"pw", "pw"}, NewSecretStatus::Ok, "pw", 2},
                      TwiceCase{"SameEmpty", {"", ""}, NewSecretStatus::Ok, "", 2},
                      TwiceCase{"Different", {"pw", "pW"}, NewSecretStatus::Mismatch, "", 2},
                      TwiceCase{"NoFirst", {std::nullopt}, NewSecretStatus::NoInput, "", 1},
                      TwiceCase{"NoSecond", {"pw", std::nullopt}, NewSecretStatus::NoInput, "", 2}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace reduzer::test
