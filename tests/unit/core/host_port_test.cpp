// Host and port as typed: the client's server address (port optional, default 8080, never 0)
// and a server's listen address (port required, 0 allowed).
#include "core/host_port.h"

#include <gtest/gtest.h>

namespace reduzer::test {
namespace {

enum class Rules { Client, Listen };

struct HostPortCase {
    const char* name;
    Rules rules;
    const char* text;
    bool ok;
    const char* host;
    std::uint16_t port;
};

void PrintTo(const HostPortCase& c, std::ostream* os) {
    *os << c.name;
}

class HostPortParse : public ::testing::TestWithParam<HostPortCase> {};

TEST_P(HostPortParse, TakesOrRefuses) {
    const HostPortCase& c = GetParam();
    const HostPortRules rules = c.rules == Rules::Client
                                    ? HostPortRules{.defaultPort = 8080, .allowPortZero = false}
                                    : HostPortRules{.defaultPort = {}, .allowPortZero = true};
    std::string error;
    const auto parsed = ParseHostPort(c.text, rules, error);
    ASSERT_EQ(parsed.has_value(), c.ok) << error;
    if (parsed) {
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->port, c.port);
    } else {
        EXPECT_FALSE(error.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostPortParse,
    ::testing::Values(
        HostPortCase{"ClientName", Rules::Client, "example.org", true, "example.org", 8080},
        HostPortCase{"ClientNameAndPort", Rules::Client, "127.0.0.1:9000", true, "127.0.0.1", 9000},
        HostPortCase{"ClientBracketedV6", Rules::Client, "[::1]", true, "::1", 8080},
        HostPortCase{"ClientBracketedV6Port", Rules::Client, "[fe80::1]:81", true, "fe80::1", 81},
        HostPortCase{"ClientHighestPort", Rules::Client, "h:65535", true, "h", 65535},
        HostPortCase{"ClientBareV6IsAmbiguous", Rules::Client, "::1:80", false, "", 0},
        HostPortCase{"ClientBareV6WithoutPort", Rules::Client, "::1", false, "", 0},
        HostPortCase{"ClientPortZero", Rules::Client, "h:0", false, "", 0},
        HostPortCase{"ClientEmptyPort", Rules::Client, "h:", false, "", 0},
        HostPortCase{"ClientEmptyHost", Rules::Client, ":80", false, "", 0},
        HostPortCase{"ClientEmpty", Rules::Client, "", false, "", 0},
        HostPortCase{"PortTooHigh", Rules::Client, "h:65536", false, "", 0},
        HostPortCase{"PortSigned", Rules::Client, "h:+80", false, "", 0},
        HostPortCase{"PortNotANumber", Rules::Client, "h:8o", false, "", 0},
        HostPortCase{"BracketUnclosed", Rules::Client, "[::1:80", false, "", 0},
        HostPortCase{"TextAfterBracket", Rules::Client, "[::1]80", false, "", 0},
        HostPortCase{"EmptyBrackets", Rules::Client, "[]:80", false, "", 0},
        HostPortCase{"ListenAddress", Rules::Listen, "127.0.0.1:8080", true, "127.0.0.1", 8080},
        HostPortCase{"ListenAnyFreePort", Rules::Listen, "127.0.0.1:0", true, "127.0.0.1", 0},
        HostPortCase{"ListenBracketedV6", Rules::Listen, "[::1]:8080", true, "::1", 8080},
        HostPortCase{"ListenBareV6TakesTheLastColon", Rules::Listen, "::1:8080", true, "::1", 8080},
        HostPortCase{"ListenNeedsAPort", Rules::Listen, "127.0.0.1", false, "", 0},
        HostPortCase{"ListenBracketedNeedsAPort", Rules::Listen, "[::1]", false, "", 0},
        HostPortCase{"ListenEmptyHost", Rules::Listen, ":8080", false, "", 0}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace reduzer::test
