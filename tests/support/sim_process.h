// tarn-box-sim as a child process: started with the given options, its device path read from
// its first output line, stopped with SIGTERM.
#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"

namespace reduzer::test {

class SimProcess {
  public:
    explicit SimProcess(const std::vector<std::string>& options);

    const std::string& path() const { return path_; }
    // SIGTERM and wait; the exit code (nonzero also when a signal ended it).
    int Stop() { return process_.Stop(); }

  private:
    BackgroundProcess process_;
    std::string path_;
};

}  // namespace reduzer::test
