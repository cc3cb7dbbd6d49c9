// The desktop client's own TUpdateClient against the server: every request as a dealer
// command makes it, with the messages the client shows.
#include <ctime>

#include "client/update_client.h"
#include "core/own_info.h"
#include "platform/posix/event_loop.h"
#include "platform/posix/tcp_client_socket.h"
#include "support/accountd_fixture.h"
#include "support/box_serials.h"
#include "support/quiet_ui.h"
#include "support/test_keys.h"

namespace reduzer::test {
namespace {

using namespace accountd;

const BoxSerial kExpired = Serial("FF.0000:0000-0000:0001");
const BoxSerial kActive = Serial("FF.0000:0000-0000:0002");
const BoxSerial kUnknown = Serial("FF.0000:0000-0000:0003");

class AccountdInterop : public ServerFixture {
  protected:
    void SetUp() override {
        ServerFixture::SetUp();
        AddDealer(*storage_, "root", "root-pw", 100);
        AddDealer(*storage_, "child", "c-pw", 10, PermBoth, "root");
        AddDealer(*storage_, "other", "o-pw", 10);
        AddDealer(*storage_, "otherchild", "oc-pw", 0, PermBoth, "other");
        const std::int64_t now = std::time(nullptr);
        ASSERT_EQ(storage_->AddBox(kExpired, now - 10), Outcome::Ok);
        ASSERT_EQ(storage_->AddBox(kActive, AddOneYear(now)), Outcome::Ok);
        storage_->SetPrice(5);
        StartServer();
    }

    std::unique_ptr<TUpdateClient> Client(const ServerPublicKeys& keys = TestKeys().publicKeys) {
        return std::make_unique<TUpdateClient>(std::make_unique<PosixTcpClientSocket>(loop_), loop_,
                                               keys, ServerEndpoint{"127.0.0.1", port()}, nullptr);
    }
    std::int32_t Balance(TUpdateClient& client) {
        std::int32_t credits = 0;
        EXPECT_TRUE(client.GetDealerCreditsCount(stop_, credits, false));
        return credits;
    }

    PosixEventLoop loop_;
    StopFlag stop_{false};
    QuietUi ui_;
};

TEST_F(AccountdInterop, DealerAccountRequests) {
    auto client = Client();
    ASSERT_TRUE(client->ConnectToServer(stop_, "root", "root-pw"));
    EXPECT_EQ(Balance(*client), 100);
    EXPECT_TRUE(client->CreateNewAccount(stop_, "fresh", "fresh-pw", 10, 3));
    EXPECT_FALSE(client->CreateNewAccount(stop_, "fresh", "x", 1, 3));
    EXPECT_EQ(client->ownErrorMessage(), "ERROR: Current Login is already registered.");
    EXPECT_TRUE(client->RechargeAccount(stop_, "child", 5));
    EXPECT_FALSE(client->RechargeAccount(stop_, "otherchild", 1));
    EXPECT_EQ(client->ownErrorMessage(), "ERROR: Specified Login is not one of Your Clients.");
    EXPECT_FALSE(client->RechargeAccount(stop_, "child", 1000));
    EXPECT_EQ(client->ownErrorMessage(), "ERROR: Not Enough credits.");
    EXPECT_EQ(Balance(*client), 85);

    Bytes block;
    ASSERT_TRUE(client->DownloadOwnInformation(stop_, block));
    std::vector<TOwnDataBaseItemsValues> items;
    const OwnInfoDecodeReport report = DecodeOwnInformation(block, items);
    EXPECT_FALSE(report.malformed);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].UserName, "child");
    EXPECT_EQ(items[0].CreditsLeft, 15);
    EXPECT_EQ(items[1].UserName, "fresh");
    EXPECT_EQ(items[1].CreditsTotal, 10);
    EXPECT_EQ(items[1].Permisions, "FULL");

    auto fresh = Client();
    EXPECT_TRUE(fresh->ConnectToServer(stop_, "fresh", "fresh-pw"));
    EXPECT_EQ(Balance(*fresh), 10);
}

TEST_F(AccountdInterop, BoxAccountRequests) {
    auto client = Client();
    ASSERT_TRUE(client->ConnectToServer(stop_, "root", "root-pw"));
    // An unknown serial is a warning and the run goes on; one not expired ends it.
    std::vector<std::uint8_t> list;
    for (const BoxSerial& s : {kUnknown, kExpired, kActive}) {
        list.insert(list.end(), s.begin(), s.end());
    }
    EXPECT_FALSE(client->ExtendSupportTermForAGivenBoxSN(stop_, ui_, list.data(), 3));
    EXPECT_EQ(client->ownErrorMessage(),
              "ERROR: Serial is not Expired. Cannot Extend Subscription.");
    ASSERT_GE(ui_.memo.size(), 3u);
    EXPECT_EQ(ui_.memo[1],
              "WARNING: Serial [FF.0000:0000-0000:0003] is not Registered. Cannot Extend "
              "Subscription.");
    EXPECT_EQ(ui_.memo[2],
              "5 credits are transfered to the REDUZER S/N = [FF.0000:0000-0000:0001] account.");
    EXPECT_EQ(Balance(*client), 95);

    EXPECT_TRUE(client->AddCreditsForAGivenBoxAccount(stop_, ui_, kActive, 7));
    EXPECT_TRUE(client->AddCreditsForAGivenBoxAccount(stop_, ui_, kUnknown, 7));
    EXPECT_EQ(ui_.memo.back(),
              "WARNING: Serial [FF.0000:0000-0000:0003] is not Registered. Cannot transfer.");
    EXPECT_FALSE(client->AddCreditsForAGivenBoxAccount(stop_, ui_, kActive, 1000));
    EXPECT_EQ(client->ownErrorMessage(), "ERROR: Not Enough credits.");
    EXPECT_EQ(Balance(*client), 88);
    EXPECT_EQ(storage_->Box(kActive)->credits, 7);
    EXPECT_TRUE(storage_->Audit().balanced);
}

TEST_F(AccountdInterop, RefusedLoginAndUnmatchedKeysGiveTheClientsMessages) {
    auto wrong = Client();
    EXPECT_FALSE(wrong->ConnectToServer(stop_, "root", "nope"));
    EXPECT_EQ(wrong->ownErrorMessage(), "ERROR: Access Denied - Login or Password is incorrect.");

    // A client holding other public keys does not accept this server.
    const RsaPrivateKey otherAuth = RsaPrivateKey::Generate(512, kPublicExponent);
    ServerPublicKeys other = TestKeys().publicKeys;
    other.ServerAuthRSA = otherAuth.PublicKey();
    auto stranger = Client(other);
    EXPECT_FALSE(stranger->ConnectToServer(stop_, "root", "root-pw"));
    EXPECT_EQ(stranger->ownErrorMessage(), "ERROR: 0x2A");
}

}  // namespace
}  // namespace reduzer::test
