// The network side of the account server: a TCP listener whose connections each run one
// Session, on a small pool of threads (standalone Asio, C++20 coroutines). A connection that
// sends garbage, falls silent or floods is closed on its own; the others go on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "own_info_stream.h"
#include "request_log.h"
#include "server_stats.h"
#include "session.h"

namespace reduzer::accountd {

struct ServerConfig {
    std::string address = "127.0.0.1";
    std::uint16_t port = 8080;  // 0: any free port (see AccountServer::port)
    unsigned threads = 0;       // 0: one per hardware thread
    // From the connection to the login done.
    std::chrono::milliseconds handshakeTimeout{10'000};
    // A frame that has started to arrive, and an answer being written, must be through in
    // this time: progress is a whole frame, not a byte.
    std::chrono::milliseconds idleTimeout{60'000};
    // Between two requests once logged in: long enough for a dealer who is deciding.
    std::chrono::milliseconds sessionIdleTimeout{30 * 60'000};
    // Above the limit a new connection is closed at once. The global limit is lowered to
    // what the open-files limit allows, with descriptors kept in reserve.
    std::size_t maxConnections = 1024;
    std::size_t maxPerAddress = 32;
    std::uint32_t hashIterations = kDefaultHashIterations;
    Storage::ThrottleRules throttle;
    std::size_t ownInfoChunk = kDefaultOwnInfoChunk;
    // The kernel's send buffer per connection (0: the kernel's own, which grows to megabytes):
    // a client that stops reading stalls the server's work for it after this much.
    int sendBuffer = 128 * 1024;
    SessionLimits limits;
    bool handleSignals = false;    // stop on SIGINT and SIGTERM
    ServerStats* stats = nullptr;  // counted into when set; must outlive the server
};

class AccountServer {
  public:
    AccountServer(ServerConfig config, Storage& storage, const ServerKeys& keys,
                  const RequestLog& log);
    ~AccountServer();
    AccountServer(const AccountServer&) = delete;
    AccountServer& operator=(const AccountServer&) = delete;

    // Binds and listens; false with error set when that fails.
    bool Listen(std::string& error);
    std::uint16_t port() const;  // the bound port once listening

    // Serves on the pool until Stop(); returns when every thread has ended.
    void Run();
    // From any thread. Connections are closed; a request already running finishes first.
    void Stop();

    std::size_t activeConnections() const;
    // The global connection limit in force (after the open-files limit), once listening.
    std::size_t maxConnections() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace reduzer::accountd
