// The record decryptor that runs while a record arrives: a published Triple-DES answer fed byte
// by byte, and every length around the block and read-chunk boundaries, split into arbitrary
// pieces, against the whole-record RecordDecrypt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/record_cipher.h"
#include "core/record_stream_decryptor.h"
#include "support/hex.h"

namespace reduzer {
namespace {

using test::Hex;

constexpr std::size_t kChunk = 64 * 1024;  // the client's read chunk

ConnectionKey MakeKey(const std::vector<std::uint8_t>& k123, const std::vector<std::uint8_t>& iv) {
    ConnectionKey key{};
    std::copy(k123.begin(), k123.end(), key.begin());
    std::copy(iv.begin(), iv.end(), key.begin() + 24);
    return key;
}

// Feeds the record's bytes in pieces of the given sizes (cycled), as reads would deliver them.
std::vector<std::uint8_t> Streamed(const ConnectionKey& key, std::vector<std::uint8_t> cipher,
                                   const std::vector<std::size_t>& pieces) {
    RecordStreamDecryptor decryptor(key, cipher.size());
    std::size_t arrived = 0;
    for (std::size_t k = 0; arrived < cipher.size(); ++k) {
        arrived = std::min(cipher.size(), arrived + pieces[k % pieces.size()]);
        decryptor.Advance(cipher.data(), arrived);
        // Whole blocks are out as soon as they are in; the tail waits for the last byte.
        const std::size_t expected = arrived == cipher.size() ? arrived : arrived & ~std::size_t{7};
        EXPECT_EQ(decryptor.decrypted(), expected) << "after " << arrived << " bytes";
    }
    if (cipher.empty()) {
        decryptor.Advance(cipher.data(), 0);
    }
    EXPECT_TRUE(decryptor.finished());
    return cipher;
}

// NIST SP 800-67 three-key example: with ECB answers C(i) = E(P(i)), CBC decryption of
// C1 C2 C3 under IV gives P1^IV, P2^C1, P3^C2.
TEST(RecordStreamDecryptor, Sp800_67ExampleByteByByte) {
    const auto keys = Hex("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123");
    const auto plain = Hex("5468652071756663 6B2062726F776E20 666F78206A756D70");
    const auto cipher = Hex("A826FD8CE53B855F CCE21C8112256FE6 68D5C05DD9B6B900");
    const auto iv = Hex("F0E1D2C3B4A59687");
    std::vector<std::uint8_t> expected(24);
    for (std::size_t i = 0; i < 24; ++i) {
        expected[i] = plain[i] ^ (i < 8 ? iv[i] : cipher[i - 8]);
    }
    EXPECT_EQ(Streamed(MakeKey(keys, iv), cipher, {1}), expected);
}

class RecordStreamDecryptorLength : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RecordStreamDecryptorLength, MatchesTheWholeRecordDecryptionForAnySplit) {
    const std::size_t length = GetParam();
    const ConnectionKey key =
        MakeKey(Hex("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123"), Hex("1122334455667788"));
    std::vector<std::uint8_t> cipher(length);
    std::mt19937 random(static_cast<std::uint32_t>(length));
    std::generate(cipher.begin(), cipher.end(),
                  [&] { return static_cast<std::uint8_t>(random()); });
    auto whole = cipher;
    RecordDecrypt(key, whole.data(), whole.size());

    std::vector<std::size_t> arbitrary(64);
    std::generate(arbitrary.begin(), arbitrary.end(), [&] { return 1 + random() % 9000; });
    const std::vector<std::vector<std::size_t>> splits = {
        {length + 1},      // all at once
        {1},               // byte by byte
        {3, 8, 5, 13, 1},  // across block boundaries
        {kChunk},          // the client's read chunk
        {kChunk - 1, 7},   // chunks out of step with the blocks
        arbitrary,
    };
    for (const auto& pieces : splits) {
        if (pieces[0] < 16 && length > 3 * kChunk) {
            continue;  // millions of tiny steps prove nothing the small records don't
        }
        EXPECT_EQ(Streamed(key, cipher, pieces), whole) << "first piece " << pieces[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, RecordStreamDecryptorLength,
                         ::testing::Values(0u, 1u, 7u, 8u, 9u, kChunk - 1, kChunk, kChunk + 1,
                                           std::size_t{12} * 1024 * 1024));

}  // namespace
}  // namespace reduzer
