// Fifty dealers moving credits at once for a few seconds: every answer matches the dealer's
// own count, and afterwards the ledger balances and no credit was created or lost.
#include <thread>

#include "core/protocol.h"
#include "support/accountd_fixture.h"
#include "support/accountd_traffic.h"
#include "support/box_serials.h"
#include "support/test_keys.h"

namespace reduzer::test {
namespace {

using namespace accountd;

constexpr int kDealers = 50;
constexpr std::int64_t kCredits = 1000;
constexpr long kMoves = 15000;

TEST(AccountdLoad, FiftyConcurrentDealersNeitherCreateNorLoseCredits) {
    TempDir dir;
    Storage storage((dir.path() / "accounts.db").string());
    std::vector<DealerTraffic> dealers =
        AddTrafficDealers(storage,
                          {Serial("0A.0000:0000-0000:0001"), Serial("0A.0000:0000-0000:0002"),
                           Serial("0A.0000:0000-0000:0003")},
                          kDealers, kCredits);
    ASSERT_FALSE(::testing::Test::HasFailure());

    ServerConfig config;
    config.port = 0;
    config.threads = 2;
    config.maxPerAddress = kDealers;  // all of them come from the loopback address
    config.hashIterations = kTestHashIterations;
    const RequestLog quiet(-1);
    AccountServer server(config, storage, TestServerKeys(), quiet);
    std::string error;
    ASSERT_TRUE(server.Listen(error)) << error;
    std::thread serving([&] { server.Run(); });

    std::atomic<bool> stop{false};
    Progress progress;
    std::vector<std::thread> clients;
    for (int i = 0; i < kDealers; ++i) {
        clients.emplace_back([&, i] {
            dealers[i].Run(TestKeys().publicKeys, server.port(), stop, progress,
                           static_cast<unsigned>(i));
        });
    }
    // A few seconds of traffic: until this many credit moves were answered.
    const bool reached = progress.WaitFor(kMoves, kDealers, 60'000);
    stop = true;
    for (auto& c : clients) {
        c.join();
    }
    server.Stop();
    serving.join();

    std::int64_t dealerCredits = 0;
    for (const DealerTraffic& d : dealers) {
        EXPECT_EQ(d.error, "") << d.login;
        EXPECT_FALSE(d.connectionLost) << d.login;
        const auto id = storage.FindLogin(d.login)->id;
        EXPECT_EQ(storage.Dealer(id)->balance(), d.expected) << d.login;
    }
    for (const DealerInfo& d : storage.Dealers()) {
        dealerCredits += d.balance();
    }
    std::int64_t boxCredits = 0;
    for (const BoxInfo& b : storage.Boxes()) {
        boxCredits += b.credits + b.supportCredits;
    }
    const LedgerAudit audit = storage.Audit();
    EXPECT_TRUE(audit.balanced) << ::testing::PrintToString(audit.mismatches);
    EXPECT_EQ(audit.issued, kDealers * kCredits);
    EXPECT_EQ(dealerCredits + boxCredits, kDealers * kCredits);
    EXPECT_TRUE(reached) << progress.count << " moves";
}

}  // namespace
}  // namespace reduzer::test
