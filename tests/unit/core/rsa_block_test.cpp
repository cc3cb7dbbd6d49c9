// The RSA block transform in its little-endian form, the key pairs' PEM forms and the
// server key file's refusals.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/rsa_block.h"
#include "core/secure_random.h"
#include "support/test_keys.h"

namespace reduzer {
namespace {

// Textbook RSA: p = 61, q = 53, n = 3233, e = 17, d = 2753; 65 -> 2790 and back.
TEST(RsaBlock, TextbookKeyLittleEndian) {
    RsaPublicKey pub{16, {17, 0}, {0xA1, 0x0C}};
    std::uint8_t block[4] = {65, 0, 0xAA, 0xBB};
    CryptBlockWithPublicKey(pub, block, block);
    EXPECT_EQ(block[0], 2790 & 0xFF);
    EXPECT_EQ(block[1], 2790 >> 8);
    EXPECT_EQ(block[2], 0xAA);  // bytes after the block stay as they are
    EXPECT_EQ(block[3], 0xBB);

    RsaPublicKey inverse{16, {0xC1, 0x0A}, {0xA1, 0x0C}};  // exponent 2753
    std::uint8_t back[2];
    CryptBlockWithPublicKey(inverse, block, back);
    EXPECT_EQ(back[0], 65);
    EXPECT_EQ(back[1], 0);
}

// The key pairs every test of this program shares (generating them is slow).
class RsaKeys : public ::testing::Test {
  protected:
    const RsaPrivateKey* auth_ = &test::TestKeys().serverAuth;
    const RsaPrivateKey* transport_ = &test::TestKeys().keyTransport;
};

TEST_F(RsaKeys, PublicHalfLayout) {
    for (const RsaPrivateKey* key : {auth_, transport_}) {
        const RsaPublicKey pub = key->PublicKey();
        EXPECT_EQ(pub.bits, key->Bits());
        EXPECT_EQ(pub.modulus.size(), static_cast<std::size_t>(pub.bits / 8));
        EXPECT_GE(pub.modulus.back(), 0x80);  // the top bit is used
        EXPECT_EQ(pub.exponent, (std::vector<std::uint8_t>{0xF1, 0xFF}));
    }
    EXPECT_EQ(auth_->Bits(), 512);
    EXPECT_EQ(transport_->Bits(), 1024);
}

TEST_F(RsaKeys, PublicAndPrivateTransformsInvertEachOther) {
    for (const RsaPrivateKey* key : {auth_, transport_}) {
        const RsaPublicKey pub = key->PublicKey();
        const std::size_t k = pub.modulus.size();
        for (int round = 0; round < 4; ++round) {
            std::vector<std::uint8_t> m(k);
            RandomProtocolBytes(m.data(), k);
            m[k - 1] = 0;  // below the modulus
            std::vector<std::uint8_t> c(k);
            CryptBlockWithPublicKey(pub, m.data(), c.data());
            std::vector<std::uint8_t> back(k);
            ASSERT_TRUE(key->CryptBlockWithPrivateKey(c.data(), back.data()));
            EXPECT_EQ(back, m);
            // And the other way round, in place.
            auto s = m;
            ASSERT_TRUE(key->CryptBlockWithPrivateKey(s.data(), s.data()));
            CryptBlockWithPublicKey(pub, s.data(), s.data());
            EXPECT_EQ(s, m);
        }
        // Small numbers keep their zero bytes at the top.
        std::vector<std::uint8_t> one(k, 0);
        one[0] = 1;
        std::vector<std::uint8_t> out(k, 0xAA);
        ASSERT_TRUE(key->CryptBlockWithPrivateKey(one.data(), out.data()));
        EXPECT_EQ(out, one);
        // A block not below the modulus is refused.
        std::vector<std::uint8_t> big(k, 0xFF);
        EXPECT_FALSE(key->CryptBlockWithPrivateKey(big.data(), out.data()));
    }
}

TEST_F(RsaKeys, PemRoundTrips) {
    std::string error;
    auto reread = RsaPrivateKey::FromPem(auth_->PrivatePem(), error);
    ASSERT_TRUE(reread) << error;
    EXPECT_EQ(reread->PublicKey().modulus, auth_->PublicKey().modulus);
    EXPECT_NE(auth_->PrivatePem().find("-----BEGIN "
                                       "PRIVATE KEY-----"),
              std::string::npos);

    auto pub = PublicKeyFromPem(PublicKeyToPem(transport_->PublicKey()), error);
    ASSERT_TRUE(pub) << error;
    EXPECT_EQ(pub->modulus, transport_->PublicKey().modulus);
    EXPECT_EQ(pub->exponent, transport_->PublicKey().exponent);
    EXPECT_EQ(PublicKeyToPem(*pub), transport_->PublicPem());

    const ServerPublicKeys keys{auth_->PublicKey(), transport_->PublicKey()};
    const std::string text = ServerPublicKeysToPem(keys);
    auto both = ServerPublicKeysFromPem(text, error);
    ASSERT_TRUE(both) << error;
    EXPECT_EQ(both->ServerAuthRSA.bits, 512);
    EXPECT_EQ(both->ServerAuthRSA.modulus, keys.ServerAuthRSA.modulus);
    EXPECT_EQ(both->KeyTransportRSA.bits, 1024);
    EXPECT_EQ(both->KeyTransportRSA.modulus, keys.KeyTransportRSA.modulus);
    EXPECT_EQ(both->KeyTransportRSA.exponent, (std::vector<std::uint8_t>{0xF1, 0xFF}));
}

TEST_F(RsaKeys, ServerKeyFileRefusals) {
    const std::string authPem = auth_->PublicPem();
    const std::string transportPem = transport_->PublicPem();
    RsaPublicKey bigExponent = transport_->PublicKey();
    bigExponent.exponent = {0x01, 0x00, 0x01};  // 65537

    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"swapped order", transportPem + authPem},
        {"one key only", authPem},
        {"nothing", ""},
        {"garbage", "-----BEGIN PUBLIC KEY-----\nnot base64\n-----END PUBLIC KEY-----\n"},
        {"exponent above two bytes", authPem + PublicKeyToPem(bigExponent)},
        {"private key", auth_->PrivatePem() + transportPem},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(ServerPublicKeysFromPem(c.text, error));
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    EXPECT_FALSE(RsaPrivateKey::FromPem(authPem, error));
    EXPECT_FALSE(error.empty());
}

TEST(RsaGenerate, RefusesExponentsTheClientCannotStore) {
    EXPECT_THROW(RsaPrivateKey::Generate(512, 65537), std::invalid_argument);
    EXPECT_THROW(RsaPrivateKey::Generate(512, 4), std::invalid_argument);
    EXPECT_THROW(RsaPrivateKey::Generate(500, 17), std::invalid_argument);
}

}  // namespace
}  // namespace reduzer
