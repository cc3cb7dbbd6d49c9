// Every dealer request against a real server: the success path and each refusal, with the
// dealer's balance and the ledger checked after each.
#include <ctime>
#include <functional>

#include "core/protocol.h"
#include "support/accountd_fixture.h"
#include "support/box_serials.h"
#include "support/test_keys.h"

namespace reduzer::test {
namespace {

using namespace accountd;

// The expired box's support ended ten seconds before setup, and the active box's support runs a
// year ahead. kUnknown is never added to storage.
const BoxSerial kExpired = Serial("FF.0000:0000-0000:0001");
const BoxSerial kActive = Serial("FF.0000:0000-0000:0002");
const BoxSerial kUnknown = Serial("FF.0000:0000-0000:0003");
// Price of one support extension, set in SetUp. ExtendExpired expects the asking dealer to lose
// exactly this much.
constexpr std::int64_t kPrice = 5;

// Sets up a cast of dealers for the cases. child is root's client, while otherchild belongs to
// other and so is not root's. poor's 2 credits fall below both the price and the 3 asked for in
// its refusal cases.
class AccountdRequests : public ServerFixture {
  protected:
    void SetUp() override {
        ServerFixture::SetUp();
        AddDealer(*storage_, "root", "root-pw", 100);
        AddDealer(*storage_, "reseller", "r-pw", 50, PermResell);
        AddDealer(*storage_, "validator", "v-pw", 50, PermValidate);
        AddDealer(*storage_, "poor", "p-pw", 2);
        AddDealer(*storage_, "child", "c-pw", 10, PermBoth, "root");
        AddDealer(*storage_, "other", "o-pw", 10);
        AddDealer(*storage_, "otherchild", "oc-pw", 0, PermBoth, "other");
        const std::int64_t now = std::time(nullptr);
        ASSERT_EQ(storage_->AddBox(kExpired, now - 10), Outcome::Ok);
        ASSERT_EQ(storage_->AddBox(kActive, AddOneYear(now)), Outcome::Ok);
        // The price and boxes are stored before StartServer, so the server sees them from its
        // first request.
        storage_->SetPrice(kPrice);
        StartServer();
    }

