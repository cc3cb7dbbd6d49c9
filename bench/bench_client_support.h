// Scaffolding shared by the client benchmarks: an in-process reduzer-accountd on loopback with
// the test keys, and a dealer command's context with a quiet front end.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "commands/command_context.h"
#include "platform/posix/event_loop.h"
#include "server.h"
#include "server_keys.h"
#include "storage.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"
#include "support/test_keys.h"

namespace reduzer::bench {

// A fresh database, and the server on a free loopback port on its own thread.
class LocalServer {
  public:
    explicit LocalServer(std::uint32_t hashIterations);
    ~LocalServer();
    void Start();

    const std::filesystem::path& dir() const { return dir_.path(); }
    accountd::Storage& storage() { return *storage_; }
    const accountd::ServerKeys& keys() const { return test::TestServerKeys(); }
    const ServerPublicKeys& clientKeys() const { return test::TestKeys().publicKeys; }
    std::uint16_t port() const { return server_->port(); }
    std::uint32_t hashIterations() const { return hashIterations_; }

  private:
    test::TempDir dir_;
    std::uint32_t hashIterations_;
    std::unique_ptr<accountd::Storage> storage_;
    accountd::RequestLog log_{-1};
    std::unique_ptr<accountd::AccountServer> server_;
    std::thread thread_;
};

// A command context against a LocalServer with the given dialogs.
struct BenchContext {
    BenchContext(LocalServer& server, IDialogs& dialogs, ClientSocketFactory socket = {});

    test::RecordingUi ui;  // records the memo; answers Yes
    PosixEventLoop loop;
    StopFlag stop{false};
    ClientSettings settings;
    AppFiles files;
    OwnAccountData own;
    CommandContext ctx;
};

}  // namespace reduzer::bench
