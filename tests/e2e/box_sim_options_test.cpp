// The simulated box's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_options.h"

namespace reduzer::boxsim {
namespace {

// A command line that must be refused; name becomes the test's name.
struct BadLine {
    std::string name;
    std::vector<std::string> args;
};

void PrintTo(const BadLine& c, std::ostream* os) {
    *os << c.name;
}

class SimOptionsRejectTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(SimOptionsRejectTest, RefusedWithAReason) {
    std::string error;
    // A refused line yields no options and must leave a reason in error.
    EXPECT_FALSE(ParseSimOptions(GetParam().args, error).has_value());
    EXPECT_FALSE(error.empty());
}

// Each case fails for a single cause; the last pairs --serial with --bootcore, which are refused
// together.
INSTANTIATE_TEST_SUITE_P(
    Sim, SimOptionsRejectTest,
    ::testing::Values(BadLine{"UnknownOption", {"--colour"}}, BadLine{"MissingValue", {"--info"}},
                      BadLine{"BadSerial", {"--serial", "FF.0000:0000-0000:00"}},
                      BadLine{"UnknownFault", {"--fault", "loud"}},
                      BadLine{"SerialAndBootcore",
                              {"--serial", "01.0000:0000-0000:0001", "--bootcore"}}),
    [](const auto& tested) { return tested.param.name; });

TEST(SimOptionsTest, EveryOptionLandsInTheConfig) {
    std::string error;
    const auto o = ParseSimOptions({"--info", "Firmware 9.9", "--serial", "01.1234:5678-9abc:def0",
                                    "--fault", "partial-serial", "--link", "/tmp/box"},
                                   error);
    ASSERT_TRUE(o.has_value()) << error;
    EXPECT_EQ(o->config.info, "Firmware 9.9");
    // The text parses to nine bytes: the first group's two digits, then each following pair of hex
    // digits in order, in either case, so "9abc" gives 0x9A, 0xBC.
    EXPECT_EQ(o->config.serial, (BoxSerial{0x01, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}));
    EXPECT_EQ(o->config.fault, Fault::PartialSerial);
    EXPECT_EQ(o->link, "/tmp/box");
    EXPECT_FALSE(o->config.bootcore);
}

TEST(SimOptionsTest, DefaultsAnswerAsAGoodBox) {
    std::string error;
    const auto o = ParseSimOptions({}, error);
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->config.fault, Fault::None);
    // With no --serial, the config holds 0xFF followed by eight zero bytes.
    EXPECT_EQ(o->config.serial, (BoxSerial{0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(o->config.bootcore);
}

}  // namespace
}  // namespace reduzer::boxsim
