// The protocol's random bytes (never 255) and the bounded random numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "core/secure_random.h"

namespace reduzer {
namespace {

TEST(SecureRandom, ProtocolBytesNeverReach255AndCoverTheRest) {
    std::vector<std::uint8_t> bytes(200'000);
    RandomProtocolBytes(bytes.data(), bytes.size());
    std::set<int> seen(bytes.begin(), bytes.end());
    EXPECT_EQ(seen.count(255), 0u);
    EXPECT_EQ(seen.size(), 255u);
    std::uint8_t one = 0xFF;
    for (int i = 0; i < 2000; ++i) {
        RandomProtocolBytes(&one, 1);
        ASSERT_NE(one, 0xFF);
    }
}

TEST(SecureRandom, RandomBelowStaysInRange) {
    EXPECT_EQ(RandomBelow(1), 0u);
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 5000; ++i) {
        const std::uint32_t v = RandomBelow(7);
        ASSERT_LT(v, 7u);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 7u);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_LT(RandomBelow(0x80000001u), 0x80000001u);
    }
}

}  // namespace
}  // namespace reduzer
