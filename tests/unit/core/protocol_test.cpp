// Request codes, status texts, the 128-byte records and the handshake pieces.
#include <gtest/gtest.h>

#include "support/test_keys.h"

#include <algorithm>
#include <string>

#include "core/bytes.h"
#include "core/handshake.h"
#include "core/protocol.h"
#include "core/records.h"
#include "core/rsa_block.h"
#include "core/sha1.h"

namespace reduzer {
namespace {

// Listed codes map to fixed sentences. Any other code falls back to "0x" and two uppercase hex
// digits, including 0x2A, which lies between listed codes.
TEST(Protocol, StatusTexts) {
    struct Case {
        std::uint8_t status;
        const char* text;
    };
    const Case cases[] = {
        {0x29, "Current Login is already registered."},
        {0x2B, "Access Denied - Login or Password is incorrect."},
        {0x2C, "Synchronizing Security Failed."},
        {0x2D, "Not Enough credits."},
        {0x2E, "Specified Login is not one of Your Clients."},
        {0x2F, "Current S/N is already registered."},
        {0x33, "Your account has no permissions for this operation."},
        {0x35, "Serial is not Expired. Cannot Extend Subscription."},
        {0x2A, "0x2A"},
        {0x07, "0x07"},
        {0xFE, "0xFE"},
        {0x00, "0x00"},
        {0x21, "0x21"},
        {0x27, "0x27"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetServerErrorText(c.status), c.text) << int{c.status};
    }
}

// CmdCipherCheck's 269 bytes are the 13 plus 256 filler bytes that CheckFramePayload builds.
// Record requests carry one 128-byte block, the queries carry nothing, and an unknown code gives
// -1, which RequestName shows as "unknown".
TEST(Protocol, PayloadLengths) {
    EXPECT_EQ(RequestPayloadLength(CmdCipherCheck), 269);
    EXPECT_EQ(RequestPayloadLength(CmdServerChallenge), 128);
    EXPECT_EQ(RequestPayloadLength(CmdLogin), 128);
    EXPECT_EQ(RequestPayloadLength(CmdAddCreditsToBox), 128);
    EXPECT_EQ(RequestPayloadLength(CmdCreditsCount), 0);
    EXPECT_EQ(RequestPayloadLength(CmdDownloadOwnInfo), 0);
    EXPECT_EQ(RequestPayloadLength(0x1FE473BA), -1);
    EXPECT_STREQ(RequestName(CmdExtendSupport), "CmdExtendSupport");
    EXPECT_STREQ(RequestName(0), "unknown");
}

// Checks the half-open range from..to, so the end index itself is not checked.
bool AllZero(const Block128& b, std::size_t from, std::size_t to) {
    return std::all_of(b.begin() + from, b.begin() + to, [](auto v) { return v == 0; });
}

// The layout is: login NUL-padded in bytes 0..63, credits as LE32 at 64, the attribute's low byte
// at 68, zeros up to 107, and the 20-byte password digest filling 108..127.
TEST(Records, CreateAccountLayout) {
    const Block128 r = MakeCreateAccountRecord("bob", "pw", -5, 0x1FF);
    EXPECT_EQ(std::string(r.begin(), r.begin() + 3), "bob");
    EXPECT_TRUE(AllZero(r, 3, 64));
    EXPECT_EQ(GetLe32Signed(&r[64]), -5);  // directly behind the 64-byte login field
    EXPECT_EQ(r[68], 0xFF);                // only the low byte of the attributes
    EXPECT_TRUE(AllZero(r, 69, 108));
    const Sha1Digest digest = PasswordDigest("pw");
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), r.begin() + 108));

    const CreateAccountRequest parsed = ParseCreateAccountRecord(r);
    EXPECT_EQ(parsed.login, "bob");
    EXPECT_EQ(parsed.credits, -5);
    // Only the stored byte comes back, so 0x1FF parses as 0xFF.
    EXPECT_EQ(parsed.attributes, 0xFF);
    EXPECT_EQ(parsed.digest, digest);
}

TEST(Records, LoginFieldLengths) {
    struct Case {
        std::size_t length;
        std::size_t kept;
    };
    // Logins of 64 or more characters keep 63, so byte 63 stays NUL. An empty login leaves the
    // whole field zero.
    for (const Case c : {Case{63, 63}, Case{64, 63}, Case{100, 63}, Case{0, 0}}) {
        const std::string login(c.length, 'L');
        for (const Block128& r :
             {MakeCreateAccountRecord(login, "", 1, 3), MakeRechargeRecord(login, 1)}) {
            EXPECT_EQ(std::count(r.begin(), r.begin() + 64, 'L'), static_cast<long>(c.kept));
            EXPECT_EQ(r[63], 0);
            EXPECT_EQ(GetLe32Signed(&r[64]), 1);
        }
        EXPECT_EQ(ParseRechargeRecord(MakeRechargeRecord(login, 1)).login, login.substr(0, 63));
    }
}

