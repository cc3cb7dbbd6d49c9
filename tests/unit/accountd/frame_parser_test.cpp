#include "frame_parser.h"

#include <gtest/gtest.h>

#include "core/bytes.h"
#include "core/protocol.h"

namespace reduzer::accountd {
namespace {

Bytes Frame(std::uint32_t code, std::size_t payload, std::uint8_t first = 0) {
    Bytes frame(4 + payload);
    PutLe32(frame.data(), code);
    for (std::size_t i = 0; i < payload; ++i) {
        frame[4 + i] = static_cast<std::uint8_t>(first + i);
    }
    return frame;
}

struct SizeCase {
    std::uint32_t code;
    std::size_t payload;
};

class FrameSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FrameSizes, FrameIsCompleteExactlyWhenItsLastByteArrives) {
    const Bytes frame = Frame(GetParam().code, GetParam().payload, 7);
    FrameParser parser(1024);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        EXPECT_EQ(parser.Parse(nullptr).status, ParseStatus::Incomplete) << i;
        ASSERT_TRUE(parser.Append(&frame[i], 1));
    }
    const ParseResult r = parser.Parse(nullptr);
    ASSERT_EQ(r.status, ParseStatus::Complete);
    EXPECT_EQ(r.request, GetParam().code);
    EXPECT_EQ(r.frameSize, frame.size());
    EXPECT_TRUE(std::equal(parser.Payload().begin(), parser.Payload().end(), frame.begin() + 4));
    parser.Consume();
    EXPECT_EQ(parser.Buffered(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FrameSizes,
    ::testing::Values(SizeCase{CmdServerChallenge, 128}, SizeCase{CmdCipherCheck, 269},
                      SizeCase{CmdConnectionKey, 128}, SizeCase{CmdLogin, 128},
                      SizeCase{CmdCreateAccount, 128}, SizeCase{CmdRechargeAccount, 128},
                      SizeCase{CmdDownloadOwnInfo, 0}, SizeCase{CmdSupportCostQuery, 128},
                      SizeCase{CmdExtendSupport, 128}, SizeCase{CmdCreditsCount, 0},
                      SizeCase{CmdAddCreditsToBox, 128}));

TEST(FrameParser, UnknownCodeIsReportedOnceItsFourBytesAreIn) {
    FrameParser parser(1024);
    const Bytes frame = Frame(0x1FE473BA, 0);
    ASSERT_TRUE(parser.Append(frame.data(), 3));
    EXPECT_EQ(parser.Parse(nullptr).status, ParseStatus::Incomplete);
    ASSERT_TRUE(parser.Append(frame.data() + 3, 1));
    const ParseResult r = parser.Parse(nullptr);
    EXPECT_EQ(r.status, ParseStatus::Unknown);
    EXPECT_EQ(r.request, 0x1FE473BAu);
}

TEST(FrameParser, FramesBackToBackComeOutOneByOne) {
    Bytes stream = Frame(CmdCreditsCount, 0);
    const Bytes second = Frame(CmdLogin, 128, 1);
    stream.insert(stream.end(), second.begin(), second.end());
    FrameParser parser(1024);
    ASSERT_TRUE(parser.Append(stream.data(), stream.size()));
    EXPECT_EQ(parser.Parse(nullptr).request, CmdCreditsCount);
    parser.Consume();
    const ParseResult r = parser.Parse(nullptr);
    EXPECT_EQ(r.status, ParseStatus::Complete);
    EXPECT_EQ(r.request, CmdLogin);
    EXPECT_EQ(parser.Payload()[0], 1);
}

// The client enciphers frame 1, then deciphers answer 1, then enciphers frame 2, all with one
// state. Frame 2 may reach the server together with frame 1, but must not be deciphered until
// the answer to frame 1 has taken its keystream.
TEST(FrameParser, DeciphersEachByteOnceAndOnlyWhenItsFrameIsReached) {
    const std::uint8_t key[5] = {1, 2, 3, 4, 5};
    Rc4Stream client;
    client.PrepareRC4State(key, 5);
    Bytes first = Frame(CmdCreditsCount, 0);
    Bytes second = Frame(CmdExtendSupport, 128, 9);
    const Bytes plainSecond = second;
    std::uint8_t answer[5] = {};
    client.CryptWithRC4(first.data(), static_cast<std::int32_t>(first.size()));
    client.CryptWithRC4(answer, 5);
    client.CryptWithRC4(second.data(), static_cast<std::int32_t>(second.size()));

    Bytes stream = first;
    stream.insert(stream.end(), second.begin(), second.end());
    for (std::size_t split = 1; split < stream.size(); split += 7) {
        Rc4Stream server;
        server.PrepareRC4State(key, 5);
        FrameParser parser(1024);
        ASSERT_TRUE(parser.Append(stream.data(), split));
        ParseResult r = parser.Parse(&server);
        if (split < 4) {
            ASSERT_EQ(r.status, ParseStatus::Incomplete);
            ASSERT_TRUE(parser.Append(stream.data() + split, stream.size() - split));
            r = parser.Parse(&server);
        } else {
            ASSERT_TRUE(parser.Append(stream.data() + split, stream.size() - split));
        }
        ASSERT_EQ(r.status, ParseStatus::Complete) << split;
        ASSERT_EQ(r.request, CmdCreditsCount);
        parser.Consume();
        std::uint8_t reply[5] = {};
        server.CryptWithRC4(reply, 5);  // the answer to frame 1
        // Parsing more than once must not decipher anything twice.
        (void)parser.Parse(&server);
        r = parser.Parse(&server);
        ASSERT_EQ(r.status, ParseStatus::Complete) << split;
        EXPECT_EQ(r.request, CmdExtendSupport);
        EXPECT_TRUE(
            std::equal(parser.Payload().begin(), parser.Payload().end(), plainSecond.begin() + 4))
            << split;
    }
}

TEST(FrameParser, RefusesBytesBeyondItsCapacity) {
    FrameParser parser(kLargestFrame);
    const Bytes big(kLargestFrame, 0);
    EXPECT_TRUE(parser.Append(big.data(), big.size()));
    const std::uint8_t one = 0;
    EXPECT_FALSE(parser.Append(&one, 1));
    EXPECT_TRUE(parser.FreeSpace().empty());
}

}  // namespace
}  // namespace reduzer::accountd
