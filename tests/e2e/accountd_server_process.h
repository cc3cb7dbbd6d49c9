// reduzer-accountd serve as a child process on a free port, its standard error going where the
// test says (a file, or a pipe nobody reads).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_keys.h"

namespace reduzer::test {

class ServerProcess {
  public:
    ServerProcess(const std::filesystem::path& db, const std::filesystem::path& logFile)
        : ServerProcess(db, OpenLog(logFile), {}, true) {}
    // errFd: the child's standard error (kept open here for the caller).
    ServerProcess(const std::filesystem::path& db, int errFd, const std::vector<std::string>& extra,
                  bool closeErr = false) {
        const std::string keys = TestKeyDir().string();  // made before the fork, used by both
        std::vector<std::string> args{REDUZER_ACCOUNTD_PATH,
                                      "serve",
                                      "--db",
                                      db.string(),
                                      "--keys",
                                      keys,
                                      "--listen",
                                      "127.0.0.1:0",
                                      "--threads",
                                      "2",
                                      "--hash-iterations",
                                      "1000"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(errFd, STDERR_FILENO);
            ::close(out[0]);
            ::execv(REDUZER_ACCOUNTD_PATH, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        if (closeErr) {
            ::close(errFd);
        }
        // "listening on 127.0.0.1:PORT"
        FILE* in = ::fdopen(out[0], "r");
        char line[256] = {};
        if (std::fgets(line, sizeof line, in)) {
            const char* colon = std::strrchr(line, ':');
            port_ = colon ? static_cast<std::uint16_t>(std::atoi(colon + 1)) : 0;
        }
        std::fclose(in);
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            Signal(SIGKILL);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::uint16_t port() const { return port_; }
    // Sends the signal and returns the wait status.
    int Signal(int signal) {
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

  private:
    static int OpenLog(const std::filesystem::path& logFile) {
        return ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }

    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace reduzer::test
