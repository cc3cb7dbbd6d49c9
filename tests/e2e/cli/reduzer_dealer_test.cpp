// reduzer-dealer as a dealer runs it: the real program against a real reduzer-accountd and a
// simulated box, checked by its output, exit status and files.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/accountd_process.h"
#include "support/child_process.h"

namespace reduzer::test {
namespace {

class ReduzerDealer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new AccountdProcess(REDUZER_ACCOUNTD_PATH);
        server_->addDealer("dealer", "secret", 1000);
        server_->admin({"add-box", "01.0000:0000-0000:0001", "--expired"});
        server_->admin({"add-box", "01.0000:0000-0000:0002", "--expired"});
        server_->admin({"add-box", "01.0000:0000-0000:0003"});
        server_->admin({"set-price", "5"});
        server_->start();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // Runs reduzer-dealer as the dealer, with the test's data folder.
    ProcessResult dealer(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                         const std::string& input = {}) {
        std::vector<std::string> full = {"--server",      server_->address(),
                                         "--server-keys", server_->keysFile().string(),
                                         "--data-dir",    data_.path().string()};
        full.insert(full.end(), args.begin(), args.end());
        env.emplace("REDUZER_LOGIN", "dealer");
        env.emplace("REDUZER_PASSWORD", "secret");
        return RunProgram(REDUZER_DEALER_PATH, full, env, input);
    }

