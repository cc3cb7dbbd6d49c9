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

#include "accountd_server_process.h"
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
