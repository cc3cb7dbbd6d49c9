// The operator's side of a running reduzer-accountd process: admin commands on the database it
// serves, a backup while dealers move credits, SIGHUP and the log file, the service manager's
// notices, the --config file, and the metrics endpoint scraped after real requests.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/protocol.h"
#include "support/accountd_client.h"
#include "support/accountd_process.h"
#include "support/child_process.h"
#include "support/tcp_exchange.h"

namespace reduzer::test {
namespace {

// Reads the whole file into a string. A file that cannot be opened, or does not exist yet, comes
// back empty, so FileGets just keeps polling.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The log is written by a thread of its own: wait (bounded) until the text shows up.
bool FileGets(const std::filesystem::path& path, const std::string& text) {
    // This bounds the wait at ten seconds. With a 10 ms pause per round, that is roughly a
    // thousand rereads at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The whole file is reread each round and searched as a substring, so "alice" matches anywhere
    // in any line.
    while (FileText(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Opens a fresh connection and handshake for every call, so each login is a new session. kNoAnswer
// marks a failed connect or handshake, which keeps that case apart from any status the server
// itself sends back.
std::uint8_t LoginStatus(AccountdProcess& server, const std::string& login,
                         const std::string& password) {
    auto client = RawClient::Connect(server.port());
    if (!client || !client->Handshake(server.clientKeys())) {
        return kNoAnswer;
    }
    return client->Login(login, password);
}

// Each check opens its own connection through LoginStatus, so a disable, enable or password change
// made by the admin command must take effect at the next login without restarting the process.
TEST(AccountdOperator, AdminChangesToADealerCountAtItsNextLogin) {
    AccountdProcess server(REDUZER_ACCOUNTD_PATH);
    server.AddDealer("alice", "old-pw", 10);
    server.Start();
    ASSERT_EQ(LoginStatus(server, "alice", "old-pw"), StatusOk);

    server.Admin({"disable", "alice"});
    EXPECT_EQ(LoginStatus(server, "alice", "old-pw"), StatusAccessDenied);  // as a wrong password
    server.Admin({"enable", "alice"});
    EXPECT_EQ(LoginStatus(server, "alice", "old-pw"), StatusOk);

    // The new password is passed apart from the argument list. The old password must then be
    // refused and the new one accepted by the same running server.
    server.Admin({"set-password", "alice", "--hash-iterations", "1000"}, "new-pw");
    EXPECT_EQ(LoginStatus(server, "alice", "old-pw"), StatusAccessDenied);
    EXPECT_EQ(LoginStatus(server, "alice", "new-pw"), StatusOk);
    // Stop returns the process's exit status, and 0 counts as a clean shutdown.
    EXPECT_EQ(server.Stop(), 0);
}

TEST(AccountdOperator, BackupWhileServingHoldsEveryAnsweredMove) {
    AccountdProcess server(REDUZER_ACCOUNTD_PATH);
    // There are enough credits that the up to 400 one-credit accounts below can never fail for
    // lack of credits.
    server.AddDealer("top", "pw", 100'000);
    server.Start();
    auto client = RawClient::Connect(server.port());
    ASSERT_TRUE(client && client->Open(server.clientKeys(), "top", "pw"));

    std::atomic<int> answered{0};
    std::atomic<bool> stop{false};
    // Creates shop0, shop1 and so on, each with one credit. It stops at the first non-Ok answer,
    // so answered counts only moves the server confirmed.
    std::thread dealer([&] {
        for (int i = 0; !stop && i < 400; ++i) {
            if (client->CreateAccount("shop" + std::to_string(i), "x", 1, 1) != StatusOk) {
                return;
            }
            ++answered;
        }
    });
    // Spins until at least ten moves are answered, so the backup starts while traffic is already
    // running.
    while (answered < 10) {
        std::this_thread::yield();
    }
    // Every account answered by this point must be in the copy. Accounts answered during or after
    // the backup may or may not be in it.
    const int before = answered.load();
    const auto copy = server.folder() / "backup.db";
    // The backup is a separate process run on the live database file while the server keeps
    // serving.
    const ProcessResult backup = RunProgram(
        REDUZER_ACCOUNTD_PATH, {"backup", copy.string(), "--db", server.database().string()});
    // Traffic is stopped only after the backup has returned, so the two overlap for the backup's
    // whole run.
    stop = true;
    dealer.join();
    ASSERT_EQ(backup.exitCode, 0) << backup.err;

    const ProcessResult list = RunProgram(REDUZER_ACCOUNTD_PATH, {"list", "--db", copy.string()});
    ASSERT_EQ(list.exitCode, 0) << list.out << list.err;
    EXPECT_NE(list.out.find("balanced"), std::string::npos) << list.out;
    for (int i = 0; i < before; ++i) {
        // The spaces on both sides keep "shop1" from matching inside "shop10" or "shop12".
        EXPECT_NE(list.out.find(" shop" + std::to_string(i) + " "), std::string::npos) << i;
    }
    EXPECT_EQ(server.Stop(), 0);
}

TEST(AccountdOperator, SighupReopensTheLogFileAndNeverKills) {
    AccountdProcess server(REDUZER_ACCOUNTD_PATH);
    server.AddDealer("alice", "pw", 10);
    server.AddDealer("bob", "pw", 10);
    const auto logFile = server.folder() / "server.log";
    server.Start({"--log-file", logFile.string()});
    ASSERT_EQ(LoginStatus(server, "alice", "pw"), StatusOk);
    // Alice's line is waited for before the rename, so it is known to sit in the file that gets
    // rotated.
    ASSERT_TRUE(FileGets(logFile, "alice"));

    const auto rotated = server.folder() / "server.log.1";
    // After the rename the server still writes through its open descriptor, which now points at
    // server.log.1. A new server.log appears only once the file is reopened.
    std::filesystem::rename(logFile, rotated);  // as logrotate does
    ASSERT_EQ(::kill(server.pid(), SIGHUP), 0);
    ASSERT_TRUE(FileGets(logFile, "SIGHUP: log file reopened"));
    ASSERT_EQ(LoginStatus(server, "bob", "pw"), StatusOk);
    EXPECT_TRUE(FileGets(logFile, "bob"));
    // Bob logged in after the reopen, so his line must be only in the new file.
    EXPECT_EQ(FileText(rotated).find("bob"), std::string::npos);
    EXPECT_EQ(server.Stop(), 0);
}

TEST(AccountdOperator, SighupWithoutALogFileIsIgnored) {
    AccountdProcess server(REDUZER_ACCOUNTD_PATH);
    server.AddDealer("alice", "pw", 10);
    server.Start();
    ASSERT_EQ(::kill(server.pid(), SIGHUP), 0);
    // Without --log-file, the notice is looked for in the path from server.log(). The login
    // afterwards shows the signal did not end the process.
    ASSERT_TRUE(FileGets(server.log(), "SIGHUP: no log file to reopen"));
    EXPECT_EQ(LoginStatus(server, "alice", "pw"), StatusOk);
    EXPECT_EQ(server.Stop(), 0);
}

// The service manager's end of NOTIFY_SOCKET.
class NotifySocket {
  public:
    // Binds a datagram Unix socket at the path and exports NOTIFY_SOCKET, so it must be
    // constructed before the server starts for the child to inherit it. The zeroed address plus
    // the copy of at most sun_path minus one bytes keeps the path nul-terminated. bound_ records
    // only whether bind succeeded.
    explicit NotifySocket(const std::filesystem::path& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
    }
    // Unsets the variable so servers started later in the same test process send no notices to a
    // closed socket.
    ~NotifySocket() {
        ::unsetenv("NOTIFY_SOCKET");
        ::close(fd_);
    }
    bool bound() const { return bound_; }
    // The next notice, "" when none comes within a few seconds.
    std::string Next() {
        // Waits up to ten seconds for one datagram.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 10'000) != 1) {
            return {};
        }
        // Each recv takes exactly one datagram, and anything longer than 512 bytes is cut off.
        char buffer[512];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

  private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool bound_ = false;
};

TEST(AccountdOperator, TellsTheServiceManagerWhenReadyAndWhenStopping) {
    AccountdProcess server(REDUZER_ACCOUNTD_PATH);
    server.AddDealer("alice", "pw", 10);
    // The socket lives in the server's folder and is set up before Start, so the notices can reach
    // it.
    NotifySocket manager(server.folder() / "notify");
    ASSERT_TRUE(manager.bound());
    server.Start();
    // Expects exactly one notice per datagram, with nothing else in it.
    EXPECT_EQ(manager.Next(), "READY=1");
    EXPECT_EQ(LoginStatus(server, "alice", "pw"), StatusOk);  // ready meant listening
    EXPECT_EQ(server.Stop(), 0);                              // SIGTERM
    EXPECT_EQ(manager.Next(), "STOPPING=1");
}

// The value of one sample line of a Prometheus text page; -1 when it is not there.
long Sample(const std::string& page, const std::string& series) {
    // The leading newline matches the series only at the start of a line, and the trailing space
    // keeps "x_total" from matching "x_total{...}". A series on the page's very first line is
    // therefore never found. For example, "\nfoo_total 7\n" gives 7.
    const std::string key = "\n" + series + " ";
    const auto at = page.find(key);
    return at == std::string::npos ? -1 : std::atol(page.c_str() + at + key.size());
}

TEST(AccountdOperator, ConfigFileAndMetricsScrapedAfterRealRequests) {
    AccountdProcess server(REDUZER_ACCOUNTD_PATH);
    server.AddDealer("alice", "pw", 42);
    // The file's listen address could never be bound: the command line's wins.
    const auto config = server.folder() / "accountd.conf";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before Start reads it.
    std::ofstream(config) << "# as the package ships it, and more\n"
                             "listen = 192.0.2.1:1\n"
                             "metrics = 127.0.0.1:0\n"
                             "idle-timeout = 30\n";
    server.Start({"--config", config.string()});
    // The first output line announces the metrics address. Port 0 in the file means the bound port
    // is only known from this line.
    const std::string line = server.NextLine();
    // rfind with position 0 is a starts-with test.
    ASSERT_EQ(line.rfind("metrics on 127.0.0.1:", 0), 0u) << line;
    const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));

    // This refused login uses a connection of its own. It accounts for one handshake and the one
    // refused login in the counts below.
    EXPECT_EQ(LoginStatus(server, "alice", "wrong"), StatusAccessDenied);
    auto client = RawClient::Connect(server.port());
    ASSERT_TRUE(client && client->Open(server.clientKeys(), "alice", "pw"));
    std::int32_t credits = 0;
    ASSERT_EQ(client->CreditsCount(credits), StatusOk);
    ASSERT_EQ(client->CreditsCount(credits), StatusOk);  // the first one's time is counted now
    EXPECT_EQ(credits, 42);

    const auto page = HttpGetBody(port, "/metrics");
    ASSERT_TRUE(page);
    // Two handshakes were made: one by LoginStatus and one by client.
    EXPECT_EQ(Sample(*page, "reduzer_accountd_handshakes_total"), 2) << *page;
    EXPECT_EQ(Sample(*page, "reduzer_accountd_logins_total{result=\"ok\"}"), 1);
    EXPECT_EQ(Sample(*page, "reduzer_accountd_logins_total{result=\"refused\"}"), 1);
    EXPECT_EQ(Sample(*page, "reduzer_accountd_logins_total{result=\"throttled\"}"), 0);
    EXPECT_EQ(Sample(*page,
                     "reduzer_accountd_requests_total{kind=\"credits_count\",result=\"StatusOk\"}"),
              2);
    EXPECT_GE(Sample(*page, "reduzer_accountd_request_duration_seconds_count"), 1);
    EXPECT_GE(Sample(*page, "reduzer_accountd_open_connections"), 1);
    EXPECT_EQ(Sample(*page, "reduzer_accountd_database_errors_total"), 0);
    // Only /metrics serves a page, and the root path gives no body.
    EXPECT_FALSE(HttpGetBody(port, "/"));
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace reduzer::test
