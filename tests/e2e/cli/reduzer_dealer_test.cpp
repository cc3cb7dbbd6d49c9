// reduzer-dealer as a dealer runs it: the real program against a real reduzer-accountd and a
// simulated box, checked by its output, exit status and files.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/accountd_process.h"
#include "support/child_process.h"

namespace reduzer::test {
namespace {

// One reduzer-accountd serves the whole suite, while each test gets its own data folder in data_.
class ReduzerDealer : public ::testing::Test {
  protected:
    // Runs once before the suite: two dealers, boxes 1 and 2 expired and 3 not, a price of 5 that
    // extend-support later quotes per serial, and the server started only after all of these are
    // in.
    static void SetUpTestSuite() {
        server_ = new AccountdProcess(REDUZER_ACCOUNTD_PATH);
        server_->AddDealer("dealer", "secret", 1000);
        server_->AddDealer("fresh", "fresh-pw", 10);  // has sold nothing yet
        server_->Admin({"add-box", "01.0000:0000-0000:0001", "--expired"});
        server_->Admin({"add-box", "01.0000:0000-0000:0002", "--expired"});
        server_->Admin({"add-box", "01.0000:0000-0000:0003"});
        server_->Admin({"set-price", "5"});
        server_->Start();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // Runs reduzer-dealer as the dealer, with the test's data folder.
    ProcessResult dealer(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                         const std::string& input = {}) {
        // The program options come before the test's own arguments.
        std::vector<std::string> full = {"--server",      server_->address(),
                                         "--server-keys", server_->keysFile().string(),
                                         "--data-dir",    data_.path().string()};
        full.insert(full.end(), args.begin(), args.end());
        // emplace leaves alone a key the caller already gave, so a test's REDUZER_LOGIN or
        // REDUZER_PASSWORD wins over these defaults.
        env.emplace("REDUZER_LOGIN", "dealer");
        env.emplace("REDUZER_PASSWORD", "secret");
        return RunProgram(REDUZER_DEALER_PATH, full, env, input);
    }

    static AccountdProcess* server_;
    TempDir data_;
};

// The static member's definition; SetUpTestSuite fills it.
AccountdProcess* ReduzerDealer::server_ = nullptr;

TEST_F(ReduzerDealer, ShowsTheBalance) {
    const ProcessResult r = dealer({"credits"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Only the text before the count is compared, since other tests on the shared server can
    // change the balance.
    EXPECT_EQ(r.out.substr(0, r.out.find("Credits count: ")),
              "Connecting to the Server...OK\nReceiving the credits count from the Server...OK\n");
    // The admin log gets a line with a bracketed prefix followed by the count.
    EXPECT_NE(ReadFile(data_ / "reduzer-dealer-admin.txt").find("] Credits count: "),
              std::string::npos);
}

TEST_F(ReduzerDealer, AWrongPasswordFails) {
    const ProcessResult r = dealer({"credits"}, {{"REDUZER_PASSWORD", "wrong"}});
    // A refusal by the server exits with 1, unlike a usage error's 2.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "Connecting to the Server...ERROR\nERROR: Access Denied - Login or Password is "
              "incorrect.\n");
}

TEST_F(ReduzerDealer, CreatesAccountsThatLogIn) {
    // The new account's password comes from REDUZER_NEW_PASSWORD, so the program does not prompt.
    ProcessResult r = dealer({"create-account", "cli-shop", "30", "--permissions", "validate"},
                             {{"REDUZER_NEW_PASSWORD", "shop-secret"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Connecting to the Server...OK\nCreating Specified Account...OK\n");
    // Each account is one line: login, three tabs, password, CR LF.
    EXPECT_EQ(ReadFile(data_ / "Accounts.txt"), "Login: cli-shop\t\t\tPassword: shop-secret\r\n");

    r = dealer({"create-account", "cli-shop-2", "5", "--generate-password"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string accounts = ReadFile(data_ / "Accounts.txt");
    const std::string prefix = "Login: cli-shop-2\t\t\tPassword: ";
    const auto at = accounts.find(prefix);
    ASSERT_NE(at, std::string::npos);
    const auto from = at + prefix.size();
    // The generated password runs from the prefix up to that line's CR LF.
    const std::string password = accounts.substr(from, accounts.find("\r\n", from) - from);
    EXPECT_GE(password.size(), 30u);
    EXPECT_LE(password.size(), 50u);

    // The generated password logs in as the new account, which holds the 5 credits it was given.
    r = dealer({"credits"}, {{"REDUZER_LOGIN", "cli-shop-2"}, {"REDUZER_PASSWORD", password}});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Credits count: 5\n"), std::string::npos);

    // Credits may be given in hex: 0x14 is 20, so cli-shop goes from 30 to the 50 checked below.
    r = dealer({"recharge", "cli-shop", "0x14"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Connecting to the Server...OK\nRecharging Specified Account...OK\n");

    r = dealer({"own-status", "--format", "json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // With --format json, the step lines go to standard error.
    EXPECT_NE(r.err.find("Receiving information from the Server...OK"), std::string::npos);
    const auto rows = nlohmann::json::parse(r.out);  // standard output holds the records only
    ASSERT_TRUE(rows.is_array());
    const auto shop = std::find_if(rows.begin(), rows.end(),
                                   [](const auto& row) { return row["userName"] == "cli-shop"; });
    ASSERT_NE(shop, rows.end());
    EXPECT_EQ((*shop)["creditsTotal"], 50);
    EXPECT_EQ((*shop)["creditsLeft"], 50);
    // --permissions validate shows up as "VALIDATE".
    EXPECT_EQ((*shop)["permissions"], "VALIDATE");
    EXPECT_GE((*shop)["position"], 1);

    r = dealer({"own-status"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Position  User Name"), std::string::npos);
    EXPECT_NE(r.out.find("cli-shop"), std::string::npos);
}

TEST_F(ReduzerDealer, ExtendSupportAsksForTheCost) {
    // "n" declines after the quote; the step lines still end in OK and the exit status is 0.
    ProcessResult r = dealer({"extend-support", "01.0000:0000-0000:0001"}, {}, "n\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;  // declining is no failure
    EXPECT_EQ(r.out, "Connecting to the Server...OK\nExtending Subscriptions...OK\n");
    // The quote and the question go to standard error, with the price of 5 set for the suite.
    EXPECT_NE(r.err.find("Cost per one S/N is 5 credits.\n\nContinue? [y/N]"), std::string::npos);

    // Once accepted, the 5 credits go to the expired box 1.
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
    // The whole list is checked before any step runs, so nothing reaches standard output.
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, "reduzer-dealer: Invalid Serial in Line (5): \n[01.00:bad]\n");

    {
        std::ofstream list(data_ / "good.txt", std::ios::binary);
        // Line ends may be CR LF or LF, and spaces and tabs around a serial are ignored.
        list << "01.0000:0000-0000:0002\r\n\r\n\t01.0000:0000-0000:0009  \n";
    }
    r = dealer({"extend-support", "--list", (data_ / "good.txt").string(), "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Box 2 is extended; box 9 is not registered, which gives a warning, not a failure.
    EXPECT_EQ(r.out,
              "Connecting to the Server...OK\nExtending Subscriptions...OK\n\n"
              "5 credits are transfered to the REDUZER S/N = [01.0000:0000-0000:0002] account.\n"
              "WARNING: Serial [01.0000:0000-0000:0009] is not Registered. Cannot Extend "
              "Subscription.\n");
    // The quote covers both listed serials, 2 × 5 = 10, the unregistered one included.
    EXPECT_NE(r.err.find("Extending all S/Ns in the List will cost 10 credits."),
              std::string::npos);
}

TEST_F(ReduzerDealer, ARefusedSerialFails) {
    // Box 3 is not expired, so the server refuses and the program exits with 1.
    const ProcessResult r = dealer({"extend-support", "01.0000:0000-0000:0003", "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "Connecting to the Server...OK\nExtending Subscriptions...ERROR\n\n"
              "ERROR: Serial is not Expired. Cannot Extend Subscription.\n");
}

TEST_F(ReduzerDealer, AddsCreditsToABox) {
    // Adding credits needs no expired box: box 3 takes them.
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
    // ReadLine gives the simulator's first line, its device path, waiting up to 5000 ms.
    const std::string device = box.ReadLine(5000);
    ASSERT_FALSE(device.empty());
    const ProcessResult r = dealer({"--box-port", device, "read-box"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The info was given as "TARN Firmware 2.10" and is shown without its leading "TARN ".
    EXPECT_EQ(r.out,
              "Open serial port...OK\nConnecting to the TARN Box...OK\nFirmware Version: "
              "Firmware 2.10\n\nTARN Box S/N: 0A.1234:5678-9ABC:DEF0\n");
    // The serial read from the box is written to the _SN file, ending in CR LF.
    EXPECT_EQ(ReadFile(data_ / "reduzer-dealer-admin_SN.txt"), "0A.1234:5678-9ABC:DEF0\r\n");
}

TEST_F(ReduzerDealer, AGeneratedPasswordIsPrintedAsItsAccountsLine) {
    const ProcessResult r = dealer({"create-account", "cli-generated", "2", "--generate-password"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string accounts = ReadFile(data_ / "Accounts.txt");
    ASSERT_EQ(accounts.rfind("Login: cli-generated\t\t\tPassword: ", 0), 0u) << accounts;
    // Standard output ends with the same accounts line, its CR LF turned into "\n" (substr drops
    // the last two bytes).
    EXPECT_EQ(r.out, "Connecting to the Server...OK\nCreating Specified Account...OK\n" +
                         accounts.substr(0, accounts.size() - 2) + "\n");
}

// Accounts.txt refused (a link in its place): the account exists, so the step line that ended
// comes first, and standard error then holds its login and password in full.
TEST_F(ReduzerDealer, AnUnwritableAccountsFileStillGivesThePassword) {
    // Accounts.txt is a link to a file that does not exist.
    std::filesystem::create_symlink(data_ / "elsewhere.txt", data_ / "Accounts.txt");
    ProcessResult r = dealer({"create-account", "cli-unrecorded", "4", "--generate-password"});
    // The account was created, yet failing to record it exits with 1.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Connecting to the Server...OK\nCreating Specified Account...OK\n");
    EXPECT_NE(r.err.find("Accounts.txt: the file is a symbolic link"), std::string::npos) << r.err;
    const std::string mark = "\nPassword: ";
    const auto at = r.err.find("\nLogin: cli-unrecorded" + mark);
    ASSERT_NE(at, std::string::npos) << r.err;
    // The first "\nPassword: " after at is the one inside this same match, so from points just
    // past "Password: ".
    const auto from = r.err.find(mark, at + 1) + mark.size();
    const std::string password = r.err.substr(from, r.err.find('\n', from) - from);
    EXPECT_GE(password.size(), 30u);
    // The program did not follow the link: no file was created at its target.
    EXPECT_FALSE(std::filesystem::exists(data_ / "elsewhere.txt"));

    // The password shown is the account's.
    r = dealer({"credits"}, {{"REDUZER_LOGIN", "cli-unrecorded"}, {"REDUZER_PASSWORD", password}});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Credits count: 4\n"), std::string::npos);
}

// What the server would get is not what was typed: a usage error, and nothing is sent (no
// balance query reaches the log).
struct UntypableCase {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string error;
};

void PrintTo(const UntypableCase& c, std::ostream* os) {
    *os << c.name;
}

// Combines the fixture, for dealer() and the shared server, with the parameter.
class UntypableText : public ReduzerDealer, public ::testing::WithParamInterface<UntypableCase> {};

TEST_P(UntypableText, IsAUsageErrorAndNothingIsSent) {
    // The expected messages name the WINDOWS-1252 code page, which a configured code page would
    // change.
    if (std::getenv("REDUZER_CODEPAGE")) {
        GTEST_SKIP() << "another code page is configured";
    }
    const ProcessResult r = dealer(GetParam().args, GetParam().env);
    // Usage errors exit with 2 and print nothing on standard output.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("reduzer-dealer: " + GetParam().error, 0), 0u) << r.err;
    // Neither the admin log nor Accounts.txt exists, so no command reached the server.
    EXPECT_FALSE(std::filesystem::exists(data_ / "reduzer-dealer-admin.txt"));
    EXPECT_FALSE(std::filesystem::exists(data_ / "Accounts.txt"));
}

// Gives create-account its password so that it does not prompt.
const std::map<std::string, std::string> kNewPassword{{"REDUZER_NEW_PASSWORD", "pw"}};

// Most expected errors are prefixes, matched at the start of standard error; the limits shown are
// 63 bytes for a new login (70 refused) and 129 bytes refused for the dealer's password.
INSTANTIATE_TEST_SUITE_P(
    Texts, UntypableText,
    ::testing::Values(
        UntypableCase{"CyrillicNewLogin",
                      {"create-account", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "5"},
                      kNewPassword,
                      "The NEW_LOGIN holds a character that the WINDOWS-1252 code page does not "
                      "have: \"\xD0\x9F\"."},
        UntypableCase{"LongNewLogin",
                      {"create-account", std::string(70, 'n'), "5"},
                      kNewPassword,
                      "The NEW_LOGIN is 70 bytes long in the WINDOWS-1252 code page; it can have "
                      "at most 63.\n"},
        UntypableCase{"CyrillicNewPassword",
                      {"create-account", "shop", "5"},
                      {{"REDUZER_NEW_PASSWORD", "\xD0\x9F\xD0\xB0\xD1\x80"}},
                      "The new account's password holds a character"},
        UntypableCase{"ChineseRechargeLogin",
                      {"recharge", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", "5"},
                      {},
                      "The LOGIN holds a character"},
        UntypableCase{"JapaneseDealerLogin",
                      {"credits"},
                      {{"REDUZER_LOGIN", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"}},
                      "The Login holds a character"},
        UntypableCase{"LongDealerPassword",
                      {"own-status"},
                      {{"REDUZER_PASSWORD", std::string(129, 'p')}},
                      "The Password is 129 bytes long"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Logins from the server and the box's text show their control characters as "\xNN" in every
// format: nothing from outside can move the cursor, clear the screen or forge a line.
TEST_F(ReduzerDealer, OutsideTextCannotForgeTerminalOutput) {
    // The login carries an escape sequence, a bell and a carriage return, followed by a copy of a
    // step line.
    const std::string login = "evil\x1B[2J\x07\rConnecting to the Server...OK";
    ProcessResult r = dealer({"create-account", login, "1"}, kNewPassword);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Any byte below 0x20 other than '\n', or 0x7F, fails the check, tab included.
    const auto onlyLineEnds = [](const std::string& text) {
        return std::none_of(text.begin(), text.end(), [](char c) {
            return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F;
        });
    };
    for (const char* format : {"table", "csv", "json"}) {
        r = dealer({"own-status", "--format", format});
        EXPECT_EQ(r.exitCode, 0) << format << r.err;
        EXPECT_TRUE(onlyLineEnds(r.out)) << format << ": " << r.out;
        EXPECT_TRUE(onlyLineEnds(r.err)) << format << ": " << r.err;
    }
    r = dealer({"own-status", "--format", "table"});
    // Each control byte shows as "\x" and two upper-case hex digits, the carriage return as \x0D,
    // while the printable "[2J" stays as it is.
    EXPECT_NE(r.out.find("evil\\x1B[2J\\x07\\x0DConnecting to the Server...OK"), std::string::npos)
        << r.out;
    r = dealer({"own-status", "--format", "json"});
    // JSON keeps the login exactly, and the last record is this login.
    EXPECT_EQ(nlohmann::json::parse(r.out).back()["userName"], login);  // data stays exact

    // The info holds an escape sequence, then a newline followed by a forged S/N line.
    BackgroundProcess box(TARN_BOX_SIM_PATH,
                          {"--serial", "0A.1234:5678-9ABC:DEF0", "--info",
                           "TARN \x1B]0;owned\x07"
                           "Firmware\nTARN Box S/N: FF.0000:0000-0000:0000"},
                          (data_ / "boxsim.log").string());
    const std::string device = box.ReadLine(5000);
    ASSERT_FALSE(device.empty());
    r = dealer({"--box-port", device, "read-box"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The newline shows as \x0A, so the forged S/N stays inside the firmware line and only the
    // real S/N gets a line of its own.
    EXPECT_EQ(r.out,
              "Open serial port...OK\nConnecting to the TARN Box...OK\nFirmware Version: "
              "\\x1B]0;owned\\x07Firmware\\x0ATARN Box S/N: FF.0000:0000-0000:0000\n\n"
              "TARN Box S/N: 0A.1234:5678-9ABC:DEF0\n");
}

// A dealer with no sub-accounts yet: an empty list, no damage reported.
TEST_F(ReduzerDealer, AnEmptyOwnDatabaseIsNoDamage) {
    // fresh was given credits but has created no sub-accounts.
    const std::map<std::string, std::string> fresh{{"REDUZER_LOGIN", "fresh"},
                                                   {"REDUZER_PASSWORD", "fresh-pw"}};
    ProcessResult r = dealer({"own-status"}, fresh);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The table has only its header line, and standard error stays empty.
    EXPECT_EQ(r.out,
              "Connecting to the Server...OK\nReceiving information from the Server...OK\n"
              "Position  User Name  Credits Total  Credits Used  Credits Left  Permisions\n");
    EXPECT_EQ(r.err, "");
    r = dealer({"own-status", "--format", "json"}, fresh);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // JSON gives an empty array.
    EXPECT_EQ(r.out, "[]\n");
}

// Ctrl+C while a command waits for the server stops it as Stop does, and the program exits
// with 130 like any program a SIGINT ended.
TEST_F(ReduzerDealer, SigintDuringACommandStopsItAndExitsWith130) {
    // A loopback listener that accepts the connection but never sends anything.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    // Port 0 in the zeroed address lets the kernel pick a free port, read back by getsockname.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string server = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    BackgroundProcess program(REDUZER_DEALER_PATH,
                              {"--server", server, "--data-dir", data_.path().string(), "credits"},
                              (data_ / "stderr.txt").string(),
                              {{"REDUZER_LOGIN", "dealer"}, {"REDUZER_PASSWORD", "secret"}});
    pollfd ready{listener, POLLIN, 0};
    // Waits up to 20 s for the program to connect.
    ASSERT_EQ(::poll(&ready, 1, 20'000), 1);
    const int connection = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(connection, 0);  // the client now waits for the server's challenge
    ::kill(program.pid(), SIGINT);
    // A SIGINT while the client waits ends the program with 130.
    EXPECT_EQ(program.Wait(), 130);
    // The interrupted step ends in ERROR, followed by the connect error line.
    EXPECT_EQ(program.ReadLine(1000), "Connecting to the Server...ERROR");
    EXPECT_EQ(program.ReadLine(1000), "ERROR: Failed to Connect to the Server.");
    // Standard error holds only the stop message.
    EXPECT_EQ(ReadFile(data_ / "stderr.txt"), "Stopped by User.\n");
    ::close(connection);
    ::close(listener);
}

TEST_F(ReduzerDealer, HelpSaysWhereANegativeNumberGoes) {
    ProcessResult r = RunProgram(REDUZER_DEALER_PATH, {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("A negative number goes after --, as in: recharge LOGIN -- -5\n"),
              std::string::npos)
        << r.out;
    // After "--", "-5" is taken as the credit count, not as an option; the server then refuses the
    // unknown sub-account, so the exit is 1, not the usage error's 2.
    r = dealer({"recharge", "no-such-sub-account", "--", "-5"});
    EXPECT_EQ(r.exitCode, 1) << r.err;  // parsed, sent, and refused by the server
    EXPECT_EQ(
        r.out.rfind("Connecting to the Server...OK\nRecharging Specified Account...ERROR\n", 0), 0u)
        << r.out;
}

TEST_F(ReduzerDealer, UsageErrorsExitWithTwo) {
    // recharge without CREDITS is a usage error: exit 2 and the usage line on standard error.
    const ProcessResult r = dealer({"recharge", "only-a-login"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("usage: recharge LOGIN CREDITS"), std::string::npos);
}

}  // namespace
}  // namespace reduzer::test
