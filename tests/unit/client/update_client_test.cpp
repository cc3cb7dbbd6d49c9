// TUpdateClient against a scripted loopback peer: the byte-level behaviour of the channel,
// the handshake outcomes and the request/answer shapes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

#include "client/update_client.h"
#include "core/log_writer.h"
#include "core/protocol.h"
#include "core/record_cipher.h"
#include "core/records.h"
#include "platform/posix/tcp_client_socket.h"
#include "support/chopping_socket.h"
#include "support/peer_script.h"
#include "support/pending_socket.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"
#include "support/test_keys.h"

namespace reduzer::test {
namespace {

using Clock = std::chrono::steady_clock;

// Binds port 0 on loopback so the kernel picks a free port, reads the port back with getsockname,
// then closes the socket so nothing listens there.
std::uint16_t UnusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);  // nobody listens there now
    return ntohs(addr.sin_port);
}

// Each client built here shares the fixture's event loop for its socket and timers, watches the
// stop flag, and logs to a file in the temporary directory.
class UpdateClientTest : public ::testing::Test {
  protected:
    std::unique_ptr<TUpdateClient> makeClient(std::uint16_t port) {
        return std::make_unique<TUpdateClient>(std::make_unique<PosixTcpClientSocket>(loop), loop,
                                               TestKeys().publicKeys,
                                               ServerEndpoint{"127.0.0.1", port}, &log);
    }
    // Connects and logs in with fixed credentials. A failed login is recorded by EXPECT_TRUE, and
    // the client is still returned.
    std::unique_ptr<TUpdateClient> loggedIn(ScriptedServer& server) {
        auto client = makeClient(server.port());
        EXPECT_TRUE(client->ConnectToServer(stop, "dealer", "secret"));
        return client;
    }

    // Sets the stop flag after ms of pumping and notes when.
    void stopAfter(int ms) {
        // The timer sets the flag once and records the moment, so tests can measure how long a
        // call takes to return after the stop.
        loop.AddTimer(ms, [this] {
            if (!stop) {
                stop = true;
                stoppedAt = Clock::now();
            }
        });
    }

    PosixEventLoop loop;
    StopFlag stop{false};
    Clock::time_point stoppedAt;
    TempDir dir;
    // Declared after dir, so dir is already constructed when its path is used here.
    LogWriter log{dir / "log.txt"};
};

TEST_F(UpdateClientTest, LogsInWithTheLoginAndThePasswordDigest) {
    // Passes no script, so the test checks only the handshake.
    ScriptedServer server(nullptr);
    auto client = makeClient(server.port());
    ASSERT_TRUE(client->ConnectToServer(stop, "dealer", "secret"));
    EXPECT_TRUE(client->channelSecured());
    EXPECT_TRUE(client->ownErrorMessage().empty());
    server.Join();
    EXPECT_EQ(server.loginSeen, "dealer");
    // The server must see the login as given and PasswordDigest of the password, not the password
    // itself.
    EXPECT_EQ(server.digestSeen, PasswordDigest("secret"));
}

struct RefusalCase {
    const char* name;
    // Passed to the scripted server to change its side of the handshake.
    HandshakeOptions options;
    // The exact text ownErrorMessage must hold after the refusal.
    const char* message;
};

class HandshakeRefusal : public UpdateClientTest,
                         public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HandshakeRefusal, FailsWithTheServersMessage) {
    ScriptedServer server(nullptr, GetParam().options);
    auto client = makeClient(server.port());
    EXPECT_FALSE(client->ConnectToServer(stop, "dealer", "secret"));
    EXPECT_EQ(client->ownErrorMessage(), GetParam().message);
}

