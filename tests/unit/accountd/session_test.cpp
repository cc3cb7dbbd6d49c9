// The session without sockets: a client built from the core's wire pieces feeds it bytes in
// any chunking and reads its answers.
#include "session.h"

#include <gtest/gtest.h>

#include "core/protocol.h"
#include "core/record_cipher.h"
#include "core/records.h"
#include "support/temp_dir.h"
#include "support/test_keys.h"

namespace reduzer::accountd {
namespace {

using test::TempDir;
using test::TestServerKeys;

// Drives a Session directly through its parser. The client's cipher state and decrypted answers
// live in the fixture alongside it.
class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override { Reset("db"); }

    // Tears the session down before the handler, and the handler before the storage, in reverse
    // order of building.
    void Reset(const std::string& db) {
        session_.reset();
        handler_.reset();
        storage_ = std::make_unique<Storage>((dir_.path() / db).string());
        // A fresh client stream; frames and answers stay plain until KeyStream sets secured_.
        rc4_ = Rc4Stream();
        secured_ = false;
        events_.clear();
        answers_.clear();
        // The 42 credits are what the credits request in the full exchange expects back.
        ASSERT_EQ(storage_->AddDealer("dealer", HashPasswordDigest(PasswordDigest("pw"), 100), 42,
                                      PermBoth, ""),
                  Outcome::Ok);
        handler_ = std::make_unique<RequestHandler>(*storage_, 100);
        session_ = std::make_unique<Session>(TestServerKeys(), *handler_, SessionLimits{});
        // The client's view of the server keys, taken from the same test keys the session uses.
        pub_.ServerAuthRSA = TestServerKeys().serverAuth.PublicKey();
        pub_.KeyTransportRSA = TestServerKeys().keyTransport.PublicKey();
    }

    // Client side: one RC4 state used in exchange order.
    Bytes Frame(std::uint32_t code, const std::uint8_t* payload, std::size_t n) {
        // A frame is a 4-byte little-endian code followed by the payload. Once secured, the whole
        // frame is enciphered, advancing the one stream that Open also uses.
        Bytes frame(4);
        PutLe32(frame.data(), code);
        frame.insert(frame.end(), payload, payload + n);
        if (secured_) {
            rc4_.CryptWithRC4(frame.data(), static_cast<std::int32_t>(frame.size()));
        }
        return frame;
    }
    // The record is encrypted with the connection key first, so key_ must already hold the key
    // sent in the CmdConnectionKey step.
    Bytes Record(std::uint32_t code, Block128 record) {
        RecordEncrypt(key_.key, record.data(), record.size());
        return Frame(code, record.data(), record.size());
    }
    // Deciphers with the same stream as Frame. Answers must be opened in exchange order, or every
    // later byte is out of step.
    void Open(Bytes answer) {
        if (secured_) {
            rc4_.CryptWithRC4(answer.data(), static_cast<std::int32_t>(answer.size()));
        }
        answers_.push_back(answer);
    }

    // Feeds bytes in chunks of the given size and collects every answer.
    bool Feed(const Bytes& bytes, std::size_t chunk) {
        // The last chunk is shorter: 10 bytes in chunks of 3 arrive as 3, 3, 3 and 1.
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            const std::size_t n = std::min(chunk, bytes.size() - at);
            // A refused append, such as on a closed session, ends the feed with false.
            if (!session_->parser().Append(bytes.data() + at, n)) {
                return false;
            }
            // Takes every event the bytes so far complete, so one chunk may produce several
            // answers.
            while (auto event = session_->Step()) {
                // A streamed answer is drained before the next step, as the server does.
                Bytes more;
                while (event->more && event->more->Next(more)) {
                    event->answer.insert(event->answer.end(), more.begin(), more.end());
                }
                event->more.reset();
                const bool close = event->close;
                events_.push_back(std::move(*event));
                // An event that closes the session stops feeding, and the rest of the bytes are
                // never appended.
                if (close) {
                    return false;
                }
            }
        }
        return true;
    }

    // Sent before the stream is keyed, so the challenge frame goes out plain.
    Bytes HandshakeBytes(Block128& challenge) {
        challenge = MakeChallenge();
        return Frame(CmdServerChallenge, challenge.data(), challenge.size());
    }
    // The 32-byte RC4 key comes from the challenge and the server's authentication key. Every
    // frame and answer after this is enciphered.
    void KeyStream(const Block128& challenge) {
        const auto key = StreamKeyFromChallenge(pub_.ServerAuthRSA, challenge);
        rc4_.PrepareRC4State(key.data(), 32);
        secured_ = true;
    }

    TempDir dir_;
    std::unique_ptr<Storage> storage_;
    std::unique_ptr<RequestHandler> handler_;
    std::unique_ptr<Session> session_;
    ServerPublicKeys pub_;
    Rc4Stream rc4_;
    bool secured_ = false;
    ConnectionKeyBlock key_{};
    std::vector<SessionEvent> events_;
    std::vector<Bytes> answers_;
};

