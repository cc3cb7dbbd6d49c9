// The USB transport through libusb against an emulated box that answers each transfer live, and
// Read Box S/N over USB and over an emulated serial box found by discovery.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "commands/box_connection.h"
#include "commands/commands.h"
#include "core/box_protocol.h"
#include "support/box_harness.h"
#include "umockdev_box.h"

namespace reduzer::test {
namespace {

using ControlSetup = UsbBoxEmulator::Setup;
using Lines = std::vector<std::string>;

const UsbDeviceSpec kBox{"1-2", 5, 0x1EC4, 0x8002, 0x0102};
const ControlSetup kGetDescriptor{0x80, 0x06, 0x0100, 0x0000, 18};
const ControlSetup kClosePort{0xA1, 0x06, 0, 0, 1};
const ControlSetup kOpenPort{0xA1, 0x05, 0, 0, 1};

class UsbTransportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tb_.add(UsbDeviceText(kBox));
        box_.attach(tb_, DevNode(kBox));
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
    ASSERT_TRUE(uart().OpenSerialPort(kBulkPortName, 115200));
    EXPECT_TRUE(uart().usbOpen());
    EXPECT_EQ(box_.setups(), (std::vector<ControlSetup>{kGetDescriptor, kClosePort, kOpenPort}));
    uart().CloseSerialPort();
    EXPECT_FALSE(uart().usbOpen());
    EXPECT_EQ(box_.setups(),
              (std::vector<ControlSetup>{kGetDescriptor, kClosePort, kOpenPort, kClosePort}));
}

TEST_F(UsbTransportTest, RefusedOpenPortRequestFailsTheOpen) {
    box_.stallRequest = 0x05;
    EXPECT_FALSE(uart().OpenSerialPort(kBulkPortName, 115200));
    EXPECT_EQ(box_.setups(), (std::vector<ControlSetup>{kGetDescriptor, kClosePort, kOpenPort}));
}

TEST_F(UsbTransportTest, ExchangeGoesOutOnBulkOutThenComesBackInChunks) {
    box_.boxMode = true;
    box_.chunkSize = 3;
    box_.config.serial = {0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    ASSERT_TRUE(uart().OpenSerialPort(kBulkPortName, 115200));
    Bytes reply;
    ASSERT_TRUE(SendCommand(uart(), stop_, kInfoCommand, reply, 100));
    EXPECT_EQ(box_.received(), (Bytes{4, 0, 0, 0, 0x49, 0, 0, 0}));
    const auto info = ParseInfoReply(reply);
    EXPECT_EQ(info.infoText, "Firmware 1.23");
    EXPECT_EQ(info.serial, box_.config.serial);

    const auto events = box_.events();
    const auto firstOut = std::find(events.begin(), events.end(), "out");
    ASSERT_NE(firstOut, events.end());
    EXPECT_EQ(std::find(events.begin(), firstOut, "in"), firstOut);  // OUT before any IN
    // The 4-byte length word, then the payload in chunks of 3 bytes.
    const std::size_t chunks = (reply.size() + 2) / 3;
    EXPECT_EQ(std::count(events.begin(), events.end(), "in"),
              static_cast<std::ptrdiff_t>(2 + chunks));
}

TEST_F(UsbTransportTest, InRequestsAreCutTo6144Bytes) {
    ASSERT_TRUE(uart().OpenSerialPort(kBulkPortName, 115200));
    box_.chunkSize = 1 << 20;
    Bytes data(10000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7);
    }
    box_.queueReply(data);
    Bytes got(data.size());
    ASSERT_TRUE(uart().ReadArray(got.data(), got.size(), 100, stop_));
    EXPECT_EQ(got, data);
    EXPECT_EQ(box_.inLengths(), (std::vector<int>{6144, 10000 - 6144}));
}

TEST_F(UsbTransportTest, PendingInTransferWaitsUntilStopThenIsCancelled) {
    ASSERT_TRUE(uart().OpenSerialPort(kBulkPortName, 115200));
    pump_.hook = [&](int) {
        if (pump_.calls == 20) {
            stop_ = true;
        }
    };
    std::uint8_t buf[4];
    // A silence timeout does not end a pending USB transfer: only the stop flag does.
    EXPECT_FALSE(uart().ReadArray(buf, sizeof buf, 1, stop_));
    EXPECT_EQ(pump_.calls, 20);
    const auto events = box_.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "in"), 1);
    EXPECT_EQ(events.back(), "discard");
    // The link is still usable afterwards.
    stop_ = false;
    box_.queueReply({1, 2, 3, 4});
    ASSERT_TRUE(uart().ReadArray(buf, sizeof buf, 100, stop_));
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{1, 2, 3, 4}));
}

