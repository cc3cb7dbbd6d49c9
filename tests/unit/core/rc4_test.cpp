// Known answers for RC4 from RFC 6229 and the classic text vectors, and how one keystream
// serves split calls and both directions.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/rc4.h"
#include "support/hex.h"

namespace reduzer {
namespace {

using test::Hex;
using test::TextBytes;

std::vector<std::uint8_t> Rc4Keystream(const std::vector<std::uint8_t>& key, std::size_t n) {
    Rc4Stream rc4;
    rc4.PrepareRC4State(key.data(), static_cast<std::int32_t>(key.size()));
    std::vector<std::uint8_t> stream(n, 0);
    rc4.CryptWithRC4(stream.data(), static_cast<std::int32_t>(n));
    return stream;
}

// RFC 6229, 40-bit key 0x0102030405.
TEST(Rc4, Rfc6229KeystreamOffsets) {
    const auto ks = Rc4Keystream(Hex("0102030405"), 272);
    EXPECT_EQ(std::vector<std::uint8_t>(ks.begin(), ks.begin() + 16),
              Hex("b2 39 63 05 f0 3d c0 27 cc c3 52 4a 0a 11 18 a8"));
    EXPECT_EQ(std::vector<std::uint8_t>(ks.begin() + 16, ks.begin() + 32),
              Hex("69 82 94 4f 18 fc 82 d5 89 c4 03 a4 7a 0d 09 19"));
    EXPECT_EQ(std::vector<std::uint8_t>(ks.begin() + 240, ks.begin() + 256),
              Hex("28 cb 11 32 c9 6c e2 86 42 1d ca ad b8 b6 9e ae"));
    EXPECT_EQ(std::vector<std::uint8_t>(ks.begin() + 256, ks.begin() + 272),
              Hex("1c fc f6 2b 03 ed db 64 1d 77 df cf 7f 8d 8c 93"));
}

TEST(Rc4, ClassicTextVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
        {"Wiki", "pedia", "1021BF0420"},
        {"Secret", "Attack at dawn", "45A01F645FC35B383552544B9BF5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto key = TextBytes(c.key);
        auto data = TextBytes(c.plain);
        Rc4Stream rc4;
        rc4.PrepareRC4State(key.data(), static_cast<std::int32_t>(key.size()));
        rc4.CryptWithRC4(data.data(), static_cast<std::int32_t>(data.size()));
        EXPECT_EQ(data, Hex(c.cipher));
    }
}

TEST(Rc4, SplitCallsContinueTheSameKeystream) {
    const auto key = Hex("0102030405");
    const auto whole = Rc4Keystream(key, 300);
    Rc4Stream rc4;
    rc4.PrepareRC4State(key.data(), 5);
    std::vector<std::uint8_t> pieces(300, 0);
    rc4.CryptWithRC4(pieces.data(), 1);
    rc4.CryptWithRC4(pieces.data() + 1, 0);
    rc4.CryptWithRC4(pieces.data() + 1, -7);
    rc4.CryptWithRC4(pieces.data() + 1, 150);
    rc4.CryptWithRC4(pieces.data() + 151, 149);
    EXPECT_EQ(pieces, whole);
}

TEST(Rc4, EmptyKeyLeavesTheIdentityPermutation) {
    // With S[i] = i the first two output bytes are S[2] = 2 and, after the swap of S[2] and
    // S[3], S[5] = 5.
    Rc4Stream rc4;
    rc4.PrepareRC4State(nullptr, 0);
    std::uint8_t out[2] = {0, 0};
    rc4.CryptWithRC4(out, 2);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 5);
}

// One state serves both directions: a 132-byte frame takes keystream bytes 0..131, the answer
// byte after it takes byte 132.
TEST(Rc4, OneStateForBothDirections) {
    const auto key = Hex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    const auto ks = Rc4Keystream(key, 133);

    Rc4Stream client;
    Rc4Stream server;
    client.PrepareRC4State(key.data(), 32);
    server.PrepareRC4State(key.data(), 32);

    std::vector<std::uint8_t> frame(132);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint8_t>(i * 7);
    }
    auto wire = frame;
    client.CryptWithRC4(wire.data(), 132);
    server.CryptWithRC4(wire.data(), 132);
    EXPECT_EQ(wire, frame);

    std::uint8_t answer = 0x21;
    server.CryptWithRC4(&answer, 1);
    EXPECT_EQ(answer, 0x21 ^ ks[132]);
    client.CryptWithRC4(&answer, 1);
    EXPECT_EQ(answer, 0x21);

    // A peer that keeps a second state for its answers starts that one at keystream byte 0.
    Rc4Stream answerOnly;
    answerOnly.PrepareRC4State(key.data(), 32);
    std::uint8_t wrong = 0x21;
    answerOnly.CryptWithRC4(&wrong, 1);
    Rc4Stream client2;
    client2.PrepareRC4State(key.data(), 32);
    auto wire2 = frame;
    client2.CryptWithRC4(wire2.data(), 132);
    client2.CryptWithRC4(&wrong, 1);
    ASSERT_NE(ks[0], ks[132]);
    EXPECT_NE(wrong, 0x21);
}

}  // namespace
}  // namespace reduzer
