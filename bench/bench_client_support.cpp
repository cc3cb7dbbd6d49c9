#include "bench_client_support.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/posix/tcp_client_socket.h"

namespace reduzer::bench {

LocalServer::LocalServer(std::uint32_t hashIterations) : hashIterations_(hashIterations) {
    std::string pattern = (std::filesystem::temp_directory_path() / "client-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    dir_ = pattern;
    std::string error;
    if (!accountd::GenerateServerKeys(dir_ / "keys", false, error)) {
        throw std::runtime_error(error);
    }
    keys_ = accountd::LoadServerKeys(dir_ / "keys", error);
    std::ifstream pem(dir_ / "keys" / accountd::kClientKeysFile);
    auto parsed = ServerPublicKeysFromPem(
        std::string(std::istreambuf_iterator<char>(pem), std::istreambuf_iterator<char>()), error);
    if (!keys_ || !parsed) {
        throw std::runtime_error(error);
    }
    clientKeys_ = *parsed;
    storage_ = std::make_unique<accountd::Storage>((dir_ / "accounts.db").string());
}

LocalServer::~LocalServer() {
    if (server_) {
        server_->Stop();
        thread_.join();
    }
    server_.reset();
    storage_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void LocalServer::start() {
    accountd::ServerConfig config;
    config.port = 0;
    config.threads = 1;
    config.hashIterations = hashIterations_;
    server_ = std::make_unique<accountd::AccountServer>(config, *storage_, *keys_, log_);
    std::string error;
    if (!server_->Listen(error)) {
        throw std::runtime_error(error);
    }
    thread_ = std::thread([this] { server_->Run(); });
}

BenchContext::BenchContext(LocalServer& server, IDialogs& dialogs, ClientSocketFactory socket)
    : settings{"127.0.0.1", server.port(), server.clientKeys(), server.dir(), {}},
      files(AppFiles::InFolder(server.dir())),
      ctx{ui,
          dialogs,
          loop,
          stop,
          settings,
          files,
          socket ? std::move(socket) : ClientSocketFactory([this] {
              return std::make_unique<PosixTcpClientSocket>(loop);
          }),
          [] {
              return DealerCredentials{"dealer", "secret"};
          },
          own,
          nullptr,
          {}} {}

}  // namespace reduzer::bench
