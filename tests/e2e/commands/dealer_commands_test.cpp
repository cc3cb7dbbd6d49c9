// The dealer commands end to end against a real reduzer-accountd on loopback: each succeeds,
// and each refusal of the server reaches the dealer with its message.
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "support/accountd_process.h"
#include "support/box_serials.h"
#include "support/command_fixture.h"

namespace reduzer::test {
namespace {

using Lines = std::vector<std::string>;

// These four serials differ only in their last group. The suite registers kExpired as expired, and
// kCurrent and kTopUp as plain boxes. It never registers kUnknown, so every command that names
// kUnknown meets the server's "not Registered" reply.
constexpr char kExpired[] = "01.0000:0000-0000:0001";
constexpr char kCurrent[] = "01.0000:0000-0000:0002";
constexpr char kUnknown[] = "01.0000:0000-0000:0003";
constexpr char kTopUp[] = "01.0000:0000-0000:0004";

// One AccountdProcess is shared by every test in the suite, so its state carries from test to
// test. For example, the "shop-1" account made in one test still exists in the next, and the
// login_exists refusal depends on the "dealer" login having been added in SetUpTestSuite.
class DealerCommands : public ::testing::Test {
  protected:
    // Dealers, boxes and the price are all added before Start(). "others-client" is tied to
    // "other", so a recharge of it by "dealer" is refused as not one of its clients. The price of
    // 5 is what the extend test sees as "Cost per one S/N is 5 credits".
    static void SetUpTestSuite() {
        server_ = new AccountdProcess(REDUZER_ACCOUNTD_PATH);
        server_->AddDealer("dealer", "secret", 1000);
        server_->AddDealer("validator", "pw", 100, "validate");
        server_->AddDealer("other", "pw", 100);
        server_->AddDealer("others-client", "pw", 0, "both", "other");
        server_->Admin({"add-box", kExpired, "--expired"});
        server_->Admin({"add-box", kCurrent});
        server_->Admin({"add-box", kTopUp});
        server_->Admin({"set-price", "5"});
        server_->Start();
    }
    // Runs once, after the last test of the suite. The pointer is reset so that no later use can
    // reach the deleted process.
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // Each call builds a fresh fixture on the shared server's port and client keys. With no
    // arguments it logs in as "dealer", the account given 1000 credits.
    std::unique_ptr<CommandFixture> dealer(const std::string& login = "dealer",
                                           const std::string& password = "secret") {
        auto f = std::make_unique<CommandFixture>(server_->port(), server_->clientKeys());
        f->credentials = {login, password};
        return f;
    }

