// A reduzer-accountd in the test's own process: the test keys, a temporary database, and the
// server on a free loopback port on a thread of its own; and adding dealers to its database.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "request_log.h"
#include "server.h"
#include "storage.h"
#include "support/accountd_client.h"
#include "support/temp_dir.h"

namespace reduzer::test {

// Low cost keeps the tests quick; the code path is the one the default cost takes.
constexpr std::uint32_t kTestHashIterations = 1000;

void AddDealer(accountd::Storage& storage, const std::string& login, const std::string& password,
               std::int64_t credits, int permissions = accountd::PermBoth,
               const std::string& parent = {});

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
    std::unique_ptr<accountd::Storage> storage_;
    accountd::ServerConfig config_;
    accountd::RequestLog log_{-1};

  private:
    std::unique_ptr<accountd::AccountServer> server_;
    std::thread thread_;
    std::uint16_t port_ = 0;
};

}  // namespace reduzer::test
