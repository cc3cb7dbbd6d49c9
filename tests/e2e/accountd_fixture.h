// A reduzer-accountd on a free loopback port with fresh keys and a temporary database, on a
// thread of its own; and the helpers the tests share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "accountd_client.h"
#include "request_log.h"
#include "server.h"
#include "server_keys.h"
#include "storage.h"

namespace reduzer::accountd::testing {

// Low cost keeps the tests quick; the code path is the one the default cost takes.
constexpr std::uint32_t kTestHashIterations = 1000;

class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// One fresh key folder per test program.
const std::filesystem::path& KeyDir();
const ServerKeys& TestServerKeys();
const ServerPublicKeys& TestClientKeys();

void AddDealer(Storage& storage, const std::string& login, const std::string& password,
               std::int64_t credits, int permissions = PermBoth, const std::string& parent = {});

class ServerFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the server; config fields other than address and port may be set first.
    void StartServer();
    void StopServer();
    std::uint16_t port() const { return port_; }
    std::unique_ptr<RawClient> Connect();
    std::unique_ptr<RawClient> LoggedIn(const std::string& login, const std::string& password);

    TempDir dir_;
    std::unique_ptr<Storage> storage_;
    ServerConfig config_;
    RequestLog log_{-1};

  private:
    std::unique_ptr<AccountServer> server_;
    std::thread thread_;
    std::uint16_t port_ = 0;
};

}  // namespace reduzer::accountd::testing
