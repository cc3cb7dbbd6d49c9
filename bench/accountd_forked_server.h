// reduzer-accountd's server in a child process of the benchmark, so that its resident memory
// and CPU time are its own: fresh keys and a database set up by the caller, a free loopback
// port, and the figures read from /proc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/rsa_block.h"
#include "server.h"
#include "storage.h"

namespace reduzer::accountd::bench {

class ForkedServer {
  public:
    // fill: adds what the benchmark needs to the fresh database, before the fork.
    ForkedServer(ServerConfig config, const std::function<void(Storage&)>& fill);
    ~ForkedServer();
    ForkedServer(const ForkedServer&) = delete;
    ForkedServer& operator=(const ForkedServer&) = delete;

    std::uint16_t port() const { return port_; }
    const ServerPublicKeys& clientKeys() const { return clientKeys_; }
    double ResidentMiB() const;  // now
    double PeakResidentMiB() const;
    double CpuSeconds() const;  // user and system so far

  private:
    std::filesystem::path dir_;
    ServerPublicKeys clientKeys_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

// The value below which this fraction of the values lie (0.99: the p99).
double Percentile(std::vector<double> values, double fraction);

}  // namespace reduzer::accountd::bench