TEST(Records, RechargeLayout) {
    // INT32_MAX survives the signed round trip at offset 64.
    const Block128 r = MakeRechargeRecord("sub", 2147483647);
    EXPECT_EQ(GetLe32Signed(&r[64]), 2147483647);
    // Byte 68 of a recharge record is always 3, which the parser reports as constant.
    EXPECT_EQ(r[68], 3);
    EXPECT_TRUE(AllZero(r, 69, 128));  // no password digest
    const RechargeRequest parsed = ParseRechargeRecord(r);
    EXPECT_EQ(parsed.login, "sub");
    EXPECT_EQ(parsed.constant, 3);
}

TEST(Records, BoxRequests) {
    // The 9 serial bytes occupy the start of each box record that carries a serial.
    const BoxSerial serial{0x01, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    const Block128 extend = MakeExtendSupportRecord(serial);
    EXPECT_TRUE(std::equal(serial.begin(), serial.end(), extend.begin()));
    EXPECT_TRUE(AllZero(extend, 9, 128));
    EXPECT_EQ(ParseExtendSupportRecord(extend), serial);

    const Block128 add = MakeAddCreditsRecord(serial, 0x80000000u);
    EXPECT_TRUE(AllZero(add, 9, 16));
    EXPECT_EQ(GetLe32(&add[16]), 0x80000000u);
    EXPECT_TRUE(AllZero(add, 20, 128));
    EXPECT_EQ(ParseAddCreditsRecord(add).serial, serial);
    EXPECT_EQ(ParseAddCreditsRecord(add).credits, 0x80000000u);

    const Block128 query = MakeSupportCostQuery(3);
    EXPECT_TRUE(AllZero(query, 0, 16));
    EXPECT_EQ(GetLe32(&query[16]), 3u);
    EXPECT_TRUE(AllZero(query, 20, 128));
    EXPECT_EQ(ParseSupportCostQuery(query), 3u);

    // Cost, credits and used sit as LE32 at 16, 20 and 24. creditsLeft subtracts the third value
    // from the second modulo 2^32, so 10-12 gives 4294967294.
    const Block128 answer = MakeSupportCostAnswer({5, 10, 12});
    EXPECT_EQ(GetLe32(&answer[16]), 5u);
    EXPECT_EQ(GetLe32(&answer[20]), 10u);
    EXPECT_EQ(GetLe32(&answer[24]), 12u);
    const SupportCostAnswer parsed = ParseSupportCostAnswer(answer);
    EXPECT_EQ(parsed.cost, 5u);
    EXPECT_EQ(parsed.creditsLeft(), 4294967294u);
}

TEST(Records, ConfirmationText) {
    // 100-30 leaves 70. With one serial the total-cost line is left out, and with count 0 as well;
    // with three serials it reads 5*3 = 15.
    EXPECT_EQ(SupportCostConfirmationText({7, 100, 30}, 1),
              "You have 70 credits left.\r\nCost per one S/N is 7 credits.\r\n\r\nContinue?");
    EXPECT_EQ(SupportCostConfirmationText({5, 100, 0}, 3),
              "You have 100 credits left.\r\nCost per one S/N is 5 credits.\r\n"
              "Extending all S/Ns in the List will cost 15 credits.\r\n\r\nContinue?");
    EXPECT_EQ(SupportCostConfirmationText({5, 10, 12}, 0),
              "You have 4294967294 credits left.\r\nCost per one S/N is 5 credits.\r\n"
              "\r\nContinue?");
    // The total wraps modulo 2^32.
    EXPECT_NE(SupportCostConfirmationText({0x80000000u, 0, 0}, 2).find("cost 0 credits."),
              std::string::npos);
}

// The filler is 13 bytes of 0xFC, then 256 of 0xFE: 269 in all.
TEST(Handshake, CheckFramePayload) {
    const auto p = CheckFramePayload();
    EXPECT_EQ(std::count(p.begin(), p.begin() + 13, 0xFC), 13);
    EXPECT_EQ(std::count(p.begin() + 13, p.end(), 0xFE), 256);
}

TEST(Handshake, LoginBlock) {
    // A 120-character login is cut to 107 so that byte 107 stays NUL before the digest at 108.
    const std::string login(120, 'a');
    const Block128 b = MakeLoginBlock(login, "password");
    EXPECT_EQ(std::count(b.begin(), b.begin() + 108, 'a'), 107);
    EXPECT_EQ(b[107], 0);
    const Sha1Digest digest = PasswordDigest("password");
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), b.begin() + 108));
    const LoginRequest parsed = ParseLoginBlock(b);
    EXPECT_EQ(parsed.login, login.substr(0, 107));
    EXPECT_EQ(parsed.digest, digest);

    const LoginRequest shortLogin = ParseLoginBlock(MakeLoginBlock("dealer", ""));
    EXPECT_EQ(shortLogin.login, "dealer");
    EXPECT_EQ(shortLogin.digest, PasswordDigest(""));
}

