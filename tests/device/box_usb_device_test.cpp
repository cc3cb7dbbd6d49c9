// The USB transport through libusb against an emulated box with the packet semantics of real
// hardware, Read Box S/N over USB for every packet size and split of a reply, a CDC-ACM box
// read through its tty, and the reasons given for a box that cannot be opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "commands/box_connection.h"
#include "commands/commands.h"
#include "core/box_protocol.h"
#include "support/box_harness.h"
#include "support/umockdev_box.h"

namespace reduzer::test {
namespace {

using ControlSetup = UsbBoxEmulator::Setup;
using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

const UsbDeviceSpec kBox{"1-2", 5, 0x1EC4, 0x8002, 0x0102};
const ControlSetup kGetDescriptor{0x80, 0x06, 0x0100, 0x0000, 18};
const ControlSetup kClosePort{0xA1, 0x06, 0, 0, 1};
const ControlSetup kOpenPort{0xA1, 0x05, 0, 0, 1};

UsbDeviceSpec BoxWithPackets(std::uint16_t packetSize) {
    UsbDeviceSpec spec = kBox;
    spec.packetSize = packetSize;
    return spec;
}

Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(i * 7 + seed + i / 251);
    }
    return b;
}

// An information text that makes the info reply frame exactly frameLength bytes long (length
// word, '!', one byte, the text, its zero and the nine serial bytes).
std::string InfoForFrame(std::size_t frameLength) {
    return "Firmware " + std::string(frameLength - 16 - 9, 'v');
}

Lines GoodRead(const std::string& version, const std::string& serial) {
    return {"Open serial port...OK", "Connecting to the TARN Box...OK",
            "Firmware Version: " + version, "", "TARN Box S/N: " + serial};
}

Lines Twice(const Lines& attempt) {
    Lines all = attempt;
    all.insert(all.end(), attempt.begin(), attempt.end());
    return all;
}

// Sets the stop flag once the limit has passed, so a hang fails the test instead of blocking
// it.
void StopAfter(TestPump& pump, StopFlag& stop, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    pump.hook = [&stop, deadline](int) {
        if (Clock::now() > deadline) {
            stop = true;
        }
    };
}

class UsbTransportTest : public ::testing::Test {
  protected:
    void Start(std::uint16_t packetSize = 64) {
        box_.Plug(tb_, BoxWithPackets(packetSize));
        StopAfter(pump_, stop_, std::chrono::seconds(10));
        link_ = std::make_unique<BoxLink>(pump_, stop_);
        ASSERT_EQ(link_->DetectOnce(), kBulkPortName);
    }
    void TearDown() override { link_.reset(); }
    TMyUART& uart() { return link_->uart(); }

    Testbed tb_;
    UsbBoxEmulator box_;
    TestPump pump_;
    StopFlag stop_{false};
    std::unique_ptr<BoxLink> link_;
};

TEST_F(UsbTransportTest, OpenSendsDescriptorClosePortOpenPortAndCloseSendsClosePort) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(uart().OpenSerialPort(kBulkPortName, 115200));
    EXPECT_TRUE(uart().usbOpen());
    EXPECT_EQ(box_.Setups(), (std::vector<ControlSetup>{kGetDescriptor, kClosePort, kOpenPort}));
    uart().CloseSerialPort();
    EXPECT_FALSE(uart().usbOpen());
    EXPECT_EQ(box_.Setups(),
              (std::vector<ControlSetup>{kGetDescriptor, kClosePort, kOpenPort, kClosePort}));
}

// The class requests' completion status is not looked at: a box that stalls close-port (its
// port was not open) or open-port still opens and answers.
class StalledRequestTest
    : public UsbTransportTest,
      public ::testing::WithParamInterface<std::set<std::pair<std::uint8_t, std::uint8_t>>> {};

TEST_P(StalledRequestTest, StillOpensAndReads) {
    box_.stalled = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(uart().OpenSerialPort(kBulkPortName, 115200));
    EXPECT_EQ(box_.Setups(), (std::vector<ControlSetup>{kGetDescriptor, kClosePort, kOpenPort}));
    box_.QueueReply({1, 2, 3, 4});
    std::uint8_t buf[4];
    ASSERT_TRUE(uart().ReadArray(buf, sizeof buf, 100, stop_));
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{1, 2, 3, 4}));
}

