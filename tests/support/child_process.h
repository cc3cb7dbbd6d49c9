// Programs of this project run as child processes by the end-to-end tests.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace reduzer::test {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end with extra environment variables and the given standard input.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {},
                         const std::string& input = {});

// A program left running in the background; its standard output is readable line by line.
class BackgroundProcess {
  public:
    // Standard error goes to errPath (appended), or to the test's own when empty; env adds to
    // (or replaces in) the test's environment.
    BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                      const std::string& errPath = {},
                      const std::map<std::string, std::string>& env = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // The next line of standard output; empty when the program ends or timeoutMs passes.
    std::string ReadLine(int timeoutMs);
    // SIGTERM, then waits; returns the exit code.
    int Stop();
    // Waits for the program to end by itself (after a signal the test sent); the exit code.
    int Wait();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
};

}  // namespace reduzer::test