// The key pairs every test of this program shares (generating them is slow).
class HandshakeKeys : public ::testing::Test {
  protected:
    // Both point into one shared set of key pairs, so the tests neither copy nor regenerate keys.
    const RsaPrivateKey* auth_ = &test::TestKeys().serverAuth;
    const RsaPrivateKey* transport_ = &test::TestKeys().keyTransport;
};

TEST_F(HandshakeKeys, ChallengeAndAnswer) {
    const RsaPublicKey pub = auth_->PublicKey();
    // Challenges are random, so three rounds test more than one draw.
    for (int round = 0; round < 3; ++round) {
        const Block128 challenge = MakeChallenge();
        EXPECT_EQ(challenge[63], 0);
        EXPECT_EQ(std::count(challenge.begin(), challenge.end(), 0xFF), 0);

        Block128 answer{};
        ASSERT_TRUE(auth_->CryptBlockWithPrivateKey(challenge.data(), answer.data()));
        // Only bytes 0..63 of the answer are compared, so overwriting the rest must still match.
        std::fill(answer.begin() + 64, answer.end(), std::uint8_t{0x5A});  // free bytes
        EXPECT_TRUE(ChallengeAnswerMatches(pub, challenge, answer));

        // Flipping one bit at the start, middle or end of the compared half must make the answer
        // fail.
        for (std::size_t at : {0u, 31u, 63u}) {
            Block128 wrong = answer;
            wrong[at] ^= 1;
            EXPECT_FALSE(ChallengeAnswerMatches(pub, challenge, wrong)) << at;
        }

        Block128 transformed = challenge;
        CryptBlockWithPublicKey(pub, transformed.data(), transformed.data());
        // The stream key is the public-key transform of the challenge, taken from byte 16 onward.
        const auto streamKey = StreamKeyFromChallenge(pub, challenge);
        EXPECT_TRUE(std::equal(streamKey.begin(), streamKey.end(), transformed.begin() + 16));
    }
}

TEST_F(HandshakeKeys, ConnectionKeyTravelsUnderTheTransportKey) {
    const RsaPublicKey pub = transport_->PublicKey();
    // The block holds the key in bytes 0..31, zeros in 32..95, 0xFF in 96..126 and zero in 127.
    const ConnectionKeyBlock made = MakeConnectionKeyBlock(pub);
    EXPECT_TRUE(std::equal(made.key.begin(), made.key.end(), made.block.begin()));
    for (std::size_t j = 0; j < 32; ++j) {
        EXPECT_NE(made.key[j] ^ pub.modulus[j], 0xFF);  // random bytes stop at 254
    }
    EXPECT_TRUE(AllZero(made.block, 32, 96));
    EXPECT_EQ(std::count(made.block.begin() + 96, made.block.begin() + 127, 0xFF), 31);
    EXPECT_EQ(made.block[127], 0);

    Block128 wire = made.block;
    CryptBlockWithPublicKey(pub, wire.data(), wire.data());
    Block128 recovered{};
    // A public-key transform followed by the private-key transform must give back the original
    // block.
    ASSERT_TRUE(transport_->CryptBlockWithPrivateKey(wire.data(), recovered.data()));
    const auto key = ConnectionKeyFromBlock(recovered);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, made.key);

    // ConnectionKeyFromBlock must reject any change to the fixed bytes, at either edge of the zero
    // run, the 0xFF run and the last byte.
    for (std::size_t at : {32u, 95u, 96u, 126u, 127u}) {
        Block128 bad = recovered;
        bad[at] ^= 0x10;
        EXPECT_FALSE(ConnectionKeyFromBlock(bad)) << at;
    }
}

}  // namespace
}  // namespace reduzer
