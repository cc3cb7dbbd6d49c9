// Bad input from the network closes only the connection that sent it.
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/bytes.h"
#include "core/protocol.h"
#include "support/accountd_fixture.h"
#include "support/test_keys.h"

namespace reduzer::test {
namespace {

using namespace accountd;
using namespace std::chrono_literals;

// All three timeouts are 500 ms, so silent or half-finished clients are closed well within the
// 5000 that ClosedByServer waits.
class AccountdRobustness : public ServerFixture {
  protected:
    void SetUp() override {
        ServerFixture::SetUp();
        AddDealer(*storage_, "root", "root-pw", 100);
        config_.idleTimeout = 500ms;
        config_.handshakeTimeout = 500ms;
        config_.sessionIdleTimeout = 500ms;
        StartServer();
    }

    // A second dealer, logged in before the bad client starts, must still be served after.
    void ExpectOthersServed(RawClient& bystander) {
        std::int32_t credits = 0;
        EXPECT_EQ(bystander.CreditsCount(credits), StatusOk);
        // The balance must still be 100, so the bad client moved no credits even where it logged
        // in as root.
        EXPECT_EQ(credits, 100);
        // A new login must also succeed, which shows the server still accepts connections.
        auto fresh = LoggedIn("root", "root-pw");
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->CreditsCount(credits), StatusOk);
    }
};

// Builds the code as four little-endian bytes followed by payload bytes of fill. For example,
// Frame(7, 2, 0xAA) gives 07 00 00 00 AA AA. Sent through SendRaw, it goes out unciphered.
Bytes Frame(std::uint32_t code, std::size_t payload, std::uint8_t fill = 0) {
    Bytes frame(4 + payload, fill);
    PutLe32(frame.data(), code);
    return frame;
}

struct BadInput {
    const char* name;
    std::function<void(RawClient&)> act;  // leaves the connection for the server to close
};

void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.name;
}

const BadInput kBadInputs[] = {
    {"UnknownCodeFirst",
     [](RawClient& c) {
         const Bytes f = Frame(0x12345678, 0);
         c.SendRaw(f.data(), f.size());
     }},
    {"CheckFrameBeforeChallenge",
     [](RawClient& c) {
         // A check frame arrives before any challenge has been sent.
         const Bytes f = Frame(CmdCipherCheck, kCheckPayloadSize, 0xFC);
         c.SendRaw(f.data(), f.size());
     }},
    {"ChallengeAboveTheModulus",
     [](RawClient& c) {
         // The challenge is every byte 0xFF.
         const Bytes f = Frame(CmdServerChallenge, kChallengeSize, 0xFF);
         c.SendRaw(f.data(), f.size());
     }},
    {"WrongCheckFrame",
     [](RawClient& c) {
         // A correct challenge, then a check frame sent in clear: it deciphers to garbage.
         const Block128 challenge = MakeChallenge();
         Bytes f = Frame(CmdServerChallenge, 0);
         f.insert(f.end(), challenge.begin(), challenge.end());
         c.SendRaw(f.data(), f.size());
         Block128 answer;
         // The server's answer has to be read before the check frame is sent.
         ASSERT_TRUE(c.Receive(answer.data(), answer.size()));
         const Bytes check = Frame(CmdCipherCheck, kCheckPayloadSize, 0xFE);
         c.SendRaw(check.data(), check.size());
     }},
    {"ConnectionKeyOfRandomBytes",
     [](RawClient& c) {
         ASSERT_TRUE(c.Handshake(TestKeys().publicKeys));  // leaves a good key behind
         Block128 junk = MakeChallenge();
         // The random bytes are sent through Send, ciphered like a well-formed frame.
         EXPECT_TRUE(c.Send(CmdConnectionKey, junk.data(), junk.size()));
     }},
    {"RequestBeforeLogin",
     [](RawClient& c) {
         ASSERT_TRUE(c.Handshake(TestKeys().publicKeys));
         EXPECT_TRUE(c.Send(CmdCreditsCount, nullptr, 0));
     }},
    {"UnknownCodeAfterLogin",
     [](RawClient& c) {
         ASSERT_TRUE(c.Open(TestKeys().publicKeys, "root", "root-pw"));
         EXPECT_TRUE(c.Send(0x1FE473BA, nullptr, 0));
     }},
    {"HandshakeFrameAfterLogin",
     [](RawClient& c) {
         ASSERT_TRUE(c.Open(TestKeys().publicKeys, "root", "root-pw"));
         const auto check = CheckFramePayload();
         EXPECT_TRUE(c.Send(CmdCipherCheck, check.data(), check.size()));
     }},
    {"ShortFrameThenSilence",
     [](RawClient& c) {
         // A partial frame followed by nothing more: only a timeout can end this connection.
         const Bytes f = Frame(CmdServerChallenge, 40);
         c.SendRaw(f.data(), f.size());
     }},
    {"HalfACodeThenSilence",
     [](RawClient& c) {
         // Two bytes of a four-byte code.
         const std::uint8_t half[2] = {0xC9, 0x73};
         c.SendRaw(half, sizeof half);
     }},
    {"SilenceAfterLogin",
     [](RawClient& c) { ASSERT_TRUE(c.Open(TestKeys().publicKeys, "root", "root-pw")); }},
    {"SilenceFromTheStart", [](RawClient&) {}},
    {"GarbageFlood",
     [](RawClient& c) {
         Bytes junk(1 << 20);
         for (std::size_t i = 0; i < junk.size(); ++i) {
             // Keeps the low byte of i * 131 + 7. For example, i = 1 gives 138, and i = 2 gives
             // 269 - 256 = 13.
             junk[i] = static_cast<std::uint8_t>(i * 131 + 7);
         }
         c.SendRaw(junk.data(), junk.size());  // may fail once the server has closed
     }},
};

