/*
 * Runs AccountServer in a forked child so that its memory and CPU time can be read apart from the
 * benchmark's. The constructor builds a temporary directory, generates keys and fills a fresh
 * database through the caller's callback in the parent, then forks; the child reopens the keys and
 * database, listens on a free port, writes the port into a pipe and runs. The parent blocks on
 * that pipe, so port() holds once the constructor returns. ResidentMiB, PeakResidentMiB and
 * CpuSeconds read the child's /proc files; the destructor sends SIGTERM, reaps the child and
 * removes the directory.
 */
#include "accountd_forked_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "request_log.h"
#include "server_keys.h"

namespace reduzer::accountd::bench {
namespace {

// Reads a line such as VmRSS followed by 20480 kB as 20480 / 1024 = 20 MiB; a missing field or
// unreadable file gives 0.
double StatusMiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // A prefix test; the colon keeps a field name from matching longer names that begin with
        // it.
        if (line.rfind(field + ":", 0) == 0) {
            std::istringstream in(line.substr(field.size() + 1));
            double kib = 0;
            in >> kib;
            return kib / 1024;
        }
    }
    return 0;
}

}  // namespace

ForkedServer::ForkedServer(ServerConfig config, const std::function<void(Storage&)>& fill) {
    char pattern[] = "/tmp/accountd-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        throw std::runtime_error("mkdtemp failed");
    }
    dir_ = pattern;
    std::string error;
    if (!GenerateServerKeys(dir_ / "keys", false, error)) {
        throw std::runtime_error(error);
    }
    if (const auto keys = LoadServerKeys(dir_ / "keys", error)) {
        clientKeys_.ServerAuthRSA = keys->serverAuth.PublicKey();
        clientKeys_.KeyTransportRSA = keys->keyTransport.PublicKey();
    } else {
        throw std::runtime_error(error);
    }
    const std::string db = (dir_ / "accounts.db").string();
    {
        // The scope closes the parent's storage before the fork, so the child opens the file
        // afresh.
        Storage storage(db);
        fill(storage);
    }
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    // The child leaves with _exit, which skips the static destructors and stdio buffers copied
    // from the parent.
    if (pid_ == 0) {
        ::close(ready[0]);
        const auto keys = LoadServerKeys(dir_ / "keys", error);
        Storage storage(db);
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const RequestLog log(devNull);  // every line formatted and written, as to stderr
        config.port = 0;
        config.handleSignals = true;
        AccountServer server(config, storage, *keys, log);
        if (!keys || !server.Listen(error)) {
            ::_exit(1);
        }
        const std::uint16_t port = server.port();
        if (::write(ready[1], &port, sizeof port) != sizeof port) {
            ::_exit(1);
        }
        ::close(ready[1]);
        server.Run();
        ::_exit(0);
    }
    ::close(ready[1]);
    // The read blocks until the child writes the port; if the child exits first, every write end
    // is closed and read returns 0.
    if (::read(ready[0], &port_, sizeof port_) != sizeof port_) {
        ::close(ready[0]);
        throw std::runtime_error("the server did not start");
    }
    ::close(ready[0]);
}

// waitpid blocks until the child has exited; the error_code overload keeps remove_all from
// throwing out of the destructor.
ForkedServer::~ForkedServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

double ForkedServer::ResidentMiB() const {
    return StatusMiB(pid_, "VmRSS");
}

double ForkedServer::PeakResidentMiB() const {
    return StatusMiB(pid_, "VmHWM");
}

double ForkedServer::CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name in parentheses: utime and stime are the 12th and 13th.
    std::istringstream in(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && in >> field; ++i) {
        if (i >= 12) {
            ticks += std::stod(field);
        }
    }
    // Ticks over clock ticks per second: 250 ticks at 100 Hz are 2.5 s.
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // The nearest rank below, without interpolation: 1,000 values at 0.99 give index 989; the
    // vector is a copy, so the caller's order is kept.
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[at];
}

}  // namespace reduzer::accountd::bench
