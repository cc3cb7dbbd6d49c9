#include "cli/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace reduzer {
namespace {

class TtyFile {
  public:
    TtyFile() : fd_(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {}
    ~TtyFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int fd() const { return fd_; }

  private:
    int fd_;
};

std::optional<std::string> ReadTtyLine(int fd) {
    std::string line;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) {
            return line.empty() ? std::nullopt : std::optional<std::string>(line);
        }
        if (c == '\n') {
            return line;
        }
        if (c != '\r') {
            line += c;
        }
    }
}

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

bool StdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

std::optional<std::string> ReadSecret(const std::string& prompt) {
    TtyFile tty;
    if (tty.fd() < 0) {
        return std::nullopt;
    }
    termios saved{};
    const bool canHide = ::tcgetattr(tty.fd(), &saved) == 0;
    if (canHide) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(tty.fd(), TCSAFLUSH, &quiet);
    }
    WriteAll(tty.fd(), prompt);
    auto line = ReadTtyLine(tty.fd());
    if (canHide) {
        ::tcsetattr(tty.fd(), TCSAFLUSH, &saved);
    }
    return line;
}

std::optional<std::string> ReadLine(const std::string& prompt) {
    TtyFile tty;
    if (tty.fd() < 0) {
        return std::nullopt;
    }
    WriteAll(tty.fd(), prompt);
    return ReadTtyLine(tty.fd());
}

bool AskYesNo(const std::string& question) {
    std::cerr << question << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        std::cerr << '\n';
        return false;
    }
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

}  // namespace reduzer