INSTANTIATE_TEST_SUITE_P(
    Box, StalledRequestTest,
    ::testing::Values(std::set<std::pair<std::uint8_t, std::uint8_t>>{{0xA1, 0x06}},
                      std::set<std::pair<std::uint8_t, std::uint8_t>>{{0xA1, 0x05}},
                      std::set<std::pair<std::uint8_t, std::uint8_t>>{{0xA1, 0x06}, {0xA1, 0x05}}),
    [](const auto& tested) {
        return tested.param.size() == 2                ? std::string("Both")
               : tested.param.count({0xA1, 0x06}) != 0 ? std::string("ClosePort")
                                                       : std::string("OpenPort");
    });

TEST_F(UsbTransportTest, DeviceThatIsGoneFailsTheOpenAsGone) {
    ASSERT_NO_FATAL_FAILURE(Start());
    box_.SetGone();
    EXPECT_FALSE(uart().OpenSerialPort(kBulkPortName, 115200));
    const BoxOpenFailure& f = uart().LastOpenFailure();
    EXPECT_EQ(f.problem, BoxOpenProblem::Gone);
    EXPECT_EQ(f.device, DevNode(kBox));
    EXPECT_FALSE(f.serial);
}

TEST_F(UsbTransportTest, DeviceUnpluggedAfterDiscoveryFailsTheOpenAsGone) {
    ASSERT_NO_FATAL_FAILURE(Start());
    tb_.Remove(SysPath(kBox));
    EXPECT_FALSE(uart().OpenSerialPort(kBulkPortName, 115200));
    EXPECT_EQ(uart().LastOpenFailure().problem, BoxOpenProblem::Gone);
}

// Reads of 4 bytes, then of the rest of a 10,000-byte write: every IN transfer asks for whole
// packets (6144 bytes at most, the last one only as many packets as are missing), nothing
// overflows and every byte arrives in order.
struct WholePacketCase {
    std::uint16_t packetSize;
    std::vector<int> inLengths;
};

class WholePacketTest : public UsbTransportTest,
                        public ::testing::WithParamInterface<WholePacketCase> {};

TEST_P(WholePacketTest, InTransfersAskWholePacketsAndKeepTheSurplus) {
    ASSERT_NO_FATAL_FAILURE(Start(GetParam().packetSize));
    ASSERT_TRUE(uart().OpenSerialPort(kBulkPortName, 115200));
    const Bytes data = Pattern(10000, 3);
    box_.QueueReply(data);
    Bytes got(data.size());
    ASSERT_TRUE(uart().ReadArray(got.data(), 4, 100, stop_));
    ASSERT_TRUE(uart().ReadArray(got.data() + 4, got.size() - 4, 100, stop_));
    EXPECT_EQ(got, data);
    EXPECT_EQ(box_.InLengths(), GetParam().inLengths);
    EXPECT_EQ(box_.Overflows(), 0);
}

INSTANTIATE_TEST_SUITE_P(Box, WholePacketTest,
                         ::testing::Values(WholePacketCase{8, {8, 6144, 3848}},
                                           WholePacketCase{64, {64, 6144, 3840}},
                                           WholePacketCase{512, {512, 6144, 3584}}),
                         [](const auto& tested) {
                             return "Packets" + std::to_string(tested.param.packetSize);
                         });

// Two reply frames written back to back: the second one starts inside a packet of the first,
// and what the first read left over is where the next read begins.
class BackToBackTest : public UsbTransportTest,
                       public ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(BackToBackTest, TwoRepliesQueuedBackToBackAreReadInTurn) {
    ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
    ASSERT_TRUE(uart().OpenSerialPort(kBulkPortName, 115200));
    const Bytes first = EncodeBoxFrame(kIdentityReply);
    const Bytes second = EncodeBoxFrame(Pattern(700, 9));
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    box_.QueueReply(both);
    for (const Bytes& frame : {first, second}) {
        std::uint8_t word[4];
        ASSERT_TRUE(uart().ReadArray(word, 4, 100, stop_));
        Bytes payload(GetLe32(word));
        ASSERT_TRUE(uart().ReadArray(payload.data(), payload.size(), 100, stop_));
        EXPECT_EQ(payload, Bytes(frame.begin() + 4, frame.end()));
    }
    EXPECT_EQ(box_.Overflows(), 0);
}

INSTANTIATE_TEST_SUITE_P(Box, BackToBackTest, ::testing::Values(8, 64, 512),
                         [](const auto& tested) {
                             return "Packets" + std::to_string(tested.param);
                         });

