#include "accountd_fixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/sha1.h"

namespace reduzer::accountd::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "accountd-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

const std::filesystem::path& KeyDir() {
    static TempDir dir;
    static const bool made = [] {
        std::string error;
        if (!GenerateServerKeys(dir.path(), false, error)) {
            throw std::runtime_error(error);
        }
        return true;
    }();
    (void)made;
    return dir.path();
}

const ServerKeys& TestServerKeys() {
    static const ServerKeys keys = [] {
        std::string error;
        auto loaded = LoadServerKeys(KeyDir(), error);
        if (!loaded) {
            throw std::runtime_error(error);
        }
        return std::move(*loaded);
    }();
    return keys;
}

const ServerPublicKeys& TestClientKeys() {
    static const ServerPublicKeys keys = [] {
        std::ifstream in(KeyDir() / kClientKeysFile);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        auto parsed = ServerPublicKeysFromPem(text, error);
        if (!parsed) {
            throw std::runtime_error(error);
        }
        return *parsed;
    }();
    return keys;
}

void AddDealer(Storage& storage, const std::string& login, const std::string& password,
               std::int64_t credits, int permissions, const std::string& parent) {
    ASSERT_EQ(
        storage.AddDealer(login, HashPasswordDigest(PasswordDigest(password), kTestHashIterations),
                          credits, permissions, parent),
        Outcome::Ok)
        << login;
}

void ServerFixture::SetUp() {
    storage_ = std::make_unique<Storage>((dir_.path() / "accounts.db").string());
    config_.port = 0;
    config_.threads = 2;
    config_.hashIterations = kTestHashIterations;
    if (std::getenv("ACCOUNTD_TEST_LOG")) {
        log_ = RequestLog(2);
    }
}

void ServerFixture::TearDown() {
    StopServer();
}

void ServerFixture::StartServer() {
    server_ = std::make_unique<AccountServer>(config_, *storage_, TestServerKeys(), log_);
    std::string error;
    ASSERT_TRUE(server_->Listen(error)) << error;
    port_ = server_->port();
    thread_ = std::thread([this] { server_->Run(); });
}

void ServerFixture::StopServer() {
    if (server_) {
        server_->Stop();
        thread_.join();
        server_.reset();
    }
}

std::unique_ptr<RawClient> ServerFixture::Connect() {
    auto client = RawClient::Connect(port_);
    EXPECT_TRUE(client);
    return client;
}

std::unique_ptr<RawClient> ServerFixture::LoggedIn(const std::string& login,
                                                   const std::string& password) {
    auto client = Connect();
    if (!client || !client->Open(TestClientKeys(), login, password)) {
        ADD_FAILURE() << "cannot log in as " << login;
        return nullptr;
    }
    return client;
}

}  // namespace reduzer::accountd::testing