    static AccountdProcess* server_;
    TempDir data_;
};

AccountdProcess* ReduzerDealer::server_ = nullptr;

TEST_F(ReduzerDealer, ShowsTheBalance) {
    const ProcessResult r = dealer({"credits"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find("Credits count: ")),
              "Connecting to the Server...OK\nReceiving the credits count from the Server...OK\n");
    EXPECT_NE(ReadFile(data_ / "reduzer-dealer-admin.txt").find("] Credits count: "),
              std::string::npos);
}

TEST_F(ReduzerDealer, AWrongPasswordFails) {
    const ProcessResult r = dealer({"credits"}, {{"REDUZER_PASSWORD", "wrong"}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "Connecting to the Server...ERROR\nERROR: Access Denied - Login or Password is "
              "incorrect.\n");
}

TEST_F(ReduzerDealer, CreatesAccountsThatLogIn) {
    ProcessResult r = dealer({"create-account", "cli-shop", "30", "--permissions", "validate"},
                             {{"REDUZER_NEW_PASSWORD", "shop-secret"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Connecting to the Server...OK\nCreating Specified Account...OK\n");
    EXPECT_EQ(ReadFile(data_ / "Accounts.txt"), "Login: cli-shop\t\t\tPassword: shop-secret\r\n");

    r = dealer({"create-account", "cli-shop-2", "5", "--generate-password"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string accounts = ReadFile(data_ / "Accounts.txt");
    const std::string prefix = "Login: cli-shop-2\t\t\tPassword: ";
    const auto at = accounts.find(prefix);
    ASSERT_NE(at, std::string::npos);
    const auto from = at + prefix.size();
    const std::string password = accounts.substr(from, accounts.find("\r\n", from) - from);
    EXPECT_GE(password.size(), 30u);
    EXPECT_LE(password.size(), 50u);

    r = dealer({"credits"}, {{"REDUZER_LOGIN", "cli-shop-2"}, {"REDUZER_PASSWORD", password}});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Credits count: 5\n"), std::string::npos);

    r = dealer({"recharge", "cli-shop", "0x14"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Connecting to the Server...OK\nRecharging Specified Account...OK\n");

    r = dealer({"own-status", "--format", "json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Receiving information from the Server...OK"), std::string::npos);
    const auto rows = nlohmann::json::parse(r.out);  // standard output holds the records only
    ASSERT_TRUE(rows.is_array());
    const auto shop = std::find_if(rows.begin(), rows.end(),
                                   [](const auto& row) { return row["userName"] == "cli-shop"; });
    ASSERT_NE(shop, rows.end());
    EXPECT_EQ((*shop)["creditsTotal"], 50);
    EXPECT_EQ((*shop)["creditsLeft"], 50);
    EXPECT_EQ((*shop)["permissions"], "VALIDATE");
    EXPECT_GE((*shop)["position"], 1);

    r = dealer({"own-status"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Position  User Name"), std::string::npos);
    EXPECT_NE(r.out.find("cli-shop"), std::string::npos);
}

TEST_F(ReduzerDealer, ExtendSupportAsksForTheCost) {
    ProcessResult r = dealer({"extend-support", "01.0000:0000-0000:0001"}, {}, "n\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;  // declining is no failure
    EXPECT_EQ(r.out, "Connecting to the Server...OK\nExtending Subscriptions...OK\n");
    EXPECT_NE(r.err.find("Cost per one S/N is 5 credits.\n\nContinue? [y/N]"), std::string::npos);

    r = dealer({"extend-support", "01.0000:0000-0000:0001"}, {}, "y\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "Connecting to the Server...OK\nExtending Subscriptions...OK\n\n"
              "5 credits are transfered to the REDUZER S/N = [01.0000:0000-0000:0001] account.\n");
}

TEST_F(ReduzerDealer, ExtendSupportReadsAListFile) {
    {
        std::ofstream list(data_ / "bad.txt", std::ios::binary);
        list << "01.0000:0000-0000:0002\r\n\r\n  \t\r\n01.0000:0000-0000:0009\r\n01.00:bad\r\n";
    }
    ProcessResult r = dealer({"extend-support", "--list", (data_ / "bad.txt").string(), "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, "reduzer-dealer: Invalid Serial in Line (5): \n[01.00:bad]\n");

    {
        std::ofstream list(data_ / "good.txt", std::ios::binary);
        list << "01.0000:0000-0000:0002\r\n\r\n\t01.0000:0000-0000:0009  \n";
    }
    r = dealer({"extend-support", "--list", (data_ / "good.txt").string(), "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "Connecting to the Server...OK\nExtending Subscriptions...OK\n\n"
              "5 credits are transfered to the REDUZER S/N = [01.0000:0000-0000:0002] account.\n"
              "WARNING: Serial [01.0000:0000-0000:0009] is not Registered. Cannot Extend "
              "Subscription.\n");
    EXPECT_NE(r.err.find("Extending all S/Ns in the List will cost 10 credits."),
              std::string::npos);
}

TEST_F(ReduzerDealer, ARefusedSerialFails) {
    const ProcessResult r = dealer({"extend-support", "01.0000:0000-0000:0003", "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "Connecting to the Server...OK\nExtending Subscriptions...ERROR\n\n"
              "ERROR: Serial is not Expired. Cannot Extend Subscription.\n");
}

TEST_F(ReduzerDealer, AddsCreditsToABox) {
    const ProcessResult r = dealer({"add-credits", "01.0000:0000-0000:0003", "12"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "Connecting to the Server...OK\nAdding credits to the REDUZER S/N...OK\n\n"
              "12 credits are transfered to the REDUZER S/N = [01.0000:0000-0000:0003] account.\n");
}

TEST_F(ReduzerDealer, ReadsTheSimulatedBox) {
    BackgroundProcess box(TARN_BOX_SIM_PATH,
                          {"--serial", "0A.1234:5678-9ABC:DEF0", "--info", "TARN Firmware 2.10"},
                          (data_ / "boxsim.log").string());
    const std::string device = box.readLine(5000);
    ASSERT_FALSE(device.empty());
    const ProcessResult r = dealer({"--box-port", device, "read-box"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "Open serial port...OK\nConnecting to the TARN Box...OK\nFirmware Version: "
              "Firmware 2.10\n\nTARN Box S/N: 0A.1234:5678-9ABC:DEF0\n");
    EXPECT_EQ(ReadFile(data_ / "reduzer-dealer-admin_SN.txt"), "0A.1234:5678-9ABC:DEF0\r\n");
}

TEST_F(ReduzerDealer, UsageErrorsExitWithTwo) {
    const ProcessResult r = dealer({"recharge", "only-a-login"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("usage: recharge LOGIN CREDITS"), std::string::npos);
}

}  // namespace
}  // namespace reduzer::test
