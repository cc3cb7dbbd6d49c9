// The server process killed with SIGKILL in the middle of credit moves: after a restart the
// database is consistent, every answered move is there, and at most the one unanswered move
// per dealer went through.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "core/protocol.h"
#include "support/accountd_fixture.h"
#include "support/accountd_traffic.h"
#include "support/box_serials.h"
#include "support/test_keys.h"

namespace reduzer::test {
namespace {

using namespace accountd;

constexpr int kDealers = 20;
constexpr std::int64_t kCredits = 1000;

// reduzer-accountd serve as a child process on a free port.
class ServerProcess {
  public:
    ServerProcess(const std::filesystem::path& db, const std::filesystem::path& logFile) {
        const std::string keys = TestKeyDir().string();  // made before the fork, used by both
        int out[2];
        if (::pipe(out) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(log, STDERR_FILENO);
            ::close(out[0]);
            ::execl(REDUZER_ACCOUNTD_PATH, REDUZER_ACCOUNTD_PATH, "serve", "--db", db.c_str(),
                    "--keys", keys.c_str(), "--listen", "127.0.0.1:0", "--threads", "2",
                    "--hash-iterations", "1000", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // "listening on 127.0.0.1:PORT"
        FILE* in = ::fdopen(out[0], "r");
        char line[256] = {};
        if (std::fgets(line, sizeof line, in)) {
            const char* colon = std::strrchr(line, ':');
            port_ = colon ? static_cast<std::uint16_t>(std::atoi(colon + 1)) : 0;
        }
        std::fclose(in);
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            Signal(SIGKILL);
        }
    }
    std::uint16_t port() const { return port_; }
    // Sends the signal and returns the wait status.
    int Signal(int signal) {
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

  private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

TEST(AccountdCrash, KilledInTheMiddleOfMovesKeepsTheDatabaseConsistent) {
    TempDir dir;
    const auto db = dir.path() / "accounts.db";
    std::vector<DealerTraffic> dealers;
    {
        Storage storage(db.string());
        dealers = AddTrafficDealers(
            storage, {Serial("0B.0000:0000-0000:0001"), Serial("0B.0000:0000-0000:0002")}, kDealers,
            kCredits);
        ASSERT_FALSE(::testing::Test::HasFailure());
    }

    auto server = std::make_unique<ServerProcess>(db, dir.path() / "server.log");
    ASSERT_NE(server->port(), 0);
    std::atomic<bool> stop{false};
    Progress progress;
    std::vector<std::thread> clients;
    for (int i = 0; i < kDealers; ++i) {
        clients.emplace_back([&, i] {
            dealers[i].Run(TestKeys().publicKeys, server->port(), stop, progress,
                           static_cast<unsigned>(i));
        });
    }
    const bool reached = progress.WaitFor(1500, kDealers, 60'000);
    const int killed = server->Signal(SIGKILL);
    stop = true;
    for (auto& c : clients) {
        c.join();
    }
    ASSERT_TRUE(reached) << progress.count << " moves";
    EXPECT_TRUE(WIFSIGNALED(killed));

    {
        Storage storage(db.string());
        const LedgerAudit audit = storage.Audit();
        EXPECT_TRUE(audit.balanced) << ::testing::PrintToString(audit.mismatches);
        EXPECT_EQ(audit.issued, kDealers * kCredits);
        std::int64_t total = 0;
        for (const DealerInfo& d : storage.Dealers()) {
            total += d.balance();
        }
        for (const BoxInfo& b : storage.Boxes()) {
            total += b.credits + b.supportCredits;
        }
        EXPECT_EQ(total, kDealers * kCredits);
        for (const DealerTraffic& d : dealers) {
            EXPECT_EQ(d.error, "") << d.login;
            const std::int64_t balance = storage.Dealer(storage.FindLogin(d.login)->id)->balance();
            // The move whose answer the kill swallowed may or may not have committed.
            EXPECT_TRUE(balance == d.expected || balance == d.expected - d.inFlight)
                << d.login << ": " << balance << ", expected " << d.expected << " (in flight "
                << d.inFlight << ")";
        }
    }

    // Restarted on the same database, it serves again and stops cleanly on SIGTERM.
    server = std::make_unique<ServerProcess>(db, dir.path() / "server.log");
    ASSERT_NE(server->port(), 0);
    {
        auto client = RawClient::Connect(server->port());
        ASSERT_TRUE(client && client->Open(TestKeys().publicKeys, "dealer0", "pw0"));
        std::int32_t credits = 0;
        ASSERT_EQ(client->CreditsCount(credits), StatusOk);
        EXPECT_TRUE(credits == dealers[0].expected ||
                    credits == dealers[0].expected - dealers[0].inFlight);
        EXPECT_EQ(client->Recharge("dealer0-sub", 1), StatusOk);
    }
    const int stopped = server->Signal(SIGTERM);
    EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << stopped;
}

}  // namespace
}  // namespace reduzer::test
