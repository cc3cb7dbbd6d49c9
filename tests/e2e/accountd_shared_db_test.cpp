// Three servers on one PostgreSQL database, fifty dealers moving credits through all of them
// at once, and one server SIGKILLed in the middle: every answered move is in the ledger, no
// refused one is, the move the kill left unanswered is in it whole or not at all, the ledger
// balances and no balance is negative.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <iostream>
#include <memory>
#include <thread>

#include "accountd_server_process.h"
#include "storage.h"
#include "support/accountd_traffic.h"
#include "support/box_serials.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "support/test_keys.h"

namespace reduzer::test {
namespace {

using namespace accountd;

constexpr int kDealers = 50;
constexpr int kServers = 3;
constexpr std::int64_t kCredits = 1000;

TEST(AccountdSharedDatabase, ThreeServersAndAKillKeepOneBalancedLedger) {
    TempDir dir;
    const TestDatabase db(Backend::Postgres);
    std::vector<BoxSerial> boxes;
    for (int i = 1; i <= 8; ++i) {
        boxes.push_back(Serial("0B.0000:0000-0000:000" + std::to_string(i)));
    }
    std::vector<DealerTraffic> dealers;
    {
        Storage storage(db.name());
        dealers = AddTrafficDealers(storage, boxes, kDealers, kCredits);
        ASSERT_FALSE(::testing::Test::HasFailure());
    }
    std::array<std::unique_ptr<ServerProcess>, kServers> servers;
    std::array<std::uint16_t, kServers> ports{};
    for (int s = 0; s < kServers; ++s) {
        // All dealers come from loopback, and after the kill two servers carry them all.
        const auto log = dir.path() / ("server" + std::to_string(s) + ".log");
        servers[s] = std::make_unique<ServerProcess>(
            db.name(), ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600),
            std::vector<std::string>{"--max-per-address", "200"}, true);
        ports[s] = servers[s]->port();
        ASSERT_NE(ports[s], 0) << ReadFile(dir.path() / ("server" + std::to_string(s) + ".log"));
    }

    constexpr int kKilled = 1;
    std::atomic<bool> killed{false};
    std::atomic<bool> stop{false};
    Progress progress;
    std::vector<std::thread> clients;
    for (int i = 0; i < kDealers; ++i) {
        clients.emplace_back([&, i] {
            DealerTraffic& d = dealers[static_cast<std::size_t>(i)];
            d.roundMoves = 4;
            // A few moves on one server, then on the next: every dealer uses all three.
            for (int round = 0; !stop; ++round) {
                const int s = (i + round) % kServers;
                if (s == kKilled && killed) {
                    continue;
                }
                d.connectionLost = false;
                d.Run(TestKeys().publicKeys, ports[s], stop, progress,
                      static_cast<unsigned>(i * 1000 + round));
                if (d.connectionLost && s == kKilled) {
                    if (d.inFlight != 0) {
                        return;  // its last move's fate is for the ledger to tell
                    }
                    d.error.clear();  // the kill refused the connection, not a wrong answer
                    continue;
                }
                if (d.connectionLost) {
                    d.error = "lost a live server: " + d.error;
                }
                if (!d.error.empty()) {
                    return;
                }
            }
        });
    }
    // Every round ends a Run, so the count of finished runs says nothing here.
    constexpr int kNeverFinished = INT_MAX;
    const bool reached = progress.WaitFor(600, kNeverFinished, 60'000);
    const int status = servers[kKilled]->Signal(SIGKILL);
    killed = true;
    const bool after = progress.WaitFor(1200, kNeverFinished, 60'000);
    stop = true;
    for (auto& c : clients) {
        c.join();
    }
    for (const DealerTraffic& d : dealers) {
        EXPECT_EQ(d.error, "") << d.login;
    }
    if (::testing::Test::HasFailure()) {
        for (int s = 0; s < kServers; ++s) {
            const std::string log = ReadFile(dir.path() / ("server" + std::to_string(s) + ".log"));
            std::cerr << "server " << s << ": ..."
                      << log.substr(log.size() - std::min<std::size_t>(log.size(), 3000)) << '\n';
        }
    }
    ASSERT_TRUE(reached && after) << progress.count << " moves";
    EXPECT_TRUE(WIFSIGNALED(status));

    Storage storage(db.name(), OpenMode::Existing);
    const LedgerAudit audit = storage.Audit();
    EXPECT_TRUE(audit.balanced) << ::testing::PrintToString(audit.mismatches);
    EXPECT_EQ(audit.issued, kDealers * kCredits);
    for (const DealerInfo& d : storage.Dealers()) {
        EXPECT_GE(d.balance(), 0) << d.login;
    }
    for (const BoxInfo& b : storage.Boxes()) {
        EXPECT_GE(b.credits, 0);
    }
    for (const DealerTraffic& d : dealers) {
        const std::int64_t balance = storage.DealerByLogin(d.login)->balance();
        EXPECT_TRUE(balance == d.expected || balance == d.expected - d.inFlight)
            << d.login << ": " << balance << ", expected " << d.expected << " (in flight "
            << d.inFlight << ")";
    }
}

}  // namespace
}  // namespace reduzer::test
