// The record cipher: Triple-DES known answers from NIST SP 800-67 and SP 800-20, and the
// partial-block rule checked against raw DES-EDE3 from OpenSSL.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/record_cipher.h"
#include "support/hex.h"

namespace reduzer {
namespace {

using test::Hex;

ConnectionKey MakeKey(const std::vector<std::uint8_t>& k123, const std::vector<std::uint8_t>& iv) {
    ConnectionKey key{};
    std::copy(k123.begin(), k123.end(), key.begin());
    std::copy(iv.begin(), iv.end(), key.begin() + 24);
    return key;
}

// One block of raw three-key DES-EDE3 in ECB, straight from OpenSSL.
std::array<std::uint8_t, 8> EcbBlock(const ConnectionKey& key, const std::uint8_t* in) {
    std::array<std::uint8_t, 8> out{};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, key.data(), nullptr), 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n, in, 8), 1);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// The record rule computed block by block: CBC from the IV, and the tail XORed with
// E(last ciphertext block), or E(IV) below 8 bytes.
std::vector<std::uint8_t> ExpectedRecord(const ConnectionKey& key,
                                         const std::vector<std::uint8_t>& plain) {
    std::vector<std::uint8_t> out(plain.size());
    std::array<std::uint8_t, 8> prev;
    std::copy_n(key.begin() + 24, 8, prev.begin());
    std::size_t i = 0;
    for (; i + 8 <= plain.size(); i += 8) {
        std::uint8_t x[8];
        for (int b = 0; b < 8; ++b) {
            x[b] = plain[i + b] ^ prev[b];
        }
        prev = EcbBlock(key, x);
        std::copy(prev.begin(), prev.end(), out.begin() + static_cast<std::ptrdiff_t>(i));
    }
    const auto mask = EcbBlock(key, prev.data());
    for (std::size_t b = 0; i + b < plain.size(); ++b) {
        out[i + b] = plain[i + b] ^ mask[b];
    }
    return out;
}

const auto kNistKeys = Hex("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123");
const auto kNistPlain = Hex("5468652071756663 6B2062726F776E20 666F78206A756D70");
const auto kNistCipher = Hex("A826FD8CE53B855F CCE21C8112256FE6 68D5C05DD9B6B900");

std::vector<std::uint8_t> Xor8(const std::uint8_t* a, const std::uint8_t* b) {
    std::vector<std::uint8_t> out(8);
    for (int i = 0; i < 8; ++i) {
        out[i] = a[i] ^ b[i];
    }
    return out;
}

// NIST SP 800-67 three-key example (ECB). Feeding P(i) XOR C(i-1) (P1 XOR IV first) through
// CBC must give the published C1, C2, C3.
TEST(RecordCipher, Sp800_67ExampleThroughCbc) {
    for (const auto& iv : {Hex("0000000000000000"), Hex("F0E1D2C3B4A59687")}) {
        const ConnectionKey key = MakeKey(kNistKeys, iv);
        std::vector<std::uint8_t> record = Xor8(kNistPlain.data(), iv.data());
        for (int blk = 1; blk < 3; ++blk) {
            auto next = Xor8(kNistPlain.data() + 8 * blk, kNistCipher.data() + 8 * (blk - 1));
            record.insert(record.end(), next.begin(), next.end());
        }
        auto data = record;
        RecordEncrypt(key, data.data(), data.size());
        EXPECT_EQ(data, kNistCipher);
        RecordDecrypt(key, data.data(), data.size());
        EXPECT_EQ(data, record);
    }
    // The block helper used by the partial-block tests agrees with the same example.
    const auto first = EcbBlock(MakeKey(kNistKeys, Hex("0000000000000000")), kNistPlain.data());
    EXPECT_EQ(std::vector<std::uint8_t>(first.begin(), first.end()),
              std::vector<std::uint8_t>(kNistCipher.begin(), kNistCipher.begin() + 8));
}

// NIST SP 800-20 variable-plaintext test, first entry: with K1 = K2 = K3 = 0101010101010101
// the engine is single DES.
TEST(RecordCipher, Sp800_20VariablePlaintext) {
    const auto k = Hex("0101010101010101");
    std::vector<std::uint8_t> keys;
    for (int i = 0; i < 3; ++i) {
        keys.insert(keys.end(), k.begin(), k.end());
    }
    const ConnectionKey key = MakeKey(keys, Hex("0000000000000000"));
    auto data = Hex("8000000000000000");
    RecordEncrypt(key, data.data(), data.size());
    EXPECT_EQ(data, Hex("95F8A5E5DD31D900"));
}

class RecordCipherLength : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RecordCipherLength, PartialBlockRuleAndRoundTrip) {
    const ConnectionKey key = MakeKey(kNistKeys, Hex("1122334455667788"));
    std::vector<std::uint8_t> plain(GetParam());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<std::uint8_t>(0x30 + i);
    }
    const auto expected = ExpectedRecord(key, plain);

    auto data = plain;
    RecordEncrypt(key, data.data(), data.size());
    EXPECT_EQ(data, expected);

    // Each record starts a fresh chain: the same record encrypts the same way again.
    auto again = plain;
    RecordEncrypt(key, again.data(), again.size());
    EXPECT_EQ(again, expected);

    RecordDecrypt(key, data.data(), data.size());
    EXPECT_EQ(data, plain);
}

INSTANTIATE_TEST_SUITE_P(Lengths, RecordCipherLength,
                         ::testing::Values(0u, 1u, 5u, 7u, 8u, 13u, 16u, 21u, 128u, 4099u));

TEST(RecordCipher, LargeRecordRoundTripsInPlace) {
    const ConnectionKey key = MakeKey(kNistKeys, Hex("0102030405060708"));
    std::vector<std::uint8_t> plain(3 * 1024 * 1024 + 5);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8));
    }
    auto data = plain;
    RecordEncrypt(key, data.data(), data.size());
    // Spot-check the tail against the rule: E(last full ciphertext block).
    const std::size_t full = data.size() & ~std::size_t{7};
    const auto mask = EcbBlock(key, data.data() + full - 8);
    for (std::size_t b = 0; b < 5; ++b) {
        EXPECT_EQ(data[full + b], plain[full + b] ^ mask[b]);
    }
    RecordDecrypt(key, data.data(), data.size());
    EXPECT_EQ(data, plain);
}

}  // namespace
}  // namespace reduzer
