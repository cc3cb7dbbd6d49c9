// Which deadline ends a quiet or slow connection: the handshake's (connection to login), a
// started frame's (the idle timeout), or the idle time between requests once logged in.
// Progress is a whole frame: bytes that never make one do not keep a connection.
#include <chrono>
#include <functional>

#include "core/bytes.h"
#include "core/protocol.h"
#include "support/accountd_fixture.h"
#include "support/test_keys.h"

namespace reduzer::test {
namespace {

using namespace accountd;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct DeadlineCase {
    const char* name;
    std::chrono::milliseconds handshake, idle, session;
    std::function<void(RawClient&)> act;    // what the client does before it falls silent
    std::chrono::milliseconds closedAfter;  // expected close, or 0: still open after 1 s
};

void PrintTo(const DeadlineCase& c, std::ostream* os) {
    *os << c.name;
}

const DeadlineCase kCases[] = {
    {"SilentBeforeTheChallenge", 300ms, 10s, 10s, [](RawClient&) {}, 300ms},
    {"HandshakeDoneButNoLogin", 300ms, 10s, 10s,
     [](RawClient& c) { ASSERT_TRUE(c.Handshake(TestKeys().publicKeys)); }, 300ms},
    {"WrongLoginsDoNotExtendTheHandshake", 400ms, 10s, 10s,
     [](RawClient& c) {
         ASSERT_TRUE(c.Handshake(TestKeys().publicKeys));
         ASSERT_EQ(c.Login("root", "wrong"), StatusAccessDenied);
         ASSERT_EQ(c.Login("root", "wrong"), StatusAccessDenied);
     },
     400ms},
    {"LoggedInAndQuietWithinTheSessionTime", 300ms, 200ms, 10s,
     [](RawClient& c) { ASSERT_TRUE(c.Open(TestKeys().publicKeys, "root", "root-pw")); }, 0ms},
    {"LoggedInAndQuietPastTheSessionTime", 10s, 10s, 300ms,
     [](RawClient& c) { ASSERT_TRUE(c.Open(TestKeys().publicKeys, "root", "root-pw")); }, 300ms},
    {"HalfARequestAfterLogin", 10s, 300ms, 10s,
     [](RawClient& c) {
         ASSERT_TRUE(c.Open(TestKeys().publicKeys, "root", "root-pw"));
         // The code of a request with a record, and half of the record.
         std::uint8_t head[4 + 64] = {};
         PutLe32(head, CmdSupportCostQuery);
         ASSERT_TRUE(c.Send(CmdSupportCostQuery, head + 4, 0));  // code only
         ASSERT_TRUE(c.SendRaw(head + 4, 64));
     },
     300ms},
};

class AccountdDeadline : public ServerFixture,
                         public ::testing::WithParamInterface<DeadlineCase> {};

TEST_P(AccountdDeadline, TheRightDeadlineEndsTheConnection) {
    const DeadlineCase& c = GetParam();
    AddDealer(*storage_, "root", "root-pw", 100);
    config_.handshakeTimeout = c.handshake;
    config_.idleTimeout = c.idle;
    config_.sessionIdleTimeout = c.session;
    StartServer();
    auto client = Connect();
    const auto start = Clock::now();
    c.act(*client);
    if (c.closedAfter == 0ms) {
        EXPECT_FALSE(client->ClosedByServer(1000));
        return;
    }
    EXPECT_TRUE(client->ClosedByServer(5000));
    const auto took = Clock::now() - start;
    // Closed once the deadline passed, not long after, and not before.
    EXPECT_GE(took, c.closedAfter - 50ms);
    EXPECT_LT(took, c.closedAfter + 700ms);
}

INSTANTIATE_TEST_SUITE_P(All, AccountdDeadline, ::testing::ValuesIn(kCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace reduzer::test