class AccountdBadInput : public AccountdRobustness,
                         public ::testing::WithParamInterface<BadInput> {};

TEST_P(AccountdBadInput, ClosesOnlyThatConnection) {
    // Another dealer keeps asking for its balance the whole time.
    auto bystander = LoggedIn("root", "root-pw");
    ASSERT_TRUE(bystander);
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    // The bystander keeps asking for its balance. Any non-Ok answer or changed balance counts as a
    // failure and ends the thread.
    std::thread busy([&] {
        std::int32_t credits = 0;
        while (!done) {
            if (bystander->CreditsCount(credits) != StatusOk || credits != 100) {
                ++failures;
                return;
            }
        }
    });
    auto bad = Connect();
    GetParam().act(*bad);
    EXPECT_TRUE(bad->ClosedByServer(5000));
    // done is set only after the bad connection has closed, so the bystander was checked for the
    // whole time.
    done = true;
    busy.join();
    EXPECT_EQ(failures.load(), 0);
    ExpectOthersServed(*bystander);
}

INSTANTIATE_TEST_SUITE_P(All, AccountdBadInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(AccountdRobustness, WrongCheckFrameIsAnsweredWithSyncFailedBeforeTheClose) {
    auto client = Connect();
    const Block128 challenge = MakeChallenge();
    ASSERT_TRUE(client->Send(CmdServerChallenge, challenge.data(), challenge.size()));
    Block128 answer;
    ASSERT_TRUE(client->Receive(answer.data(), answer.size()));
    // The server's answer is checked against the challenge with the public key before the stream
    // is keyed.
    ASSERT_TRUE(ChallengeAnswerMatches(TestKeys().publicKeys.ServerAuthRSA, challenge, answer));
    // Key the stream as the client must, but send a check frame with one byte wrong.
    Rc4Stream rc4;
    const auto key = StreamKeyFromChallenge(TestKeys().publicKeys.ServerAuthRSA, challenge);
    rc4.PrepareRC4State(key.data(), 32);
    Bytes frame = Frame(CmdCipherCheck, 0);
    const auto check = CheckFramePayload();
    frame.insert(frame.end(), check.begin(), check.end());
    // Replaces the last payload byte, so only that one byte of the check is wrong.
    frame.back() = 0xFD;
    // The code and payload are ciphered together in one call, so the keystream advances over every
    // byte in wire order.
    rc4.CryptWithRC4(frame.data(), static_cast<std::int32_t>(frame.size()));
    ASSERT_TRUE(client->SendRaw(frame.data(), frame.size()));
    std::uint8_t status = 0;
    ASSERT_TRUE(client->Receive(&status, 1));
    // The same stream object deciphers the status, continuing right after the bytes it sent.
    rc4.CryptWithRC4(&status, 1);
    EXPECT_EQ(status, StatusSyncFailed);
    EXPECT_TRUE(client->ClosedByServer(5000));
}

TEST_F(AccountdRobustness, BadConnectionKeyIsAnsweredWithSyncFailed) {
    auto client = Connect();
    const Block128 challenge = MakeChallenge();
    ASSERT_TRUE(client->Send(CmdServerChallenge, challenge.data(), challenge.size()));
    Block128 answer;
    ASSERT_TRUE(client->Receive(answer.data(), answer.size()));
    Rc4Stream rc4;
    const auto key = StreamKeyFromChallenge(TestKeys().publicKeys.ServerAuthRSA, challenge);
    rc4.PrepareRC4State(key.data(), 32);
    // send and status share one keystream, so their calls must follow the exact order of bytes on
    // the wire.
    const auto send = [&](std::uint32_t code, const std::uint8_t* payload, std::size_t n) {
        Bytes frame = Frame(code, 0);
        frame.insert(frame.end(), payload, payload + n);
        rc4.CryptWithRC4(frame.data(), static_cast<std::int32_t>(frame.size()));
        ASSERT_TRUE(client->SendRaw(frame.data(), frame.size()));
    };
    const auto status = [&] {
        std::uint8_t s = 0;
        EXPECT_TRUE(client->Receive(&s, 1));
        rc4.CryptWithRC4(&s, 1);
        return s;
    };
    const auto check = CheckFramePayload();
    send(CmdCipherCheck, check.data(), check.size());
    // The check passes first, so the later StatusSyncFailed comes from the key block alone.
    ASSERT_EQ(status(), StatusOk);
    // A block whose fixed bytes are wrong: 0xFF at 127 instead of 0.
    ConnectionKeyBlock block = MakeConnectionKeyBlock(TestKeys().publicKeys.KeyTransportRSA);
    block.block[95] = 1;
    // The altered block is enciphered in place with the key-transport public key before sending.
    CryptBlockWithPublicKey(TestKeys().publicKeys.KeyTransportRSA, block.block.data(),
                            block.block.data());
    send(CmdConnectionKey, block.block.data(), block.block.size());
    EXPECT_EQ(status(), StatusSyncFailed);
    EXPECT_TRUE(client->ClosedByServer(5000));
}

TEST_F(AccountdRobustness, ClientThatFloodsRequestsAndNeverReadsIsClosed) {
    auto bystander = LoggedIn("root", "root-pw");
    ASSERT_TRUE(bystander);
    auto flooder = RawClient::Connect(port(), 10'000, 4096);  // fills up soon
    ASSERT_TRUE(flooder && flooder->Open(TestKeys().publicKeys, "root", "root-pw"));
    // Valid balance requests, sent as fast as the server takes them, answers never read (the
    // keystream stays in step): once the answers fill the socket buffers the server stops
    // making progress with this client and the idle timeout ends it.
    std::atomic<bool> sending{true};
    std::atomic<long> sent{0};
    std::thread flood([&] {
        while (flooder->Send(CmdCreditsCount, nullptr, 0)) {
            // Advances the keystream past the five-byte answer without reading it, so later frames
            // stay ciphered in step.
            flooder->SkipAnswer(5);
            ++sent;
        }
        sending = false;
    });
    std::int32_t credits = 0;
    while (sending) {
        // ASSERT ends the test on the first failed answer while the flood runs.
        ASSERT_EQ(bystander->CreditsCount(credits), StatusOk);
    }
    flood.join();
    // More than 1000 requests sent shows the server did serve the flooder for a while before it
    // stalled.
    EXPECT_GT(sent.load(), 1000);
    EXPECT_TRUE(flooder->ClosedByServer(5000));
    ExpectOthersServed(*bystander);
}

TEST_F(AccountdRobustness, ConnectionsAboveTheCapAreClosedAtOnce) {
    // Restarts the server with a cap of two connections.
    StopServer();
    config_.maxConnections = 2;
    StartServer();
    auto first = LoggedIn("root", "root-pw");
    auto second = LoggedIn("root", "root-pw");
    ASSERT_TRUE(first && second);
    // The third connection is closed without any handshake.
    auto third = Connect();
    EXPECT_TRUE(third->ClosedByServer(5000));
    first.reset();
    // The first one's slot frees once the server has seen it go.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each try uses a new connection. A handshake can fail until the server has seen the first
        // client go, so it retries until one succeeds or the ten seconds run out.
        auto again = Connect();
        if (again->Handshake(TestKeys().publicKeys)) {
            SUCCEED();
            return;
        }
    }
    ADD_FAILURE() << "no slot came free";
}

}  // namespace
}  // namespace reduzer::test