TEST_F(UsbTransportTest, PurgeAndCloseDropTheSurplus) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(uart().OpenSerialPort(kBulkPortName, 115200));
    box_.QueueReply({1, 2, 3, 4, 5, 6});  // one packet: 5 and 6 are kept
    std::uint8_t buf[4];
    ASSERT_TRUE(uart().ReadArray(buf, 4, 100, stop_));
    uart().PurgeComport();
    box_.QueueReply({7, 8, 9, 10});
    ASSERT_TRUE(uart().ReadArray(buf, 4, 100, stop_));
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{7, 8, 9, 10}));

    box_.QueueReply({11, 12, 13, 14, 15, 16});
    ASSERT_TRUE(uart().ReadArray(buf, 4, 100, stop_));
    ASSERT_TRUE(uart().OpenSerialPort(kBulkPortName, 115200));  // closes first
    box_.QueueReply({17, 18, 19, 20});
    ASSERT_TRUE(uart().ReadArray(buf, 4, 100, stop_));
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{17, 18, 19, 20}));
}

// A write of whole packets ends with a zero-length packet: no data for the read that gets it,
// which goes on to the next bytes. Zero-length packets alone are silence, not an end of it.
TEST_F(UsbTransportTest, ZeroLengthPacketIsNoDataAndDoesNotEndSilence) {
    ASSERT_NO_FATAL_FAILURE(Start(8));
    ASSERT_TRUE(uart().OpenSerialPort(kBulkPortName, 115200));
    const Bytes whole = Pattern(16, 1);
    box_.QueueReply(whole);  // two packets and a zero-length one
    Bytes got(16);
    ASSERT_TRUE(uart().ReadArray(got.data(), got.size(), 100, stop_));
    EXPECT_EQ(got, whole);
    box_.QueueReply({1, 2, 3});
    std::uint8_t buf[3];
    ASSERT_TRUE(uart().ReadArray(buf, 3, 100, stop_));
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{1, 2, 3}));

    for (int i = 0; i < 200; ++i) {
        box_.QueueReply({});  // zero-length packets only
    }
    const auto start = Clock::now();
    EXPECT_FALSE(uart().ReadArray(buf, 3, 100, stop_));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(UsbTransportTest, PendingInTransferWaitsUntilStopThenIsCancelled) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(uart().OpenSerialPort(kBulkPortName, 115200));
    pump_.hook = [&](int) {
        if (pump_.calls == 20) {
            stop_ = true;
        }
    };
    std::uint8_t buf[4];
    // A silence timeout does not end a pending USB transfer: only the stop flag does.
    EXPECT_FALSE(uart().ReadArray(buf, sizeof buf, 1, stop_));
    const auto events = box_.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "in"), 1);
    EXPECT_EQ(events.back(), "discard");
    // The link is still usable afterwards.
    stop_ = false;
    box_.QueueReply({1, 2, 3, 4});
    ASSERT_TRUE(uart().ReadArray(buf, sizeof buf, 100, stop_));
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{1, 2, 3, 4}));
}

// The kernel hands a cancelled transfer back when it is done with it; until then the front end
// keeps running, and Stop returns as soon as the transfer is back.
TEST_F(UsbTransportTest, StopKeepsThePumpRunningWhileTheCancelledTransferComesBack) {
    box_.discardDelayMs = 300;
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(uart().OpenSerialPort(kBulkPortName, 115200));
    Clock::time_point stoppedAt{};
    long callsAtStop = 0;
    pump_.hook = [&](int) {
        if (pump_.calls == 20) {
            stop_ = true;
            stoppedAt = Clock::now();
            callsAtStop = pump_.calls;
        }
    };
    std::uint8_t buf[4];
    EXPECT_FALSE(uart().ReadArray(buf, sizeof buf, 100, stop_));
    const auto stopTook = Clock::now() - stoppedAt;
    EXPECT_EQ(box_.Events().back(), "discard");
    EXPECT_GE(stopTook, std::chrono::milliseconds(300));  // it did wait for the transfer
    EXPECT_LT(stopTook, std::chrono::milliseconds(1500));
    EXPECT_GT(pump_.calls - callsAtStop, 5);
}

// Read Box S/N over USB: the cases of the packet table, each a good read.
struct PacketCase {
    std::string name;
    std::uint16_t packetSize;
    PacketPlan plan;
    std::size_t infoFrame;  // length of the info reply frame; 0: "Firmware 1.23"
};