Lines GoodRead(const std::string& serial) {
    return {"Open serial port...OK", "Connecting to the TARN Box...OK", "Firmware Version: 1.23",
            "", "TARN Box S/N: " + serial};
}

TEST(UsbReadBoxTest, ReadBoxSerialOverUsb) {
    Testbed tb;
    tb.add(UsbDeviceText(kBox));
    tb.add(TtyText("1-3", "ttyACM20", 0x1EC4, 0x8002, 20));  // USB wins
    UsbBoxEmulator box;
    box.boxMode = true;
    box.chunkSize = 5;
    box.config.serial = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0x2A};
    box.attach(tb, DevNode(kBox));
    BoxHarness h;
    ASSERT_TRUE(ReadBoxSerialNbCommand(h.ctx));
    EXPECT_EQ(h.ui.memo, GoodRead("FF.0000:0000-0000:002A"));
    EXPECT_EQ(h.serialListLines(), Lines{"FF.0000:0000-0000:002A"});
    EXPECT_FALSE(h.box.uart().usbOpen());
}

// The box side of an emulated tty: answers request frames on the pty master as tarn-box-sim.
class SerialBoxResponder {
  public:
    SerialBoxResponder(int master, boxsim::SimConfig config)
        : master_(master), config_(std::move(config)), thread_([this] { Run(); }) {}
    ~SerialBoxResponder() {
        quit_ = true;
        thread_.join();
    }

  private:
    void Run() {
        boxsim::FrameReader reader;
        std::uint8_t buf[256];
        while (!quit_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0 || (p.revents & POLLIN) == 0) {
                continue;  // POLLHUP until the program opens the node: keep waiting
            }
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) {
                ::poll(nullptr, 0, 5);  // EIO while nobody holds the node
                continue;
            }
            reader.feed({buf, static_cast<std::size_t>(n)});
            while (auto request = reader.next()) {
                if (auto reply = boxsim::AnswerRequest(config_, *request)) {
                    (void)::write(master_, reply->bytes.data(), reply->bytes.size());
                }
            }
        }
    }

    int master_;
    boxsim::SimConfig config_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

TEST(SerialReadBoxTest, SerialBoxPluggedInWhileWaitingIsFoundWithinOnePass) {
    Testbed tb;
    BoxHarness h;
    h.ui.status = "Ready";
    std::unique_ptr<SerialBoxResponder> responder;
    int passes = 0;
    long detectionsAtPlugIn = -1;
    h.pump.hook = [&](int maxWaitMs) {
        if (maxWaitMs > 0 && ++passes == 3) {
            tb.add(TtyText("1-3", "ttyACM21", 0x1EC4, 0x8002, 21));
            responder = std::make_unique<SerialBoxResponder>(
                umockdev_testbed_get_dev_fd(tb.get(), "/dev/ttyACM21"), boxsim::SimConfig{});
            detectionsAtPlugIn = h.box.detections();
        }
    };
    ASSERT_TRUE(ReadBoxSerialNbCommand(h.ctx));
    EXPECT_EQ(h.box.detections() - detectionsAtPlugIn, 1);
    EXPECT_EQ(h.ui.memo, GoodRead("FF.0000:0000-0000:0000"));
    EXPECT_EQ(h.ui.statusHistory, (Lines{kWaitingForBoxText, "Ready"}));
}

}  // namespace
}  // namespace reduzer::test

namespace reduzer::test {
namespace {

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
            tb.add(UsbDeviceText(kBox));
            box.attach(tb, DevNode(kBox));
            detectionsAtPlugIn = h.box.detections();
        }
    };
    ASSERT_TRUE(ReadBoxSerialNbCommand(h.ctx));
    EXPECT_EQ(h.box.detections() - detectionsAtPlugIn, 1);
    EXPECT_EQ(h.ui.memo, GoodRead("FF.0000:0000-0000:0000"));
    EXPECT_EQ(h.ui.statusHistory, (Lines{kWaitingForBoxText, "Ready"}));
}

}  // namespace
}  // namespace reduzer::test