// Each case changes one part of the scripted handshake. A status with no sentence of its own is
// shown as its hex value, as "ERROR: 0x07" shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandshakeRefusal,
    ::testing::Values(
        RefusalCase{"login",
                    {false, 0x21, 0x21, 0x2B},
                    "ERROR: Access Denied - Login or Password is incorrect."},
        RefusalCase{"check", {false, 0x2C, 0x21, 0x21}, "ERROR: Synchronizing Security Failed."},
        RefusalCase{"key", {false, 0x21, 0x07, 0x21}, "ERROR: 0x07"},
        RefusalCase{"fake_server", {true, 0x21, 0x21, 0x21}, "ERROR: 0x2A"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// corruptChallengeAnswer makes the server answer the client's challenge wrongly, and the client
// must give up before sending any encrypted frame.
TEST_F(UpdateClientTest, AServerThatFailsItsProofGetsNoEncryptedFrame) {
    HandshakeOptions options;
    options.corruptChallengeAnswer = true;
    ScriptedServer server(nullptr, options);
    {
        auto client = makeClient(server.port());
        EXPECT_FALSE(client->ConnectToServer(stop, "dealer", "secret"));
        EXPECT_FALSE(client->channelSecured());
    }
    server.Join();
    EXPECT_EQ(server.framesAfterChallenge, 0);
}

TEST_F(UpdateClientTest, ConnectFailsWithoutMessageWhenNobodyListens) {
    auto client = makeClient(UnusedPort());
    EXPECT_FALSE(client->ConnectToServer(stop, "dealer", "secret"));
    // A refused connection carries no message from the server, so ownErrorMessage stays empty.
    EXPECT_TRUE(client->ownErrorMessage().empty());
}

TEST_F(UpdateClientTest, StopWhileTheConnectionIsPendingEndsAtOnce) {
    // PendingSocket stands for a connection that never completes, so only the stop flag set at 30
    // ms can end ConnectToServer, within 50 ms of that moment.
    TUpdateClient client(std::make_unique<PendingSocket>(), loop, TestKeys().publicKeys,
                         {"127.0.0.1", 1}, &log);
    stopAfter(30);
    EXPECT_FALSE(client.ConnectToServer(stop, "dealer", "secret"));
    EXPECT_LT(Clock::now() - stoppedAt, std::chrono::milliseconds(50));
    EXPECT_TRUE(client.ownErrorMessage().empty());
}

TEST_F(UpdateClientTest, TwoAnswersInOneReadServeTwoWaits) {
    // A negative count shows that the credits value is read as a signed number all the way into
    // the log.
    ScriptedServer server([](PeerChannel& peer) { ServeCredits(peer, -5); });
    auto client = loggedIn(server);
    std::int32_t credits = 0;
    ASSERT_TRUE(client->GetDealerCreditsCount(stop, credits, true));
    EXPECT_EQ(credits, -5);
    // The search starts at the closing bracket, so whatever prefix the log writer puts before it
    // does not matter.
    EXPECT_NE(ReadFile(log.path()).find("] Credits count: -5\r\n"), std::string::npos);
}

TEST_F(UpdateClientTest, AWaitConsumesExactlyWhatItAsksFor) {
    ScriptedServer server([](PeerChannel& peer) {
        ExpectFrame(peer, CmdCreditsCount);
        // Byte i holds i, so each byte shows its offset: the first wait expects 0 to 127 and the
        // second 128 to 199.
        Bytes bytes(200);
        for (int i = 0; i < 200; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i);
        }
        peer.Send(bytes);
        peer.ClientClosed(5000);
    });
    auto client = loggedIn(server);
    ASSERT_TRUE(client->PostDataToServer(CmdCreditsCount, nullptr, 0));
    const auto until = Clock::now() + std::chrono::seconds(5);
    // Pumps until all 200 bytes are queued, with a 5 s cap, so both waits below are served from
    // the queue alone.
    while (client->queuedBytes() < 200 && Clock::now() < until) {
        loop.Pump(10);
    }
    ASSERT_EQ(client->queuedBytes(), 200);

    std::uint8_t first[128];
    // Takes 128 of the 200 queued bytes and leaves 200 − 128 = 72.
    ASSERT_TRUE(client->WaitForDataFromServer(stop, first, 128, 1000));
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[127], 127);
    EXPECT_EQ(client->queuedBytes(), 72);

    std::uint8_t rest[72];
    const auto start = Clock::now();
    ASSERT_TRUE(client->WaitForDataFromServer(stop, rest, 72, 1000));
    // All 72 bytes are already queued, so this wait must return without pumping.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5));  // no pump needed
    EXPECT_EQ(rest[0], 128);
    EXPECT_EQ(rest[71], 199);
}

TEST_F(UpdateClientTest, AWaitFailsAtOnceWhenTheServerCloses) {
    // After reading the frame, the script ends and the connection closes. The wait must see the
    // close and fail without a message, not run out its timeout.
    ScriptedServer server([](PeerChannel& peer) { ExpectFrame(peer, CmdCreditsCount); });
    auto client = loggedIn(server);
    std::int32_t credits = 0;
    const auto start = Clock::now();
    EXPECT_FALSE(client->GetDealerCreditsCount(stop, credits, true));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(client->ownErrorMessage().empty());
}