    // Asks the server rather than storage. It uses EXPECT, not ASSERT, so a failed query records a
    // failure, yields 0 and lets the test go on.
    std::int32_t Balance(RawClient& client) {
        std::int32_t credits = 0;
        EXPECT_EQ(client.CreditsCount(credits), StatusOk);
        return credits;
    }
};

// One row per request: who asks, what is sent, and the status and balance change that must follow.
struct Case {
    const char* name;
    const char* login;
    const char* password;
    std::function<std::uint8_t(RawClient&)> request;
    std::uint8_t status;
    std::int32_t balanceChange;  // of the dealer that asks
};

// Lets gtest print a case by its name alone, since the lambda member cannot be printed.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Refusals all expect a balance change of 0. Negative amounts and 0x80000000, one above the
// largest int32, are refused as StatusNoCredits. An unknown login and root itself are refused just
// like another dealer's client. Permission code 4 is refused, while 1 and 2 are accepted in the
// tests below.
const Case kCases[] = {
    {"CreateAccount", "root", "root-pw",
     [](RawClient& c) { return c.CreateAccount("fresh", "fresh-pw", 10, 3); }, StatusOk, -10},
    {"CreateZeroCredits", "root", "root-pw",
     [](RawClient& c) { return c.CreateAccount("fresh", "fresh-pw", 0, 1); }, StatusOk, 0},
    {"CreateExistingLogin", "root", "root-pw",
     [](RawClient& c) { return c.CreateAccount("child", "x", 1, 3); }, StatusLoginExists, 0},
    {"CreateWithoutCredits", "poor", "p-pw",
     [](RawClient& c) { return c.CreateAccount("fresh", "x", 3, 3); }, StatusNoCredits, 0},
    {"CreateNegativeCredits", "root", "root-pw",
     [](RawClient& c) { return c.CreateAccount("fresh", "x", -1, 3); }, StatusNoCredits, 0},
    {"CreateWithoutResell", "validator", "v-pw",
     [](RawClient& c) { return c.CreateAccount("fresh", "x", 1, 2); }, StatusNoPermission, 0},
    {"CreateRightTheDealerLacks", "reseller", "r-pw",
     [](RawClient& c) { return c.CreateAccount("fresh", "x", 1, 3); }, StatusNoPermission, 0},
    {"CreateUnknownPermissionCode", "root", "root-pw",
     [](RawClient& c) { return c.CreateAccount("fresh", "x", 1, 4); }, StatusNoPermission, 0},
    {"CreateEmptyLogin", "root", "root-pw",
     [](RawClient& c) { return c.CreateAccount("", "x", 1, 3); }, StatusNoPermission, 0},
    {"Recharge", "root", "root-pw", [](RawClient& c) { return c.Recharge("child", 7); }, StatusOk,
     -7},
    {"RechargeNotOwnClient", "root", "root-pw",
     [](RawClient& c) { return c.Recharge("otherchild", 1); }, StatusNotYourClient, 0},
    {"RechargeUnknownLogin", "root", "root-pw",
     [](RawClient& c) { return c.Recharge("nobody", 1); }, StatusNotYourClient, 0},
    {"RechargeSelf", "root", "root-pw", [](RawClient& c) { return c.Recharge("root", 1); },
     StatusNotYourClient, 0},
    {"RechargeWithoutCredits", "root", "root-pw",
     [](RawClient& c) { return c.Recharge("child", 101); }, StatusNoCredits, 0},
    {"RechargeNegative", "root", "root-pw", [](RawClient& c) { return c.Recharge("child", -5); },
     StatusNoCredits, 0},
    {"RechargeWithoutResell", "validator", "v-pw",
     [](RawClient& c) { return c.Recharge("child", 1); }, StatusNoPermission, 0},
    {"ExtendExpired", "root", "root-pw", [](RawClient& c) { return c.ExtendSupport(kExpired); },
     StatusOk, -kPrice},
    {"ExtendNotExpired", "root", "root-pw", [](RawClient& c) { return c.ExtendSupport(kActive); },
     StatusNotExpired, 0},
    {"ExtendUnknownSerial", "root", "root-pw",
     [](RawClient& c) { return c.ExtendSupport(kUnknown); }, StatusNotRegistered, 0},
    {"ExtendWithoutCredits", "poor", "p-pw", [](RawClient& c) { return c.ExtendSupport(kExpired); },
     StatusNoCredits, 0},
    {"ExtendWithoutValidate", "reseller", "r-pw",
     [](RawClient& c) { return c.ExtendSupport(kExpired); }, StatusNoPermission, 0},
    {"AddCredits", "root", "root-pw", [](RawClient& c) { return c.AddCredits(kActive, 9); },
     StatusOk, -9},
    {"AddCreditsUnknownSerial", "root", "root-pw",
     [](RawClient& c) { return c.AddCredits(kUnknown, 1); }, StatusNotRegistered, 0},
    {"AddCreditsWithoutCredits", "poor", "p-pw",
     [](RawClient& c) { return c.AddCredits(kActive, 3); }, StatusNoCredits, 0},
    {"AddCreditsAboveSignedRange", "root", "root-pw",
     [](RawClient& c) { return c.AddCredits(kActive, 0x80000000u); }, StatusNoCredits, 0},
    {"AddCreditsWithoutValidate", "reseller", "r-pw",
     [](RawClient& c) { return c.AddCredits(kActive, 1); }, StatusNoPermission, 0},
};

// Combines the fixture's dealers and boxes with one Case per instance.
class AccountdRequestCases : public AccountdRequests, public ::testing::WithParamInterface<Case> {};

TEST_P(AccountdRequestCases, AnswersWithItsStatusAndMovesOnlyWhatItSays) {
    const Case& c = GetParam();
    // Each case logs in on a fresh connection as the dealer named in its row.
    auto client = LoggedIn(c.login, c.password);
    ASSERT_TRUE(client);
    const std::int32_t before = Balance(*client);
    EXPECT_EQ(c.request(*client), c.status);
    // The connection stays usable after a refusal, and the balance moved only on success.
    EXPECT_EQ(Balance(*client), before + c.balanceChange);
    // The ledger must also stay balanced after a refused request, not only after a successful one.
    const LedgerAudit audit = storage_->Audit();
    EXPECT_TRUE(audit.balanced) << ::testing::PrintToString(audit.mismatches);
}

// Test names come from each case's name, so every name must be unique and use only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(All, AccountdRequestCases, ::testing::ValuesIn(kCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Two refused logins on one connection leave it open. The third refusal, shown in the next test,
// would close it.
TEST_F(AccountdRequests, LoginIsRefusedForWrongPasswordOrUnknownLoginAndMayBeRetried) {
    auto client = Connect();
    ASSERT_TRUE(client->Handshake(TestKeys().publicKeys));
    EXPECT_EQ(client->Login("root", "wrong"), StatusAccessDenied);
    EXPECT_EQ(client->Login("nobody", "root-pw"), StatusAccessDenied);
    EXPECT_EQ(client->Login("root", "root-pw"), StatusOk);
    std::int32_t credits = 0;
    EXPECT_EQ(client->CreditsCount(credits), StatusOk);
    EXPECT_EQ(credits, 100);
}

TEST_F(AccountdRequests, ThirdRefusedLoginClosesTheConnection) {
    auto client = Connect();
    ASSERT_TRUE(client->Handshake(TestKeys().publicKeys));
    EXPECT_EQ(client->Login("root", "a"), StatusAccessDenied);
    EXPECT_EQ(client->Login("root", "b"), StatusAccessDenied);
    EXPECT_EQ(client->Login("root", "c"), StatusAccessDenied);
    EXPECT_TRUE(client->ClosedByServer(5000));
}

TEST_F(AccountdRequests, CreatedAccountLogsInWithItsPasswordAndCredits) {
    auto root = LoggedIn("root", "root-pw");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->CreateAccount("fresh", "fresh-pw", 12, 1), StatusOk);
    // The wrong password is tried on a separate connection of its own.
    auto wrong = Connect();
    ASSERT_TRUE(wrong->Handshake(TestKeys().publicKeys));
    EXPECT_EQ(wrong->Login("fresh", "other"), StatusAccessDenied);
    auto fresh = LoggedIn("fresh", "fresh-pw");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(Balance(*fresh), 12);
    // Resell only: it may sell on, but not touch boxes.
    EXPECT_EQ(fresh->CreateAccount("grandchild", "g", 2, 1), StatusOk);
    EXPECT_EQ(fresh->AddCredits(kActive, 1), StatusNoPermission);
    // From 12, the two credits given to grandchild leave 10. The refused AddCredits moved nothing.
    EXPECT_EQ(Balance(*fresh), 10);
}

TEST_F(AccountdRequests, OwnInformationListsTheDealersSubAccountsInCreationOrder) {
    auto root = LoggedIn("root", "root-pw");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->CreateAccount("J\xFCrgen", "j", 4, 2), StatusOk);  // code page 1252
    // child had 10 credits, so after this it holds 13 in total.
    ASSERT_EQ(root->Recharge("child", 3), StatusOk);
    std::vector<TOwnDataBaseItemsValues> items;
    Bytes block;
    ASSERT_EQ(root->OwnInfo(items, &block), StatusOk);
    // Only root's own clients are listed: child from setup first, then the account created here.
    // other and its client do not appear.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].UserName, "child");
    EXPECT_EQ(items[0].CreditsTotal, 13);
    EXPECT_EQ(items[0].CreditsUsed, 0);
    EXPECT_EQ(items[0].Permisions, "FULL");
    // The name sent as a code page 1252 byte comes back in its UTF-8 form.
    EXPECT_EQ(items[1].UserName, "J\xC3\xBCrgen");
    EXPECT_EQ(items[1].CreditsTotal, 4);
    EXPECT_EQ(items[1].Permisions, "VALIDATE");
    // Name lengths are UTF-16LE byte counts: 4 + (16 + 10) + (16 + 12).
    EXPECT_EQ(block.size(), 58u);

