// The running server's figures over HTTP for Prometheus: GET /metrics answers the counters of
// ServerStats in the text exposition format, any other path 404. It sits on the network too,
// so a request has a size cap and a deadline, and only a few connections are served at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "server_stats.h"

namespace reduzer::accountd {

struct MetricsLimits {
    std::size_t maxRequestBytes = 4096;  // the request line and headers
    std::chrono::milliseconds deadline{5'000};
    std::size_t maxConnections = 16;
};

std::string MetricsText(const ServerStats& stats);

class MetricsEndpoint {
  public:
    explicit MetricsEndpoint(const ServerStats& stats, MetricsLimits limits = {});
    ~MetricsEndpoint();  // stops it
    MetricsEndpoint(const MetricsEndpoint&) = delete;
    MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

    // Port 0 picks a free port. False with error set when that fails.
    bool Listen(const std::string& address, std::uint16_t port, std::string& error);
    std::uint16_t port() const;
    // Serves on a thread of its own until Stop().
    void Start();
    void Stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace reduzer::accountd