TEST_F(UpdateClientTest, StopEndsAWaitWithinOneSlice) {
    // The server keeps the connection open and silent, so only the stop flag set at 50 ms can end
    // the wait, and it must do so within 30 ms.
    ScriptedServer server([](PeerChannel& peer) { peer.IgnoreUntilClosed(); });
    auto client = loggedIn(server);
    stopAfter(50);
    std::int32_t credits = 0;
    EXPECT_FALSE(client->GetDealerCreditsCount(stop, credits, true));
    EXPECT_LT(Clock::now() - stoppedAt, std::chrono::milliseconds(30));
    EXPECT_TRUE(client->ownErrorMessage().empty());
}

TEST_F(UpdateClientTest, SilenceLastsAtLeastTheNominalTimeout) {
    ScriptedServer server([](PeerChannel& peer) { peer.IgnoreUntilClosed(); });
    auto client = loggedIn(server);
    std::uint8_t byte = 0;
    const auto start = Clock::now();
    // With no data, a 60 ms timeout must not end before 60 ms have passed.
    EXPECT_FALSE(client->WaitForDataFromServer(stop, &byte, 1, 60));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));
}

TEST_F(UpdateClientTest, AWaitForMoreThanTheQueueHoldsFailsAtOnce) {
    ScriptedServer server([](PeerChannel& peer) { peer.IgnoreUntilClosed(); });
    auto client = loggedIn(server);
    std::uint8_t byte = 0;
    const auto start = Clock::now();
    // kReceiveBufferSize + 1 bytes can never be queued, so the wait must fail at once instead of
    // running out kServerWaitTimeoutMs.
    EXPECT_FALSE(client->WaitForDataFromServer(
        stop, &byte, static_cast<std::int32_t>(kReceiveBufferSize) + 1, kServerWaitTimeoutMs));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(UpdateClientTest, StatusBytesBecomeTheirMessages) {
    // Statuses without a sentence of their own print as hex; known ones map to fixed sentences.
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0x07, "ERROR: 0x07"},
        {0xFE, "ERROR: 0xFE"},
        {StatusLoginExists, "ERROR: Current Login is already registered."},
        {StatusNoCredits, "ERROR: Not Enough credits."},
        {StatusNoPermission, "ERROR: Your account has no permissions for this operation."},
    };
    for (const auto& [status, message] : cases) {
        // status = status copies the structured binding into the lambda, because structured
        // bindings cannot be captured directly before C++20.
        ScriptedServer server([status = status](PeerChannel& peer) {
            std::uint32_t code = 0;
            Block128 record{};
            peer.ReadRecordFrame(code, record);
            peer.SendStatus(status);
        });
        // A fresh server and client for each case, so each status answers exactly one
        // CreateNewAccount record.
        auto client = loggedIn(server);
        EXPECT_FALSE(client->CreateNewAccount(stop, "new", "pw", 5, 3));
        EXPECT_EQ(client->ownErrorMessage(), message);
    }
}

TEST_F(UpdateClientTest, AccountRecordsReachTheServerIntact) {
    CreateAccountRequest create;
    RechargeRequest recharge;
    // Runs on the server side and fills create and recharge, which are read only after
    // server.Join().
    ScriptedServer server([&](PeerChannel& peer) {
        std::uint32_t code = 0;
        Block128 record{};
        ASSERT_TRUE(peer.ReadRecordFrame(code, record));
        EXPECT_EQ(code, CmdCreateAccount);
        create = ParseCreateAccountRecord(record);
        peer.SendStatus(StatusOk);
        ASSERT_TRUE(peer.ReadRecordFrame(code, record));
        EXPECT_EQ(code, CmdRechargeAccount);
        recharge = ParseRechargeRecord(record);
        peer.SendStatus(StatusOk);
    });
    auto client = loggedIn(server);
    // 0x103 sets a bit above the low byte, which the attributes check below must find cut away.
    EXPECT_TRUE(client->CreateNewAccount(stop, "newlogin", "pw", 25, 0x103));
    EXPECT_TRUE(client->RechargeAccount(stop, "sub", -5));
    server.Join();
    EXPECT_EQ(create.login, "newlogin");
    EXPECT_EQ(create.credits, 25);
    EXPECT_EQ(create.attributes, 3);  // upper bits of the permission value are dropped
    EXPECT_EQ(create.digest, PasswordDigest("pw"));
    EXPECT_EQ(recharge.login, "sub");
    EXPECT_EQ(recharge.credits, -5);
    // The recharge record carries 3 in this field, with no argument to RechargeAccount behind it.
    EXPECT_EQ(recharge.constant, 3);
}