void PrintTo(const PacketCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbReadBoxPacketTest : public ::testing::TestWithParam<PacketCase> {};

TEST_P(UsbReadBoxPacketTest, GoodRead) {
    const PacketCase& c = GetParam();
    Testbed tb;
    UsbBoxEmulator box;
    box.boxMode = true;
    box.SetPlan(c.plan);
    box.config.serial = {0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    if (c.infoFrame > 0) {
        box.config.info = InfoForFrame(c.infoFrame);
    }
    box.Plug(tb, BoxWithPackets(c.packetSize));
    BoxHarness h;
    StopAfter(h.pump, h.stop, std::chrono::seconds(10));
    ASSERT_TRUE(ReadBoxSerialNbCommand(h.ctx));
    EXPECT_EQ(h.ui.memo, GoodRead(VersionText(box.config.info), "01.0011:2233-4455:6677"));
    EXPECT_EQ(h.serialListLines(), Lines{"01.0011:2233-4455:6677"});
    EXPECT_EQ(box.Overflows(), 0);
    if (c.plan.lateMs > 0) {
        // Both replies had a packet held back while the program waited for it.
        const auto waits = box.LateWaits();
        ASSERT_EQ(waits.size(), 2u);
        for (const auto w : waits) {
            EXPECT_GE(w.count(), c.plan.lateMs);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Box, UsbReadBoxPacketTest,
    ::testing::Values(PacketCase{"WholeFrameInOnePacketOf64", 64, {}, 60},
                      PacketCase{"WholeFrameInOnePacketOf512", 512, {}, 500},
                      PacketCase{"EightBytePackets", 8, {}, 0},
                      PacketCase{"LengthWordAndPayloadSplit", 64, {{4}}, 0},
                      PacketCase{"ReplyAbove16KiB", 512, {}, 20016},
                      // A pending USB transfer has no time limit: the silence rule counts only
                      // transfers that came back empty, so both gaps are good reads.
                      PacketCase{"PacketAfter90msGap", 64, {{4}, 4, 90}, 0},
                      PacketCase{"PacketAfter130msGap", 64, {{4}, 4, 130}, 0}),
    [](const auto& tested) { return tested.param.name; });

// Never a hang, never a lost byte: every packet size of a bulk endpoint, replies that are
// whole packets (a zero-length packet follows) and replies that are not, split where the
// length word, a packet or nothing ends.
class UsbReadBoxEverySplitTest : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(UsbReadBoxEverySplitTest, GoodReadWhateverThePacketBoundaries) {
    const std::uint16_t size = GetParam();
    const std::vector<std::vector<std::size_t>> splits{
        {}, {1}, {3}, {4}, {5}, {size - 1u}, {size}, {4, 4u + size}, {2, 6, 11, 40}};
    for (const std::size_t frame : {64, 1000}) {
        // One box per reply length; each read has the box write its replies another way.
        Testbed tb;
        UsbBoxEmulator box;
        box.boxMode = true;
        box.config.info = InfoForFrame(frame);
        box.config.serial = {0x0A, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
        box.Plug(tb, BoxWithPackets(size));
        BoxHarness h;
        for (const auto& split : splits) {
            SCOPED_TRACE("frame " + std::to_string(frame) + ", " + std::to_string(split.size()) +
                         " splits, first at " + (split.empty() ? "-" : std::to_string(split[0])));
            box.SetPlan({split});
            StopAfter(h.pump, h.stop, std::chrono::seconds(10));
            ASSERT_TRUE(ReadBoxSerialNbCommand(h.ctx));
            EXPECT_EQ(h.ui.memo, GoodRead(VersionText(box.config.info), "0A.1234:5678-9ABC:DEF0"));
        }
        EXPECT_EQ(box.Overflows(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Box, UsbReadBoxEverySplitTest,
                         ::testing::Values(8, 16, 32, 64, 128, 256, 512), [](const auto& tested) {
                             return "Packets" + std::to_string(tested.param);
                         });

TEST(UsbReadBoxTest, UsbBoxWinsOverSerial) {
    Testbed tb;
    tb.Add(TtyText("1-3", "ttyACM20", 0x1EC4, 0x8002, 20));
    UsbBoxEmulator box;
    box.boxMode = true;
    box.config.serial = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0x2A};
    box.Plug(tb, kBox);
    BoxHarness h;
    ASSERT_TRUE(ReadBoxSerialNbCommand(h.ctx));
    EXPECT_EQ(h.ui.memo, GoodRead("1.23", "FF.0000:0000-0000:002A"));
    EXPECT_EQ(h.serialListLines(), Lines{"FF.0000:0000-0000:002A"});
    EXPECT_FALSE(h.box.uart().usbOpen());
}

// A box that cannot be opened: the memo keeps its line, the log file and the front end's
// report say why.
struct OpenFailureCase {
    std::string name;
    bool gone;
    bool claimedElsewhere;
    std::string reason;
};

class UsbOpenFailureTest : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(UsbOpenFailureTest, MemoLineAndReasonInTheLog) {
    const OpenFailureCase& c = GetParam();
    Testbed tb;
    UsbBoxEmulator box;
    box.claimedElsewhere = c.claimedElsewhere;
    box.Plug(tb, kBox);
    if (c.gone) {
        box.SetGone();
    }
    BoxHarness h;
    std::vector<std::string> reported;
    h.box.SetOpenFailureReport([&](const std::string& why) { reported.push_back(why); });
    EXPECT_FALSE(ReadBoxSerialNbCommand(h.ctx));
    EXPECT_EQ(h.ui.memo,
              Twice({"Open serial port...ERROR", "ERROR: Cannot open serial port $BULK$"}));
    const std::string why = "Cannot open the TARN Box at /dev/bus/usb/001/005: " + c.reason;
    EXPECT_EQ(reported, (Lines{why, why}));
    const auto log = h.logLines();
    ASSERT_TRUE(log.has_value());
    ASSERT_EQ(log->size(), 2u);
    for (const auto& line : *log) {
        EXPECT_EQ(line.substr(line.find("] ") + 2), why);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Box, UsbOpenFailureTest,
    ::testing::Values(OpenFailureCase{"Gone", true, false, "gone: it was unplugged or reset."},
                      OpenFailureCase{"Busy", false, true, "busy: another program is using it."}),
    [](const auto& tested) { return tested.param.name; });

// A CDC-ACM box is read through its tty; its usbfs node is never touched (no claim, no
// detach of cdc_acm, no transfer).
TEST(SerialReadBoxTest, CdcAcmBoxIsReadThroughItsTtyAndNeverClaimed) {
    Testbed tb;
    tb.Add(CdcAcmBoxText(kBox, "ttyACM22", 22));
    UsbBoxEmulator usbSide;
    usbSide.Plug(tb, kBox, false);
    SerialBoxResponder responder(umockdev_testbed_get_dev_fd(tb.get(), "/dev/ttyACM22"),
                                 boxsim::SimConfig{});
    BoxHarness h;
    StopAfter(h.pump, h.stop, std::chrono::seconds(10));
    ASSERT_TRUE(ReadBoxSerialNbCommand(h.ctx));
    EXPECT_EQ(h.ui.memo, GoodRead("1.23", "FF.0000:0000-0000:0000"));
    EXPECT_TRUE(h.box.devicePathList().empty());
    EXPECT_EQ(usbSide.Events(), Lines{});
}

TEST(SerialReadBoxTest, SerialBoxPluggedInWhileWaitingIsFoundWithinOnePass) {
    Testbed tb;
    BoxHarness h;
    h.ui.status = "Ready";
    std::unique_ptr<SerialBoxResponder> responder;
    int passes = 0;
    long detectionsAtPlugIn = -1;
    h.pump.hook = [&](int maxWaitMs) {
        if (maxWaitMs > 0 && ++passes == 3) {
            tb.Add(TtyText("1-3", "ttyACM21", 0x1EC4, 0x8002, 21));
            responder = std::make_unique<SerialBoxResponder>(
                umockdev_testbed_get_dev_fd(tb.get(), "/dev/ttyACM21"), boxsim::SimConfig{});
            detectionsAtPlugIn = h.box.detections();
        }
    };
    ASSERT_TRUE(ReadBoxSerialNbCommand(h.ctx));
    EXPECT_EQ(h.box.detections() - detectionsAtPlugIn, 1);
    EXPECT_EQ(h.ui.memo, GoodRead("1.23", "FF.0000:0000-0000:0000"));
    EXPECT_EQ(h.ui.statusHistory, (Lines{kWaitingForBoxText, "Ready"}));
}

TEST(UsbReadBoxTest, UsbBoxPluggedInWhileWaitingIsFoundWithinOnePass) {
    Testbed tb;
    UsbBoxEmulator box;
    box.boxMode = true;
    BoxHarness h;
    h.ui.status = "Ready";
    int passes = 0;
    long detectionsAtPlugIn = -1;
    h.pump.hook = [&](int maxWaitMs) {
        if (maxWaitMs > 0 && ++passes == 3) {
            box.Plug(tb, kBox);
            detectionsAtPlugIn = h.box.detections();
        }
    };
    ASSERT_TRUE(ReadBoxSerialNbCommand(h.ctx));
    EXPECT_EQ(h.box.detections() - detectionsAtPlugIn, 1);
    EXPECT_EQ(h.ui.memo, GoodRead("1.23", "FF.0000:0000-0000:0000"));
    EXPECT_EQ(h.ui.statusHistory, (Lines{kWaitingForBoxText, "Ready"}));
}

}  // namespace
}  // namespace reduzer::test
