/*
 * Gives gtest cases an AccountServer running inside the test process. It stores to a database in
 * the fixture's temporary folder, listens on a port the system picks, and runs on its own thread
 * until StopServer or TearDown. Clients it hands out log in with the test keys.
 */
#include "support/accountd_fixture.h"

#include <cstdlib>

#include "core/sha1.h"
#include "password_hash.h"
#include "support/test_keys.h"

namespace reduzer::test {

void AddDealer(accountd::Storage& storage, const std::string& login, const std::string& password,
               std::int64_t credits, int permissions, const std::string& parent) {
    // Hashes the password with the test cost, so dealers log in quickly. A failure is reported
    // with the login.
    ASSERT_EQ(
        storage.AddDealer(
            login, accountd::HashPasswordDigest(PasswordDigest(password), kTestHashIterations),
            credits, permissions, parent),
        accountd::Outcome::Ok)
        << login;
}

void ServerFixture::SetUp() {
    storage_ = std::make_unique<accountd::Storage>((dir_.path() / "accounts.db").string());
    // Port 0 lets the system choose a free port, which StartServer reads back after Listen.
    config_.port = 0;
    config_.threads = 2;
    config_.hashIterations = kTestHashIterations;
    if (std::getenv("ACCOUNTD_TEST_LOG")) {
        log_ = accountd::RequestLog(2);
    }
}

void ServerFixture::TearDown() {
    StopServer();
}

void ServerFixture::StartServer() {
    server_ = std::make_unique<accountd::AccountServer>(config_, *storage_, TestServerKeys(), log_);
    std::string error;
    // When Listen fails, the assertion returns before the port is read or the thread is started.
    ASSERT_TRUE(server_->Listen(error)) << error;
    port_ = server_->port();
    thread_ = std::thread([this] { server_->Run(); });
}

void ServerFixture::StopServer() {
    if (server_) {
        // Stop comes before join so that Run returns. The server is released only after its thread
        // has ended. Without a started server this does nothing.
        server_->Stop();
        thread_.join();
        server_.reset();
    }
}

std::unique_ptr<RawClient> ServerFixture::Connect() {
    auto client = RawClient::Connect(port_);
    // A failed connect is recorded, but the test goes on with a null client.
    EXPECT_TRUE(client);
    return client;
}

std::unique_ptr<RawClient> ServerFixture::LoggedIn(const std::string& login,
                                                   const std::string& password) {
    auto client = Connect();
    if (!client || !client->Open(TestKeys().publicKeys, login, password)) {
        ADD_FAILURE() << "cannot log in as " << login;
        return nullptr;
    }
    return client;
}

}  // namespace reduzer::test
