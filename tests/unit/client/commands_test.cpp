// The dealer commands against a scripted server peer: every memo line of every path, and the
// files they write.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "commands/commands.h"
#include "core/own_info.h"
#include "core/protocol.h"
#include "core/record_cipher.h"
#include "platform/posix/tcp_client_socket.h"
#include "support/command_fixture.h"
#include "support/peer_script.h"
#include "support/test_keys.h"

namespace reduzer::test {
namespace {

using Lines = std::vector<std::string>;

// A command that must end before connecting would, on this port, add a "Connecting to the
// Server...ERROR" line. The memo checks therefore also prove that no connection was tried.
std::uint16_t NoServerPort() {
    return 1;
}  // nothing listens on port 1 here

// Credits stay text so the credit-field tests can pass malformed values through the same dialog.
NewAccountInput NewAccount(std::string credits = "25") {
    return NewAccountInput{"newuser", "pw123", std::move(credits), Permissions::Both};
}

// Serves a create: balance, the create answer, then the balance again (unless closeAfter).
void ServeCreate(PeerChannel& peer, std::uint8_t status, bool closeAfterCreate = false) {
    // If the opening balance query is not served, the rest of the script is skipped.
    if (!ServeCredits(peer, 100)) {
        return;
    }
    std::uint32_t code = 0;
    Block128 record{};
    // Inside this helper, a failed ASSERT ends only the script, not the test.
    ASSERT_TRUE(peer.ReadRecordFrame(code, record));
    EXPECT_EQ(code, CmdCreateAccount);
    peer.SendStatus(status);
    // The second balance is served only after a successful create. With closeAfterCreate the
    // connection closes instead, so the client's follow-up query fails after the account already
    // exists.
    if (status == StatusOk && !closeAfterCreate) {
        ServeCredits(peer, 75);
    }
}

TEST(CreateAccountCommand, SucceedsAndRecordsTheAccount) {
    ScriptedServer server([](PeerChannel& peer) { ServeCreate(peer, StatusOk); });
    CommandFixture f(server.port(), TestKeys().publicKeys);
    f.dialogs.newAccount = NewAccount();
    EXPECT_TRUE(RunCommand(kCreateAccount, f.ctx));
    EXPECT_EQ(f.ui.memo,
              (Lines{"Connecting to the Server...OK", "Creating Specified Account...OK"}));
    EXPECT_EQ(f.ui.status, "");
    EXPECT_EQ(f.accounts(), "Login: newuser\t\t\tPassword: pw123\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(f.files.accountsPath.c_str(), &st), 0);
    // The accounts file holds passwords in plain text, so it must be readable and writable only by
    // its owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string log = f.log();
    // The log records the create with the password masked, plus the balance before (100) and after
    // (75).
    EXPECT_NE(log.find("] Created New Account: Login - [newuser], Password - [********], "
                       "Credits: 25\r\n"),
              std::string::npos);
    EXPECT_EQ(log.find("pw123"), std::string::npos);  // the password stays out of the log
    EXPECT_NE(log.find("] Credits count: 100\r\n"), std::string::npos);
    EXPECT_NE(log.find("] Credits count: 75\r\n"), std::string::npos);
}

TEST(CreateAccountCommand, TwoAccountsGiveTwoLinesInOrder) {
    TempDir shared;
    for (const char* login : {"first", "second"}) {
        ScriptedServer server([](PeerChannel& peer) { ServeCreate(peer, StatusOk); });
        CommandFixture f(server.port(), TestKeys().publicKeys);
        // Both runs write one shared accounts file, which checks that a second create appends
        // rather than overwrites.
        f.files.accountsPath = shared / "Accounts.txt";
        f.dialogs.newAccount = NewAccountInput{login, "pw", "1", Permissions::ResellOnly};
        EXPECT_TRUE(RunCommand(kCreateAccount, f.ctx));
    }
    EXPECT_EQ(ReadFile(shared / "Accounts.txt"),
              "Login: first\t\t\tPassword: pw\r\nLogin: second\t\t\tPassword: pw\r\n");
}

TEST(CreateAccountCommand, KeepsThePasswordWhenTheBalanceQueryAfterItFails) {
    ScriptedServer server([](PeerChannel& peer) { ServeCreate(peer, StatusOk, true); });
    CommandFixture f(server.port(), TestKeys().publicKeys);
    f.dialogs.newAccount = NewAccount();
    // The account exists on the server even though the command fails afterwards, so its login and
    // password must still reach the accounts file.
    EXPECT_FALSE(RunCommand(kCreateAccount, f.ctx));
    EXPECT_EQ(f.ui.memo,
              (Lines{"Connecting to the Server...OK", "Creating Specified Account...ERROR",
                     "ERROR: Failed to communicate with the Server."}));
    EXPECT_EQ(f.accounts(), "Login: newuser\t\t\tPassword: pw123\r\n");
}

TEST(CreateAccountCommand, RefusedCreationRecordsNothing) {
    ScriptedServer server([](PeerChannel& peer) { ServeCreate(peer, StatusLoginExists); });
    CommandFixture f(server.port(), TestKeys().publicKeys);
    f.dialogs.newAccount = NewAccount();
    EXPECT_FALSE(RunCommand(kCreateAccount, f.ctx));
    EXPECT_EQ(f.ui.memo,
              (Lines{"Connecting to the Server...OK", "Creating Specified Account...ERROR",
                     "ERROR: Current Login is already registered."}));
    // A refused create must not even create the accounts file.
    EXPECT_FALSE(std::filesystem::exists(f.files.accountsPath));
}

TEST(CreateAccountCommand, AnUnwritableAccountsFileIsReported) {
    ScriptedServer server([](PeerChannel& peer) { ServeCreate(peer, StatusOk); });
    CommandFixture f(server.port(), TestKeys().publicKeys);
    // The parent folder does not exist, so writing the accounts file fails after the server has
    // already created the account.
    f.files.accountsPath = f.dir / "missing-folder" / "Accounts.txt";
    f.dialogs.newAccount = NewAccount();
    f.ui.status = "Stopped by User.";  // from an earlier command
    try {
        RunCommand(kCreateAccount, f.ctx);
        ADD_FAILURE() << "the file error must end the command with an error";
    } catch (const std::runtime_error& e) {
        // The account exists and the log masks its password: the error shows it in full.
        const std::string what = e.what();
        EXPECT_NE(what.find("missing-folder/Accounts.txt: No such file or directory"),
                  std::string::npos)
            << what;
        EXPECT_NE(what.find("\r\nLogin: newuser\r\nPassword: pw123\r\n"), std::string::npos)
            << what;
    }
    // The memo shows the server step as OK because it succeeded. The failure is carried only by
    // the exception, the status left from the earlier command is cleared, and no stop is left
    // pending.
    EXPECT_EQ(f.ui.memo,
              (Lines{"Connecting to the Server...OK", "Creating Specified Account...OK"}));
    EXPECT_EQ(f.ui.status, "");
    EXPECT_FALSE(f.stop);
}

class CreditsField : public ::testing::TestWithParam<const char*> {};

// Both commands check the credits text before connecting. The memo holds exactly one line after
// each run, so each command starts from an empty memo and never reaches a connect.
TEST_P(CreditsField, BadTextEndsTheCommandBeforeConnecting) {
    CommandFixture f(NoServerPort(), TestKeys().publicKeys);
    f.dialogs.newAccount = NewAccount(GetParam());
    f.dialogs.recharge = RechargeInput{"sub", GetParam()};
    for (int command : {kCreateAccount, kRechargeAccount}) {
        EXPECT_FALSE(RunCommand(command, f.ctx));
        EXPECT_EQ(f.ui.memo, (Lines{"ERROR: Invalid Decimal number in the Credits field."}));
    }
}

// These values are rejected: a trailing space, empty text, a fraction, and 2147483648, which is
// one more than the largest 32-bit signed value.
INSTANTIATE_TEST_SUITE_P(Texts, CreditsField, ::testing::Values("25 ", "", "2.5", "2147483648"));

TEST(ServerCommands, ConnectFailureIsReported) {
    CommandFixture f(NoServerPort(), TestKeys().publicKeys);
    f.dialogs.newAccount = NewAccount();
    EXPECT_FALSE(RunCommand(kCreateAccount, f.ctx));
    EXPECT_EQ(f.ui.memo, (Lines{"Connecting to the Server...ERROR",
                                "ERROR: Failed to Connect to the Server."}));
}

TEST(ServerCommands, ARefusedLoginShowsTheServersMessage) {
    HandshakeOptions options;
    options.loginStatus = StatusAccessDenied;
    // No script runs after the handshake. The refused login fails the connect step itself, and the
    // server's reason is shown.
    ScriptedServer server(nullptr, options);
    CommandFixture f(server.port(), TestKeys().publicKeys);
    EXPECT_FALSE(RunCommand(kOwnAccountStatus, f.ctx));
    EXPECT_EQ(f.ui.memo, (Lines{"Connecting to the Server...ERROR",
                                "ERROR: Access Denied - Login or Password is incorrect."}));
}

TEST(ServerCommands, CancelledDialogsSendNothing) {
    CommandFixture f(NoServerPort(), TestKeys().publicKeys);
    f.ui.memo = {"from the last command"};
    // The fixture's dialogs give no input here, so each command ends successfully. It still clears
    // the memo and status left by the previous command, and never reaches the unreachable port.
    for (int command : {kCreateAccount, kRechargeAccount, kExtendSupport, kAddCreditsToBox}) {
        EXPECT_TRUE(RunCommand(command, f.ctx));
        EXPECT_TRUE(f.ui.memo.empty());
        EXPECT_EQ(f.ui.status, "");
    }
}

TEST(ServerCommands, StopDuringAnOperationIsReportedAsAUserStop) {
    // The peer reads but never answers, so only a stop can end the operation step.
    ScriptedServer server([](PeerChannel& peer) { peer.IgnoreUntilClosed(); });
    CommandFixture f(server.port(), TestKeys().publicKeys);
    f.dialogs.recharge = RechargeInput{"sub", "$19"};
    // Stop once the operation step is waiting for the server.
    f.loop.AddTimer(20, [&] {
        // Two memo lines mean the connect step is done and the operation step is waiting, so the
        // stop lands mid-operation rather than during connect.
        if (f.ui.memo.size() >= 2) {
            f.stop = true;
        }
    });
    EXPECT_FALSE(RunCommand(kRechargeAccount, f.ctx));
    EXPECT_EQ(f.ui.memo,
              (Lines{"Connecting to the Server...OK", "Recharging Specified Account...ERROR",
                     "ERROR: Failed to communicate with the Server."}));
    // The user stop appears as the status, while the memo shows the plain communication error. The
    // stop flag is reset so it does not carry over to the next command.
    EXPECT_EQ(f.ui.status, "Stopped by User.");
    EXPECT_FALSE(f.stop);
}

// Text the code page lacks is refused before anything connects: turned into "?", it would be
// another login or password.
struct TypedTextCase {
    const char* name;
    int command;
    NewAccountInput input;  // login and password; recharge takes the login
    DealerCredentials dealer;
    std::string line;
};

void PrintTo(const TypedTextCase& c, std::ostream* os) {
    *os << c.name;
}

class TypedText : public ::testing::TestWithParam<TypedTextCase> {};

TEST_P(TypedText, IsRefusedBeforeConnecting) {
    // The expected messages name WINDOWS-1252, which holds only when no other code page is
    // configured.
    if (std::getenv("REDUZER_CODEPAGE")) {
        GTEST_SKIP() << "another code page is configured";
    }
    const TypedTextCase& c = GetParam();
    // The script fails the test if any connection gets as far as being served.
    ScriptedServer server([](PeerChannel&) { ADD_FAILURE() << "nothing may be sent"; });
    CommandFixture f(server.port(), TestKeys().publicKeys);
    f.dialogs.newAccount = c.input;
    f.dialogs.recharge = RechargeInput{c.input.login, c.input.credits};
    f.credentials = c.dealer;
    EXPECT_FALSE(RunCommand(c.command, f.ctx));
    EXPECT_EQ(f.ui.memo, (Lines{c.line}));
    EXPECT_FALSE(std::filesystem::exists(f.files.accountsPath));
}

const DealerCredentials kDealer{"dealer", "secret"};
const std::string kNotInCodePage =
    " holds a character that the WINDOWS-1252 code page does not have: ";

// Each message quotes only the first character the code page lacks, not the whole field. Lengths
// are counted in code-page bytes: a new login may have at most 63 and the dealer password at most
// 128, so 64 and 129 are refused. The dealer password is checked even for the status command,
// before any connect.
INSTANTIATE_TEST_SUITE_P(
    Fields, TypedText,
    ::testing::Values(
        TypedTextCase{"NewLogin", kCreateAccount,
                      NewAccountInput{"\xD0\x9F\xD1\x80", "pw", "5", Permissions::Both}, kDealer,
                      "ERROR: The Login" + kNotInCodePage +
                          "\"\xD0\x9F\". Use only characters of that code page."},
        TypedTextCase{"NewPassword", kCreateAccount,
                      NewAccountInput{"shop", "\xE4\xB8\xAD\xE6\x96\x87", "5", Permissions::Both},
                      kDealer,
                      "ERROR: The Password" + kNotInCodePage +
                          "\"\xE4\xB8\xAD\". Use only characters of that code page."},
        TypedTextCase{"NewLoginTooLong", kCreateAccount,
                      NewAccountInput{std::string(64, 'a'), "pw", "5", Permissions::Both}, kDealer,
                      "ERROR: The Login is 64 bytes long in the WINDOWS-1252 code page; it can "
                      "have at most 63."},
        TypedTextCase{"RechargeLogin", kRechargeAccount,
                      NewAccountInput{"\xE6\x97\xA5", "", "5", Permissions::Both}, kDealer,
                      "ERROR: The Login" + kNotInCodePage +
                          "\"\xE6\x97\xA5\". Use only characters of that code page."},
        TypedTextCase{"DealerPassword", kOwnAccountStatus, NewAccountInput{},
                      DealerCredentials{"dealer", std::string(129, 'p')},
                      "ERROR: The Password is 129 bytes long in the WINDOWS-1252 code page; it "
                      "can have at most 128."}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A host name lookup that does not come back: Stop ends the wait at once.
TEST(ServerCommands, StopDuringTheHostNameLookupEndsItAtOnce) {
    // The fake resolver blocks on this future until the test releases it, standing in for a lookup
    // that never returns. Capturing the shared future by value keeps its state alive for the
    // resolver thread.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    CommandFixture f(NoServerPort(), TestKeys().publicKeys);
    f.ctx.makeSocket = [&] {
        return std::make_unique<PosixTcpClientSocket>(
            f.loop,
            [released](const std::string&, const std::string&, const addrinfo&, addrinfo**) {
                released.wait();
                return EAI_AGAIN;
            });
    };
    f.dialogs.recharge = RechargeInput{"sub", "5"};
    // The stop comes 50 ms into the blocked lookup.
    f.loop.AddTimer(50, [&] { f.stop = true; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunCommand(kRechargeAccount, f.ctx));
    // The command must return well within two seconds while the lookup is still blocked.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The blocked lookup is let go only now; it then returns EAI_AGAIN.
    release->set_value();
    EXPECT_EQ(f.ui.memo, (Lines{"Connecting to the Server...ERROR",
                                "ERROR: Failed to Connect to the Server."}));
    EXPECT_EQ(f.ui.status, "Stopped by User.");
}

TEST(RechargeCommand, SucceedsAndLogsTheParsedCredits) {
    RechargeRequest seen;
    ScriptedServer server([&](PeerChannel& peer) {
        ServeCredits(peer, 100);
        std::uint32_t code = 0;
        Block128 record{};
        ASSERT_TRUE(peer.ReadRecordFrame(code, record));
        seen = ParseRechargeRecord(record);
        peer.SendStatus(StatusOk);
        ServeCredits(peer, 75);
    });
    CommandFixture f(server.port(), TestKeys().publicKeys);
    f.ui.status = "Stopped by User.";  // left over from an earlier stopped command
    // "$19" is read as hexadecimal 19, which is 25 credits, both in the record sent and in the log
    // line.
    f.dialogs.recharge = RechargeInput{"sub", "$19"};
    EXPECT_TRUE(RunCommand(kRechargeAccount, f.ctx));
    EXPECT_EQ(f.ui.memo,
              (Lines{"Connecting to the Server...OK", "Recharging Specified Account...OK"}));
    EXPECT_EQ(f.ui.status, "");
    // seen is written on the server thread, so the test joins that thread before reading it.
    server.Join();
    EXPECT_EQ(seen.login, "sub");
    EXPECT_EQ(seen.credits, 25);
    EXPECT_NE(f.log().find("] Recharged Account: [sub] with 25 credit(s)\r\n"), std::string::npos);
}

TEST(ExtendSupportCommand, ShowsTheStepAroundTheSerialLines) {
    ScriptedServer server([](PeerChannel& peer) {
        ServeCredits(peer, 50);
        ServeCost(peer, {5, 50, 0});
        std::uint32_t code = 0;
        Block128 record{};
        ASSERT_TRUE(peer.ReadRecordFrame(code, record));
        peer.SendStatus(StatusNotRegistered);
    });
    CommandFixture f(server.port(), TestKeys().publicKeys);
    // The serial is shown in the warning as "FF.0000:0000-0000:0000".
    f.dialogs.extendSupport = ExtendSupportInput{{BoxSerial{0xFF}}};
    // A serial that is not registered gives only a warning after a blank line. The step is OK and
    // the command succeeds.
    EXPECT_TRUE(RunCommand(kExtendSupport, f.ctx));
    EXPECT_EQ(f.ui.memo,
              (Lines{"Connecting to the Server...OK", "Extending Subscriptions...OK", "",
                     "WARNING: Serial [FF.0000:0000-0000:0000] is not Registered. Cannot Extend "
                     "Subscription."}));
}

TEST(AddCreditsCommand, SendsTheBitPatternOfNegativeCredits) {
    std::uint32_t seen = 0;
    ScriptedServer server([&](PeerChannel& peer) {
        ServeCredits(peer, 50);
        std::uint32_t code = 0;
        Block128 record{};
        ASSERT_TRUE(peer.ReadRecordFrame(code, record));
        seen = ParseAddCreditsRecord(record).credits;
        peer.SendStatus(StatusNoCredits);
    });
    CommandFixture f(server.port(), TestKeys().publicKeys);
    // -5 is sent as its two's complement bit pattern, 2^32 - 5 = 0xFFFFFFFB.
    f.dialogs.addCredits = AddCreditsInput{BoxSerial{0xFF}, -5};
    // Too few credits fails the step, and the error follows a blank line.
    EXPECT_FALSE(RunCommand(kAddCreditsToBox, f.ctx));
    EXPECT_EQ(f.ui.memo,
              (Lines{"Connecting to the Server...OK", "Adding credits to the REDUZER S/N...ERROR",
                     "", "ERROR: Not Enough credits."}));
    server.Join();
    EXPECT_EQ(seen, 0xFFFFFFFBu);
}

// Serves an own-information download of the given (clear) block.
ScriptedServer::Script ServeBlock(Bytes block) {
    // The block moves into the script, so it lives as long as the server needs it.
    return [block = std::move(block)](PeerChannel& peer) { ServeOwnInformation(peer, block); };
}

TEST(OwnAccountStatusCommand, ShowsTheRowsInServerOrder) {
    OwnInfoBlockWriter writer;
    writer.Add(1, 10, 3, "alice");
    writer.Add(3, 5, 7, "bob");
    // A record with an empty login is still a row. Rows keep server order, and positions count
    // from 1, so this one is 3.
    writer.Add(0, 0, 0, "");
    ScriptedServer server(ServeBlock(writer.Finish()));
    CommandFixture f(server.port(), TestKeys().publicKeys);
    EXPECT_TRUE(RunCommand(kOwnAccountStatus, f.ctx));
    EXPECT_EQ(f.ui.memo, (Lines{"Connecting to the Server...OK",
                                "Receiving information from the Server...OK"}));
    ASSERT_EQ(f.dialogs.ownAccountsShown, 1);
    ASSERT_EQ(f.dialogs.shownRows.size(), 3u);
    EXPECT_EQ(f.dialogs.shownRows[0].UserName, "alice");
    EXPECT_EQ(f.dialogs.shownRows[0].Permisions, "SELL");
    // Credits left keeps its sign in the shown rows: bob has 5 - 7 = -2.
    EXPECT_EQ(f.dialogs.shownRows[1].CreditsLeft, -2);
    EXPECT_EQ(f.dialogs.shownRows[2].Position, 3u);
    EXPECT_EQ(f.own.ReceivedRecordsCount, 3);
}

TEST(OwnAccountStatusCommand, ADamagedBlockShowsWhatFitsAndSaysSo) {
    OwnInfoBlockWriter writer;
    writer.Add(1, 10, 3, "alice");
    writer.Add(2, 5, 7, "bob");
    Bytes block = writer.Finish();
    // Cutting 3 bytes leaves the second record short. The download step still reads OK, but the
    // command fails and shows only the one record that fits.
    block.resize(block.size() - 3);  // the second record no longer fits
    ScriptedServer server(ServeBlock(block));
    CommandFixture f(server.port(), TestKeys().publicKeys);
    EXPECT_FALSE(RunCommand(kOwnAccountStatus, f.ctx));
    EXPECT_EQ(f.ui.memo,
              (Lines{"Connecting to the Server...OK", "Receiving information from the Server...OK",
                     "ERROR: The account information is damaged: only 1 of 2 account "
                     "records could be read."}));
    ASSERT_EQ(f.dialogs.shownRows.size(), 1u);
    EXPECT_EQ(f.dialogs.shownRows[0].UserName, "alice");
}

// A dealer who has sold nothing may get a block of length 0: an empty list, no damage.
TEST(OwnAccountStatusCommand, AnEmptyBlockIsAnEmptyDatabase) {
    ScriptedServer server(ServeBlock({}));
    CommandFixture f(server.port(), TestKeys().publicKeys);
    // Rows from the earlier download must not survive an empty block.
    f.own.OwnDataBaseItems.resize(2);  // from an earlier download
    EXPECT_TRUE(RunCommand(kOwnAccountStatus, f.ctx));
    EXPECT_EQ(f.ui.memo, (Lines{"Connecting to the Server...OK",
                                "Receiving information from the Server...OK"}));
    EXPECT_EQ(f.dialogs.ownAccountsShown, 1);
    EXPECT_TRUE(f.dialogs.shownRows.empty());
    EXPECT_EQ(f.own.ReceivedRecordsCount, 0);
    EXPECT_FALSE(f.own.report.malformed);
}

TEST(OwnAccountStatusCommand, ARefusedDownloadKeepsThePreviousBlock) {
    ScriptedServer server([](PeerChannel& peer) {
        ExpectFrame(peer, CmdDownloadOwnInfo);
        peer.SendStatus(StatusNoPermission);
    });
    CommandFixture f(server.port(), TestKeys().publicKeys);
    // A refused download must leave the previously received block as it was and show no dialog.
    f.own.ReceivedDataBase = {0, 0, 0, 0};
    EXPECT_FALSE(RunCommand(kOwnAccountStatus, f.ctx));
    EXPECT_EQ(f.ui.memo, (Lines{"Connecting to the Server...OK",
                                "Receiving information from the Server...ERROR",
                                "ERROR: Your account has no permissions for this operation."}));
    EXPECT_EQ(f.dialogs.ownAccountsShown, 0);
    EXPECT_EQ(f.own.ReceivedDataBase, (Bytes{0, 0, 0, 0}));
}

}  // namespace
}  // namespace reduzer::test