TEST_F(SessionTest, FullExchangeInAnyChunkingGivesTheSameAnswers) {
    for (const std::size_t chunk : {1u, 3u, 64u, 4096u}) {
        // Each chunk size gets its own database file, so adding the same dealer again cannot
        // clash.
        Reset("db" + std::to_string(chunk));
        Block128 challenge;
        ASSERT_TRUE(Feed(HandshakeBytes(challenge), chunk));
        ASSERT_EQ(events_.size(), 1u);
        Block128 answer;
        // The first 128 bytes of the handshake answer must prove the server holds the
        // authentication key for this challenge.
        std::copy_n(events_[0].answer.begin(), 128, answer.begin());
        ASSERT_TRUE(ChallengeAnswerMatches(pub_.ServerAuthRSA, challenge, answer));
        KeyStream(challenge);

        const auto check = CheckFramePayload();
        ASSERT_TRUE(Feed(Frame(CmdCipherCheck, check.data(), check.size()), chunk));
        Open(events_.back().answer);
        EXPECT_EQ(answers_.back(), Bytes{StatusOk});

        // The block is sealed with the key-transport public key. key_.key is the key Record later
        // uses for the login.
        key_ = MakeConnectionKeyBlock(pub_.KeyTransportRSA);
        Block128 sealed = key_.block;
        CryptBlockWithPublicKey(pub_.KeyTransportRSA, sealed.data(), sealed.data());
        ASSERT_TRUE(Feed(Frame(CmdConnectionKey, sealed.data(), sealed.size()), chunk));
        Open(events_.back().answer);
        EXPECT_EQ(answers_.back(), Bytes{StatusOk});

        ASSERT_TRUE(Feed(Record(CmdLogin, MakeLoginBlock("dealer", "pw")), chunk));
        Open(events_.back().answer);
        EXPECT_EQ(answers_.back(), Bytes{StatusOk});
        EXPECT_TRUE(session_->loggedIn());

        ASSERT_TRUE(Feed(Frame(CmdCreditsCount, nullptr, 0), chunk));
        Open(events_.back().answer);
        // The credits answer is a status byte followed by a signed little-endian 32-bit count.
        ASSERT_EQ(answers_.back().size(), 5u);
        EXPECT_EQ(answers_.back()[0], StatusOk);
        EXPECT_EQ(GetLe32Signed(answers_.back().data() + 1), 42) << chunk;
    }
}

// A client may send its next frame before the answer arrives, as long as it enciphers in
// exchange order (the answer's keystream comes between the two frames).
TEST_F(SessionTest, NextFrameArrivingWithTheCurrentOneWaitsForTheAnswersKeystream) {
    Block128 challenge;
    ASSERT_TRUE(Feed(HandshakeBytes(challenge), 4096));
    KeyStream(challenge);
    const auto check = CheckFramePayload();
    Bytes stream = Frame(CmdCipherCheck, check.data(), check.size());
    std::uint8_t skipped = 0;
    // Without this step the key frame would be enciphered with the keystream bytes that belong to
    // the check answer.
    rc4_.CryptWithRC4(&skipped, 1);  // the check frame's status byte, read later
    key_ = MakeConnectionKeyBlock(pub_.KeyTransportRSA);
    Block128 sealed = key_.block;
    CryptBlockWithPublicKey(pub_.KeyTransportRSA, sealed.data(), sealed.data());
    const Bytes keyFrame = Frame(CmdConnectionKey, sealed.data(), sealed.size());
    stream.insert(stream.end(), keyFrame.begin(), keyFrame.end());
    // One chunk holds both frames, so the session sees the second before it has answered the
    // first.
    ASSERT_TRUE(Feed(stream, stream.size()));
    // The three events are the challenge, the cipher check and the connection key, in that order.
    ASSERT_EQ(events_.size(), 3u);
    EXPECT_EQ(events_[1].result, "StatusOk");
    EXPECT_EQ(events_[2].request, "CmdConnectionKey");
    EXPECT_EQ(events_[2].result, "StatusOk");
}

// A cipher check before the challenge closes the session with an empty answer, and Feed returns
// false.
TEST_F(SessionTest, OnlyTheChallengeIsAcceptedFirst) {
    const auto check = CheckFramePayload();
    EXPECT_FALSE(Feed(Frame(CmdCipherCheck, check.data(), check.size()), 4096));
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_TRUE(events_[0].answer.empty());
    EXPECT_FALSE(session_->Step());  // closed for good
}

TEST_F(SessionTest, LoginNamesTheDealerOnlyWhenThePasswordFits) {
    Block128 challenge;
    ASSERT_TRUE(Feed(HandshakeBytes(challenge), 4096));
    KeyStream(challenge);
    const auto check = CheckFramePayload();
    ASSERT_TRUE(Feed(Frame(CmdCipherCheck, check.data(), check.size()), 4096));
    Open(events_.back().answer);
    key_ = MakeConnectionKeyBlock(pub_.KeyTransportRSA);
    Block128 sealed = key_.block;
    CryptBlockWithPublicKey(pub_.KeyTransportRSA, sealed.data(), sealed.data());
    ASSERT_TRUE(Feed(Frame(CmdConnectionKey, sealed.data(), sealed.size()), 4096));
    Open(events_.back().answer);

    // The password differs only in case, and it is refused.
    ASSERT_TRUE(Feed(Record(CmdLogin, MakeLoginBlock("dealer", "PW")), 4096));
    Open(events_.back().answer);
    EXPECT_EQ(answers_.back(), Bytes{StatusAccessDenied});
    EXPECT_FALSE(session_->loggedIn());
    // A refused login leaves no dealer name on the session.
    EXPECT_EQ(session_->login(), "");
    // Not logged in: a request ends the session.
    EXPECT_FALSE(Feed(Frame(CmdCreditsCount, nullptr, 0), 4096));
    // The close event carries its reason as the result text.
    EXPECT_EQ(events_.back().result, "closed: not logged in");
}

}  // namespace
}  // namespace reduzer::accountd
