// One framed exchange against a scripted transport: what is sent, and how the reply's length
// word is judged before any payload is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "commands/box_connection.h"
#include "core/box_protocol.h"

namespace reduzer {
namespace {

// One ReadArray request as the transport saw it: the byte count asked for and the timeout it was
// given.
struct ReadCall {
    std::size_t leng;
    int timeoutMs;
};

// Takes the place of the box's port: it records each call by name, keeps the last frame sent, and
// serves `reply` in order from `offset`, so consecutive reads see consecutive bytes.
class ScriptedTransport : public IBoxTransport {
  public:
    Bytes reply;  // what the box sends, however much is asked
    std::vector<std::string> calls;
    Bytes sent;
    std::vector<ReadCall> reads;
    std::size_t offset = 0;

    void PurgeComport() override { calls.push_back("purge"); }
    void SendArray(const std::uint8_t* source, std::size_t wLeng) override {
        calls.push_back("send");
        sent.assign(source, source + wLeng);
    }
    bool ReadArray(std::uint8_t* targs, std::size_t leng, int timeoutMs, const StopFlag&) override {
        calls.push_back("read");
        reads.push_back({leng, timeoutMs});
        // A request for more than what remains fails without consuming anything; offset never
        // passes reply.size(), so the subtraction cannot wrap.
        if (reply.size() - offset < leng) {
            return false;
        }
        std::copy_n(reply.begin() + static_cast<std::ptrdiff_t>(offset), leng, targs);
        offset += leng;
        return true;
    }
};

// Four bytes holding n as PutLe32 writes it, the form of the reply's length word.
Bytes LengthWord(std::uint32_t n) {
    Bytes b(4);
    PutLe32(b.data(), n);
    return b;
}

TEST(SendCommandTest, PurgesSendsFrameThenReadsLengthAndPayload) {
    ScriptedTransport t;
    t.reply = EncodeBoxFrame(kIdentityReply);
    StopFlag stop{false};
    // Five stale bytes, more than the two-byte payload, so a reply that was appended to or only
    // partly overwritten would still show some of them.
    Bytes reply{9, 9, 9, 9, 9};
    ASSERT_TRUE(SendCommand(t, stop, kIdentityCommand, reply, 250));
    EXPECT_EQ(t.calls, (std::vector<std::string>{"purge", "send", "read", "read"}));
    // Eight bytes: a length word of four, then the four command bytes.
    EXPECT_EQ(t.sent, (Bytes{0x04, 0, 0, 0, 0x41, 0, 0, 0}));
    ASSERT_EQ(t.reads.size(), 2u);
    EXPECT_EQ(t.reads[0].leng, 4u);
    EXPECT_EQ(t.reads[0].timeoutMs, 250);
    EXPECT_EQ(t.reads[1].leng, 2u);
    // The payload read gets its own 100 ms, not the 250 ms the caller passed.
    EXPECT_EQ(t.reads[1].timeoutMs, 100);
    EXPECT_EQ(reply, (Bytes{0x21, 0x80}));  // nothing left of the earlier contents
}

struct LengthCase {
    std::uint32_t length;
    bool accepted;
};

void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << "length " << c.length;
}

class ReplyLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ReplyLengthTest, LengthAboveBufferFailsBeforeAnyPayloadRead) {
    const LengthCase c = GetParam();
    ScriptedTransport t;
    t.reply = LengthWord(c.length);
    // Accepted lengths get exactly their payload, and kBoxBufferSize + 1 gets all of its bytes
    // too, so only the length check can refuse it; 0xFFFFFFFF is capped at kBoxBufferSize + 8
    // bytes of 0x21.
    t.reply.resize(4 + std::min<std::size_t>(c.length, kBoxBufferSize + 8), 0x21);
    StopFlag stop{false};
    Bytes reply;
    EXPECT_EQ(SendCommand(t, stop, kInfoCommand, reply, 100), c.accepted);
    // Even a zero length makes a second, zero-byte read, which is why the accepted count is 2.
    EXPECT_EQ(t.reads.size(), c.accepted ? 2u : 1u);
    EXPECT_EQ(reply.size(), c.accepted ? c.length : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Box, ReplyLengthTest,
    ::testing::Values(LengthCase{0, true},
                      LengthCase{static_cast<std::uint32_t>(kBoxBufferSize), true},
                      LengthCase{static_cast<std::uint32_t>(kBoxBufferSize) + 1, false},
                      LengthCase{0xFFFFFFFFu, false}),
    [](const auto& tested) { return "Length" + std::to_string(tested.param.length); });

TEST(SendCommandTest, SilenceBeforeLengthWordFails) {
    ScriptedTransport t;
    // The four-byte length read finds only two bytes and fails.
    t.reply = {0x02, 0x00};  // two bytes of the length word, then nothing
    StopFlag stop{false};
    Bytes reply;
    EXPECT_FALSE(SendCommand(t, stop, kIdentityCommand, reply, 100));
}

}  // namespace
}  // namespace reduzer
