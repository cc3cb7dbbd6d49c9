// tarn-box-sim: opens a pseudo-terminal, prints the device path of its slave side and answers
// the box commands on it until SIGINT or SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sim_box.h"
#include "sim_options.h"

namespace {

using Clock = std::chrono::steady_clock;
using reduzer::Bytes;
using namespace reduzer::boxsim;

volatile std::sig_atomic_t gQuit = 0;
void OnSignal(int) {
    gQuit = 1;
}

struct Pty {
    int master = -1;
    int slave = -1;  // kept open so the master sees no hangup between client sessions
    std::string path;
};

std::optional<Pty> OpenPty() {
    Pty pty;
    pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master < 0 || ::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0) {
        return std::nullopt;
    }
    const char* name = ::ptsname(pty.master);
    if (name == nullptr) {
        return std::nullopt;
    }
    pty.path = name;
    pty.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slave < 0) {
        return std::nullopt;
    }
    termios tio{};
    if (::tcgetattr(pty.slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B115200);
        ::tcsetattr(pty.slave, TCSANOW, &tio);
    }
    ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    return pty;
}

// The reply being sent: the bytes, how far they went, and a pause before pauseAt.
struct Outgoing {
    Bytes bytes;
    std::size_t sent = 0;
    std::size_t pauseAt = 0;
    int pauseMs = 0;
    Clock::time_point resumeAt{};  // valid while paused
    bool paused = false;

    bool pending() const { return sent < bytes.size(); }
};

int Serve(const Pty& pty, const SimConfig& config) {
    FrameReader reader;
    Outgoing out;
    std::uint8_t buf[4096];
    while (gQuit == 0) {
        const auto now = Clock::now();
        bool paused = false;
        int timeout = 200;
        if (out.pending() && out.paused) {
            if (now < out.resumeAt) {
                paused = true;
                timeout = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               out.resumeAt - now)
                                               .count()) +
                          1;
            } else {
                out.paused = false;
                out.pauseMs = 0;
            }
        }
        pollfd p{pty.master, static_cast<short>(POLLIN | (out.pending() && !paused ? POLLOUT : 0)),
                 0};
        if (::poll(&p, 1, timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("tarn-box-sim: poll");
            return 1;
        }
        if ((p.revents & POLLIN) != 0) {
            const ssize_t n = ::read(pty.master, buf, sizeof buf);
            if (n > 0) {
                reader.Feed({buf, static_cast<std::size_t>(n)});
            }
        }
        while (auto request = reader.Next()) {
            // A new request means the client gave up on the previous reply: drop its rest.
            out = Outgoing{};
            const auto reply = AnswerRequest(config, *request);
            std::fprintf(stderr, "tarn-box-sim: request %s -> %s\n", RequestName(*request).c_str(),
                         reply ? "reply" : "no reply");
            if (reply) {
                out.bytes = reply->bytes;
                out.pauseAt = reply->pauseAt;
                out.pauseMs = reply->pauseMs;
            }
        }
        if (out.pending() && !out.paused && (p.revents & POLLOUT) != 0) {
            std::size_t end = out.bytes.size();
            if (out.pauseMs > 0 && out.sent < out.pauseAt) {
                end = out.pauseAt;
            }
            const ssize_t n = ::write(pty.master, out.bytes.data() + out.sent, end - out.sent);
            if (n > 0) {
                out.sent += static_cast<std::size_t>(n);
                if (out.pauseMs > 0 && out.sent == out.pauseAt) {
                    out.resumeAt = Clock::now() + std::chrono::milliseconds(out.pauseMs);
                    out.paused = true;
                }
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "tarn-box-sim: %s\n", error.c_str());
        return 2;
    }
    if (options->printOnly) {
        std::fputs(options->printOnly->c_str(), stdout);
        return 0;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const auto pty = OpenPty();
    if (!pty) {
        std::perror("tarn-box-sim: pseudo-terminal");
        return 1;
    }
    if (!options->link.empty()) {
        struct stat st {};
        if (::lstat(options->link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            ::unlink(options->link.c_str());
        }
        if (::symlink(pty->path.c_str(), options->link.c_str()) != 0) {
            std::fprintf(stderr, "tarn-box-sim: cannot make the link %s: %s\n",
                         options->link.c_str(), std::strerror(errno));
            return 1;
        }
    }
    std::printf("%s\n", pty->path.c_str());
    std::fflush(stdout);

    const int rc = Serve(*pty, options->config);
    if (!options->link.empty()) {
        ::unlink(options->link.c_str());
    }
    ::close(pty->slave);
    ::close(pty->master);
    std::fprintf(stderr, "tarn-box-sim: stopped\n");
    return rc;
}
