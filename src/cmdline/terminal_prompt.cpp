#include "cmdline/terminal_prompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

#include "core/fd_io.h"

namespace reduzer {
namespace {

UniqueFd OpenTty() {
    return UniqueFd(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
}

struct TypedLine {
    std::optional<std::string> text;
    bool ended = false;  // by Enter, not by the end of input
};

TypedLine ReadTypedLine(int fd) {
    std::string line;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return {line.empty() ? std::nullopt : std::optional<std::string>(line), false};
        }
        if (c == '\n') {
            return {line, true};
        }
        if (c != '\r') {
            line += c;
        }
    }
}

// What the signal handler restores; set before the handler is installed.
int g_hiddenFd = -1;
termios g_shownMode{};

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreEchoAndEnd(int signal) {
    ::tcsetattr(g_hiddenFd, TCSANOW, &g_shownMode);
    if (signal == SIGINT) {
        const ssize_t ignored = ::write(g_hiddenFd, "\n", 1);
        static_cast<void>(ignored);
        ::_exit(kExitInterrupted);
    }
    // Ends the program the way the signal would have, once this handler returns.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Echo off for its lifetime, on a terminal; every way out puts the terminal back as it was.
class EchoOff {
  public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &shown_) != 0) {
            return;
        }
        g_hiddenFd = fd_;
        g_shownMode = shown_;
        struct sigaction action {};
        action.sa_handler = RestoreEchoAndEnd;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            sigaction(kEndingSignals[i], &action, &saved_[i]);
            if (saved_[i].sa_handler == SIG_IGN) {  // an ignored signal stays ignored
                sigaction(kEndingSignals[i], &saved_[i], nullptr);
            }
        }
        termios hidden = shown_;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        hidden.c_lflag |= ECHONL;  // the Enter that ends the answer still moves to a new line
        active_ = ::tcsetattr(fd_, TCSAFLUSH, &hidden) == 0;
        if (!active_) {
            RestoreHandlers();
        }
    }
    ~EchoOff() {
        if (active_) {
            ::tcsetattr(fd_, TCSAFLUSH, &shown_);
            RestoreHandlers();
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool active() const { return active_; }

  private:
    void RestoreHandlers() {
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            sigaction(kEndingSignals[i], &saved_[i], nullptr);
        }
    }

    int fd_;
    termios shown_{};
    struct sigaction saved_[std::size(kEndingSignals)]{};
    bool active_ = false;
};

}  // namespace

std::optional<std::string> ReadLine(const std::string& prompt) {
    const UniqueFd tty = OpenTty();
    if (tty.get() < 0) {
        return std::nullopt;
    }
    WriteAll(tty.get(), prompt);
    return ReadTypedLine(tty.get()).text;
}

std::optional<std::string> ReadSecretOn(int fd, const std::string& prompt) {
    const EchoOff echoOff(fd);
    if (!echoOff.active()) {
        return std::nullopt;  // never read a secret that would show
    }
    WriteAll(fd, prompt);
    TypedLine line = ReadTypedLine(fd);
    if (!line.ended) {
        WriteAll(fd, "\n");  // the end of input echoes no newline of its own
    }
    return std::move(line.text);
}

std::optional<std::string> ReadSecret(const std::string& prompt) {
    const UniqueFd tty = OpenTty();
    if (tty.get() < 0) {
        return std::nullopt;
    }
    return ReadSecretOn(tty.get(), prompt);
}

NewSecret ReadNewSecretTwice(const std::string& prompt, const std::string& repeatPrompt,
                             const SecretAsker& ask) {
    const auto first = ask(prompt);
    const auto second = first ? ask(repeatPrompt) : std::nullopt;
    if (!first || !second) {
        return {NewSecretStatus::NoInput, {}};
    }
    if (*first != *second) {
        return {NewSecretStatus::Mismatch, {}};
    }
    return {NewSecretStatus::Ok, *first};
}

}  // namespace reduzer