    static AccountdProcess* server_;
};

// This is the out-of-class definition of the static pointer. SetUpTestSuite fills it before any
// test body runs.
AccountdProcess* DealerCommands::server_ = nullptr;

// The recharge amount is written "$A", and the listing must then show 50. The account was created
// with 40, so the command takes "$A" as 10 and adds it.
TEST_F(DealerCommands, CreateRechargeAndListAnAccount) {
    auto f = dealer();
    f->dialogs.newAccount = NewAccountInput{"shop-1", "shop-pass", "40", Permissions::ResellOnly};
    EXPECT_TRUE(RunCommand(kCreateAccount, f->ctx));
    EXPECT_EQ(f->ui.memo,
              (Lines{"Connecting to the Server...OK", "Creating Specified Account...OK"}));
    // accounts() holds one record per created account: the login, three tabs, the password and
    // CRLF.
    EXPECT_EQ(f->accounts(), "Login: shop-1\t\t\tPassword: shop-pass\r\n");

    f->dialogs.recharge = RechargeInput{"shop-1", "$A"};
    EXPECT_TRUE(RunCommand(kRechargeAccount, f->ctx));
    EXPECT_EQ(f->ui.memo,
              (Lines{"Connecting to the Server...OK", "Recharging Specified Account...OK"}));

    EXPECT_TRUE(RunCommand(kOwnAccountStatus, f->ctx));
    EXPECT_EQ(f->ui.memo, (Lines{"Connecting to the Server...OK",
                                 "Receiving information from the Server...OK"}));
    // shownRows holds every row the status command handed to the dialog. The test searches by user
    // name rather than by position because other accounts appear in the same list.
    const auto& rows = f->dialogs.shownRows;
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [](const auto& r) { return r.UserName == "shop-1"; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->CreditsTotal, 50);
    EXPECT_EQ(row->CreditsLeft, 50);
    // ResellOnly is listed as "SELL". The field name Permisions is spelled exactly as the row type
    // spells it.
    EXPECT_EQ(row->Permisions, "SELL");

    // The new account logs in with the password the dealer gave it.
    auto shop = dealer("shop-1", "shop-pass");
    EXPECT_TRUE(RunCommand(kOwnAccountStatus, shop->ctx));
}

// name also becomes the test name. command is one of the kXxx command ids, and message is the
// exact last memo line expected.
struct Refusal {
    const char* name;
    const char* login;
    const char* password;
    int command;
    const char* message;
};

class DealerRefusals : public DealerCommands, public ::testing::WithParamInterface<Refusal> {};

// Both dialogs are filled in every case, so whichever command runs finds its input. The default
// new login "dealer" already exists, which yields login_exists. no_credits asks for 100000, well
// beyond the 1000 given to "dealer". no_permission uses an unused login, so the only cause left is
// the permissions of "validator".
TEST_P(DealerRefusals, ShowTheServersMessage) {
    const Refusal& r = GetParam();
    auto f = dealer(r.login, r.password);
    f->dialogs.newAccount = NewAccountInput{"dealer", "x", "1", Permissions::Both};
    if (std::string(r.name) == "no_credits") {
        f->dialogs.newAccount = NewAccountInput{"rich-shop", "x", "100000", Permissions::Both};
    }
    if (std::string(r.name) == "no_permission") {
        f->dialogs.newAccount = NewAccountInput{"validator-shop", "x", "1", Permissions::Both};
    }
    f->dialogs.recharge = RechargeInput{"others-client", "5"};
    EXPECT_FALSE(RunCommand(r.command, f->ctx));
    ASSERT_FALSE(f->ui.memo.empty());
    EXPECT_EQ(f->ui.memo.back(), r.message);
    // The line before the message is the progress line, such as "Connecting to the
    // Server...ERROR". Its last five characters must be "ERROR".
    EXPECT_EQ(
        f->ui.memo[f->ui.memo.size() - 2].substr(f->ui.memo[f->ui.memo.size() - 2].size() - 5),
        "ERROR");
}

// The lambda turns each case's name field into its test name, e.g. ".../wrong_password".
INSTANTIATE_TEST_SUITE_P(
    Cases, DealerRefusals,
    ::testing::Values(Refusal{"wrong_password", "dealer", "wrong", kOwnAccountStatus,
                              "ERROR: Access Denied - Login or Password is incorrect."},
                      Refusal{"unknown_dealer", "nobody", "secret", kOwnAccountStatus,
                              "ERROR: Access Denied - Login or Password is incorrect."},
                      Refusal{"login_exists", "dealer", "secret", kCreateAccount,
                              "ERROR: Current Login is already registered."},
                      Refusal{"no_credits", "dealer", "secret", kCreateAccount,
                              "ERROR: Not Enough credits."},
                      Refusal{"no_permission", "validator", "pw", kCreateAccount,
                              "ERROR: Your account has no permissions for this operation."},
                      Refusal{"not_your_client", "dealer", "secret", kRechargeAccount,
                              "ERROR: Specified Login is not one of Your Clients."}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Four serials at 5 credits each give the 20-credit total in the confirmation. With no answers
// queued, the confirmation goes ahead. kExpired gets 5 credits. kUnknown only warns, and the list
// continues. kCurrent is refused as not expired, which stops the run with false, so kTopUp
// produces no line at all.
TEST_F(DealerCommands, ExtendSupportServesTheListUntilARefusal) {
    auto f = dealer();
    f->dialogs.extendSupport =
        ExtendSupportInput{{Serial(kExpired), Serial(kUnknown), Serial(kCurrent), Serial(kTopUp)}};
    EXPECT_FALSE(RunCommand(kExtendSupport, f->ctx));
    ASSERT_EQ(f->ui.confirmations.size(), 1u);
    EXPECT_NE(f->ui.confirmations[0].find("Cost per one S/N is 5 credits.\r\n"
                                          "Extending all S/Ns in the List will cost 20 credits."),
              std::string::npos);
    EXPECT_EQ(f->ui.memo,
              (Lines{"Connecting to the Server...OK", "Extending Subscriptions...ERROR", "",
                     "5 credits are transfered to the REDUZER S/N = [01.0000:0000-0000:0001] "
                     "account.",
                     "WARNING: Serial [01.0000:0000-0000:0003] is not Registered. Cannot Extend "
                     "Subscription.",
                     "ERROR: Serial is not Expired. Cannot Extend Subscription."}));
    // The transfer line also reaches the log after a closing "]" and ends in CRLF.
    EXPECT_NE(f->log().find("] 5 credits are transfered to the REDUZER S/N = "
                            "[01.0000:0000-0000:0001] account.\r\n"),
              std::string::npos);
}

// Answering no to the cost still returns true with "OK", and no per-serial lines follow. This
// matters because kCurrent would have been refused as not expired had it been sent.
TEST_F(DealerCommands, DecliningTheCostChangesNothing) {
    auto f = dealer();
    f->ui.answers = {false};
    f->dialogs.extendSupport = ExtendSupportInput{{Serial(kCurrent)}};
    EXPECT_TRUE(RunCommand(kExtendSupport, f->ctx));
    EXPECT_EQ(f->ui.memo, (Lines{"Connecting to the Server...OK", "Extending Subscriptions...OK"}));
}

// An unregistered serial only warns here, and the command still returns true. This differs from
// extend, where a refusal fails the whole command.
TEST_F(DealerCommands, AddCreditsToKnownAndUnknownSerials) {
    auto f = dealer();
    f->dialogs.addCredits = AddCreditsInput{Serial(kTopUp), 7};
    EXPECT_TRUE(RunCommand(kAddCreditsToBox, f->ctx));
    EXPECT_EQ(f->ui.memo,
              (Lines{"Connecting to the Server...OK", "Adding credits to the REDUZER S/N...OK", "",
                     "7 credits are transfered to the REDUZER S/N = [01.0000:0000-0000:0004] "
                     "account."}));
    f->dialogs.addCredits = AddCreditsInput{Serial(kUnknown), 7};
    EXPECT_TRUE(RunCommand(kAddCreditsToBox, f->ctx));
    EXPECT_EQ(f->ui.memo.back(),
              "WARNING: Serial [01.0000:0000-0000:0003] is not Registered. Cannot transfer.");
}

// The command fills credits with the balance. The log must then carry a "Credits count:" line with
// the same number, followed by CRLF.
TEST_F(DealerCommands, TheBalanceIsLoggedAfterEveryChange) {
    auto f = dealer("other", "pw");
    std::int32_t credits = 0;
    EXPECT_TRUE(DealerCreditsCommand(f->ctx, credits));
    EXPECT_EQ(f->ui.memo, (Lines{"Connecting to the Server...OK",
                                 "Receiving the credits count from the Server...OK"}));
    EXPECT_NE(f->log().find("] Credits count: " + std::to_string(credits) + "\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace reduzer::test
