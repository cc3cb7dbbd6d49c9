/*
 * Builds the scaffolding the client benchmarks share. A LocalServer owns a temporary database and,
 * once Start runs, an account server on a system-chosen loopback port, served from a thread of its
 * own. A BenchContext wires a command context to that server with the test public keys. port()
 * reads the server object that Start creates, so Start must come first.
 */
#include "bench_client_support.h"

#include <stdexcept>

#include "platform/posix/tcp_client_socket.h"

namespace reduzer::bench {

LocalServer::LocalServer(std::uint32_t hashIterations)
    : hashIterations_(hashIterations),
      storage_(std::make_unique<accountd::Storage>((dir_.path() / "accounts.db").string())) {}

LocalServer::~LocalServer() {
    if (server_) {
        server_->Stop();
        thread_.join();
    }
}

void LocalServer::Start() {
    accountd::ServerConfig config;
    // Port 0 asks the system for any free port, which is read back later through port().
    config.port = 0;
    config.threads = 1;
    config.hashIterations = hashIterations_;
    server_ = std::make_unique<accountd::AccountServer>(config, *storage_, keys(), log_);
    std::string error;
    if (!server_->Listen(error)) {
        throw std::runtime_error(error);
    }
    thread_ = std::thread([this] { server_->Run(); });
}

BenchContext::BenchContext(LocalServer& server, IDialogs& dialogs, ClientSocketFactory socket)
    : settings{.host = "127.0.0.1",
               .port = server.port(),
               .keys = server.clientKeys(),
               .dataDir = server.dir(),
               .boxPort = {}},
      files(AppFiles::InFolder(server.dir())),
      ctx{.ui = ui,
          .dialogs = dialogs,
          .pump = loop,
          .stop = stop,
          .settings = settings,
          .files = files,
          .makeSocket = socket ? std::move(socket) : ClientSocketFactory([this] {
              // The default factory captures this rather than the loop, so the loop member is only
              // reached when a socket is actually made.
              return std::make_unique<PosixTcpClientSocket>(loop);
          }),
          .credentials =
              [] {
                  return DealerCredentials{"dealer", "secret"};
              },
          .ownAccounts = own,
          .boxSerialText = {}} {}

}  // namespace reduzer::bench