class OwnInformationLength : public UpdateClientTest, public ::testing::WithParamInterface<int> {};

TEST_P(OwnInformationLength, ArrivesDecrypted) {
    // The lengths run from an empty block to 70000 bytes.
    const int length = GetParam();
    Bytes block(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        block[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    ScriptedServer server([&](PeerChannel& peer) { ServeOwnInformation(peer, block); });
    auto client = loggedIn(server);
    // Starts with stale content, so the comparison shows the download replaces the vector rather
    // than appending to it.
    Bytes downloaded{1, 2, 3};
    ASSERT_TRUE(client->DownloadOwnInformation(stop, downloaded));
    EXPECT_EQ(downloaded, block);
}

INSTANTIATE_TEST_SUITE_P(Lengths, OwnInformationLength, ::testing::Values(0, 5, 13, 128, 70000));

TEST_F(UpdateClientTest, ANegativeOwnInformationLengthFails) {
    ScriptedServer server([](PeerChannel& peer) {
        ExpectFrame(peer, CmdDownloadOwnInfo);
        // The length field 0xFFFFFFFF, read as a signed 32-bit value, is −1. The call must reject
        // it within a second instead of waiting for bytes.
        peer.Send(Bytes{StatusOk, 0xFF, 0xFF, 0xFF, 0xFF});
        peer.ClientClosed(10000);
    });
    auto client = loggedIn(server);
    Bytes downloaded;
    const auto start = Clock::now();
    EXPECT_FALSE(client->DownloadOwnInformation(stop, downloaded));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

// The block arrives in reads of scripted sizes and is decrypted as it comes in; whatever the
// split, the result is the block the server encrypted.
class StreamedOwnInformation : public UpdateClientTest,
                               public ::testing::WithParamInterface<std::size_t> {};

TEST_P(StreamedOwnInformation, ArrivesDecryptedWhateverTheReadSizes) {
    const std::size_t length = GetParam();
    Bytes block(length);
    for (std::size_t i = 0; i < length; ++i) {
        // i >> 9 adds one every 512 bytes, so bytes 512 apart differ, and a piece decrypted at the
        // wrong offset breaks the comparison.
        block[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
    }
    // The splits cover tiny reads, a mix that includes a 4096-byte read, a first read one short of
    // kOwnInfoReadChunk, and one a little past it.
    const std::vector<std::vector<std::size_t>> splits = {
        {1, 2, 3}, {7, 9, 4096, 1}, {kOwnInfoReadChunk - 1}, {kOwnInfoReadChunk + 3, 5}};
    for (const auto& pieces : splits) {
        // The first two splits begin with reads under 8 bytes, and those are skipped for blocks
        // longer than three chunks.
        if (pieces[0] < 8 && length > 3 * kOwnInfoReadChunk) {
            continue;  // a million one-byte reads of 12 MiB add nothing to the small lengths
        }
        ScriptedServer server([&](PeerChannel& peer) { ServeOwnInformation(peer, block); });
        // ChoppingSocket wraps the real socket and hands incoming data to the client in the
        // scripted read sizes.
        TUpdateClient client(
            std::make_unique<ChoppingSocket>(std::make_unique<PosixTcpClientSocket>(loop), pieces),
            loop, TestKeys().publicKeys, ServerEndpoint{"127.0.0.1", server.port()}, &log);
        ASSERT_TRUE(client.ConnectToServer(stop, "dealer", "secret"));
        Bytes downloaded{9, 9};
        ASSERT_TRUE(client.DownloadOwnInformation(stop, downloaded)) << "first read " << pieces[0];
        EXPECT_TRUE(downloaded == block) << "first read " << pieces[0];
        // Nothing may be left queued after the block.
        EXPECT_EQ(client.queuedBytes(), 0);
    }
}

// The lengths cluster around 8 bytes and around kOwnInfoReadChunk, and include the full queue
// size.
INSTANTIATE_TEST_SUITE_P(Lengths, StreamedOwnInformation,
                         ::testing::Values(0u, 1u, 7u, 8u, 9u, kOwnInfoReadChunk - 1,
                                           kOwnInfoReadChunk, kOwnInfoReadChunk + 1,
                                           kReceiveBufferSize));

// The server sends the status, a length of 1000 and the first 500 bytes of the block, then
// closes or goes quiet.
void ServeHalfABlock(PeerChannel& peer, bool thenClose) {
    ExpectFrame(peer, CmdDownloadOwnInfo);
    // Five header bytes come first: the status, then the length 1000 written by PutLe32. They are
    // followed by 500 filler bytes.
    Bytes answer(5 + 500, 0x33);
    answer[0] = StatusOk;
    PutLe32(answer.data() + 1, 1000);
    peer.Send(answer);
    if (thenClose) {
        peer.Close();
    } else {
        peer.IgnoreUntilClosed();
    }
}

// The close arrives 500 bytes short of the promised 1000, and the download must fail within 2 s
// with no message.
TEST_F(UpdateClientTest, ABlockCutShortByACloseFailsAtOnce) {
    ScriptedServer server([](PeerChannel& peer) { ServeHalfABlock(peer, true); });
    auto client = loggedIn(server);
    Bytes downloaded;
    const auto start = Clock::now();
    EXPECT_FALSE(client->DownloadOwnInformation(stop, downloaded));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(client->ownErrorMessage().empty());
}

// The server goes quiet after 500 of the 1000 bytes, so only the stop flag can end the download.
TEST_F(UpdateClientTest, StopEndsTheWaitForTheRestOfABlock) {
    ScriptedServer server([](PeerChannel& peer) { ServeHalfABlock(peer, false); });
    auto client = loggedIn(server);
    stopAfter(50);
    Bytes downloaded;
    EXPECT_FALSE(client->DownloadOwnInformation(stop, downloaded));
    EXPECT_LT(Clock::now() - stoppedAt, std::chrono::milliseconds(30));
    EXPECT_TRUE(client->ownErrorMessage().empty());
}

TEST_F(UpdateClientTest, AnOwnInformationLengthBeyondTheQueueFailsAtOnce) {
    ScriptedServer server([](PeerChannel& peer) {
        ExpectFrame(peer, CmdDownloadOwnInfo);
        Bytes answer(5, StatusOk);
        // A length one past kReceiveBufferSize can never fit the queue, so the call must fail
        // within a second.
        PutLe32(answer.data() + 1, static_cast<std::uint32_t>(kReceiveBufferSize) + 1);
        peer.Send(answer);
        peer.IgnoreUntilClosed();
    });
    auto client = loggedIn(server);
    Bytes downloaded;
    const auto start = Clock::now();
    EXPECT_FALSE(client->DownloadOwnInformation(stop, downloaded));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

// Serials differ only in their last byte, which prints as the final digits, as in
// [01.0000:0000-0000:0001].
BoxSerial Serial(std::uint8_t last) {
    return BoxSerial{0x01, 0, 0, 0, 0, 0, 0, 0, last};
}

// StatusOk earns a credits answer and a memo line. StatusNotRegistered only adds a warning and the
// run goes on. StatusNotExpired ends the run with an error, so the fourth serial is never sent.
TEST_F(UpdateClientTest, ExtensionRunStopsAtTheFirstRefusal) {
    const BoxSerial serials[] = {Serial(1), Serial(2), Serial(3), Serial(4)};
    int extensionsSeen = 0;
    ScriptedServer server([&](PeerChannel& peer) {
        ServeCredits(peer, 60);
        ServeCost(peer, {5, 100, 40});
        const std::uint8_t answers[] = {StatusOk, StatusNotRegistered, StatusNotExpired};
        for (std::uint8_t status : answers) {
            std::uint32_t code = 0;
            Block128 record{};
            ASSERT_TRUE(peer.ReadRecordFrame(code, record));
            EXPECT_EQ(code, CmdExtendSupport);
            EXPECT_EQ(ParseExtendSupportRecord(record), serials[extensionsSeen]);
            ++extensionsSeen;
            peer.SendStatus(status);
            if (status == StatusOk) {
                ServeCredits(peer, 55);
            }
        }
        // If the client does anything other than close within 10 s, the count reaches 4 and the
        // final check fails.
        if (!peer.ClientClosed(10000)) {
            ++extensionsSeen;  // the fourth serial must not be sent
        }
    });
    RecordingUi ui;
    std::vector<std::uint8_t> list;
    for (const auto& s : serials) {
        list.insert(list.end(), s.begin(), s.end());
    }
    {
        auto client = loggedIn(server);
        EXPECT_FALSE(client->ExtendSupportTermForAGivenBoxSN(stop, ui, list.data(), 4));
        EXPECT_EQ(client->ownErrorMessage(),
                  "ERROR: Serial is not Expired. Cannot Extend Subscription.");
    }
    server.Join();
    EXPECT_EQ(extensionsSeen, 3);
    ASSERT_EQ(ui.confirmations.size(), 1u);
    // The total is 4 serials × 5 credits = 20.
    EXPECT_EQ(ui.confirmations[0],
              "You have 60 credits left.\r\nCost per one S/N is 5 credits.\r\n"
              "Extending all S/Ns in the List will cost 20 credits.\r\n\r\nContinue?");
    // The memo opens with an empty line. The refusal that ends the run goes to ownErrorMessage,
    // not to the memo.
    EXPECT_EQ(ui.memo, (std::vector<std::string>{
                           "",
                           "5 credits are transfered to the REDUZER S/N = "
                           "[01.0000:0000-0000:0001] account.",
                           "WARNING: Serial [01.0000:0000-0000:0002] is not Registered. Cannot "
                           "Extend Subscription.",
                       }));
    const std::string logText = ReadFile(log.path());
    EXPECT_NE(logText.find("] 5 credits are transfered to the REDUZER S/N = "
                           "[01.0000:0000-0000:0001] account.\r\n"),
              std::string::npos);
}

TEST_F(UpdateClientTest, DecliningTheCostSendsNothingAndSucceeds) {
    bool extensionSent = false;
    ScriptedServer server([&](PeerChannel& peer) {
        ServeCredits(peer, 10);
        ServeCost(peer, {5, 10, 12});
        extensionSent = !peer.ClientClosed(10000);
    });
    RecordingUi ui;
    // Declines the only confirmation, so nothing is sent and the call still returns true.
    ui.answers = {false};
    const BoxSerial serial = Serial(9);
    {
        auto client = loggedIn(server);
        EXPECT_TRUE(client->ExtendSupportTermForAGivenBoxSN(stop, ui, serial.data(), 1));
    }
    server.Join();
    EXPECT_FALSE(extensionSent);
    EXPECT_TRUE(ui.memo.empty());
    ASSERT_EQ(ui.confirmations.size(), 1u);
    EXPECT_EQ(ui.confirmations[0],
              "You have 4294967294 credits left.\r\nCost per one S/N is 5 credits.\r\n\r\n"
              "Continue?");
}

TEST_F(UpdateClientTest, AddCreditsPrintsLargeAmountsUnsigned) {
    ScriptedServer server([](PeerChannel& peer) {
        ServeCredits(peer, 10);
        std::uint32_t code = 0;
        Block128 record{};
        ASSERT_TRUE(peer.ReadRecordFrame(code, record));
        // 0x80000000 sets the top bit, and the memo must print 2147483648 rather than a negative
        // number.
        EXPECT_EQ(ParseAddCreditsRecord(record).credits, 0x80000000u);
        peer.SendStatus(StatusOk);
        ServeCredits(peer, 10);
    });
    RecordingUi ui;
    auto client = loggedIn(server);
    EXPECT_TRUE(client->AddCreditsForAGivenBoxAccount(stop, ui, Serial(7), 0x80000000u));
    EXPECT_EQ(ui.memo,
              (std::vector<std::string>{"",
                                        "2147483648 credits are transfered to the REDUZER S/N = "
                                        "[01.0000:0000-0000:0007] account."}));
}

// StatusNotRegistered for an added credit gives a memo warning, and the call still succeeds.
TEST_F(UpdateClientTest, AddCreditsToAnUnknownSerialWarnsAndSucceeds) {
    ScriptedServer server([](PeerChannel& peer) {
        ServeCredits(peer, 10);
        std::uint32_t code = 0;
        Block128 record{};
        ASSERT_TRUE(peer.ReadRecordFrame(code, record));
        peer.SendStatus(StatusNotRegistered);
    });
    RecordingUi ui;
    auto client = loggedIn(server);
    EXPECT_TRUE(client->AddCreditsForAGivenBoxAccount(stop, ui, Serial(7), 5));
    EXPECT_EQ(
        ui.memo,
        (std::vector<std::string>{
            "", "WARNING: Serial [01.0000:0000-0000:0007] is not Registered. Cannot transfer."}));
}

}  // namespace
}  // namespace reduzer::test
