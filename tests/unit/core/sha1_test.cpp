// Known answers for SHA-1 from FIPS 180, and the password digest built on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/sha1.h"
#include "support/hex.h"

namespace reduzer {
namespace {

using test::Hex;
using test::TextBytes;

std::vector<std::uint8_t> DigestBytes(const Sha1Digest& d) {
    return {d.begin(), d.end()};
}

// FIPS 180 examples.
TEST(Sha1, PublishedExamples) {
    const auto abc = TextBytes("abc");
    EXPECT_EQ(DigestBytes(Sha1(abc.data(), abc.size())),
              Hex("a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d"));
    const auto two = TextBytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    EXPECT_EQ(DigestBytes(Sha1(two.data(), two.size())),
              Hex("84983e44 1c3bd26e baae4aa1 f95129e5 e54670f1"));
    const std::vector<std::uint8_t> million(1'000'000, 'a');
    EXPECT_EQ(DigestBytes(Sha1(million.data(), million.size())),
              Hex("34aa973c d4c4daa4 f61eeb2b dbad2731 6534016f"));
}

TEST(Sha1, PasswordDigestHashesExactly128Bytes) {
    std::vector<std::uint8_t> field(128, 0);
    EXPECT_EQ(PasswordDigest(""), Sha1(field.data(), field.size()));
    std::copy_n("secret", 6, field.begin());
    EXPECT_EQ(PasswordDigest("secret"), Sha1(field.data(), field.size()));

    const std::string longPassword(200, 'x');
    EXPECT_EQ(PasswordDigest(longPassword), PasswordDigest(longPassword.substr(0, 128)));
    EXPECT_NE(PasswordDigest(longPassword.substr(0, 127)), PasswordDigest(longPassword));
}

}  // namespace
}  // namespace reduzer