    auto poor = LoggedIn("poor", "p-pw");
    ASSERT_TRUE(poor);
    ASSERT_EQ(poor->OwnInfo(items, &block), StatusOk);
    EXPECT_TRUE(items.empty());
    // A dealer with no sub-accounts gets only the four-byte header, all zero.
    EXPECT_EQ(block, Bytes(4, 0));
}

TEST_F(AccountdRequests, SupportCostCarriesThePriceAndTheDealersCredits) {
    auto child = LoggedIn("child", "c-pw");
    ASSERT_TRUE(child);
    // After spending 4 of its 10 credits on a box, child still reports creditsTotal 10 and
    // creditsUsed 4.
    ASSERT_EQ(child->AddCredits(kActive, 4), StatusOk);
    SupportCostAnswer answer;
    ASSERT_EQ(child->SupportCost(3, answer), StatusOk);
    EXPECT_EQ(answer.cost, static_cast<std::uint32_t>(kPrice));
    EXPECT_EQ(answer.creditsTotal, 10u);
    EXPECT_EQ(answer.creditsUsed, 4u);
}

TEST_F(AccountdRequests, ExtensionRunGoesOnAfterAnUnknownSerialAndMovesTheTermAYear) {
    auto root = LoggedIn("root", "root-pw");
    ASSERT_TRUE(root);
    // The request's exact time is unknown, so the new term is bracketed between a year after this
    // and a year after the answer.
    const std::int64_t before = std::time(nullptr);
    // A refused serial in a run must not stop the next extension on the same connection.
    EXPECT_EQ(root->ExtendSupport(kUnknown), StatusNotRegistered);
    EXPECT_EQ(root->ExtendSupport(kExpired), StatusOk);
    const auto box = storage_->Box(kExpired);
    ASSERT_TRUE(box);
    EXPECT_GE(box->supportEnd, AddOneYear(before));
    EXPECT_LE(box->supportEnd, AddOneYear(std::time(nullptr)));
    // The box records the price paid for its support.
    EXPECT_EQ(box->supportCredits, kPrice);
    // Now it runs for a year: a second extension is refused.
    EXPECT_EQ(root->ExtendSupport(kExpired), StatusNotExpired);
}

TEST_F(AccountdRequests, RechargeRecordWithAnotherConstantIsRefused) {
    auto root = LoggedIn("root", "root-pw");
    ASSERT_TRUE(root);
    Block128 record = MakeRechargeRecord("child", 1);
    // The byte at offset 68 must hold 3. Any other value is refused as StatusNoPermission.
    record[68] = 4;
    EXPECT_EQ(root->SendRecord(CmdRechargeAccount, record), StatusNoPermission);
    record[68] = 3;
    // The same connection then accepts the correct record, so the refusal did not end the session.
    EXPECT_EQ(root->SendRecord(CmdRechargeAccount, record), StatusOk);
}

}  // namespace
}  // namespace reduzer::test
