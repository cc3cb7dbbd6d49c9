// TMyUART over a serial device: a pseudo-terminal whose other side the test holds.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "box/open_failure.h"
#include "box/the_uart.h"
#include "commands/commands.h"
#include "support/box_harness.h"

namespace reduzer::test {
namespace {

using Clock = std::chrono::steady_clock;

// The test holds the pseudo-terminal's master as the box's end while TMyUART opens the slave by
// its path, so bytes written to master_ arrive as port input and bytes the port sends are read
// back from master_.
class SerialTransportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        // ptsname returns a static buffer, so the name is copied before anything else can change
        // it.
        path_ = ::ptsname(master_);
        // Hold the slave too so the master never sees a hangup while the port is reopened.
        slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
    }
    void TearDown() override {
        // The port closes before the slave and master descriptors the test holds.
        uart_.CloseSerialPort();
        ::close(slave_);
        ::close(master_);
    }
    void BoxSends(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    TestPump pump_;
    StopFlag stop_{false};
    UsbContext usb_;
    DevicePathList paths_;
    // Members are built in declaration order, so stop_, pump_, usb_ and paths_ must stay above
    // uart_, which is constructed from them.
    TMyUART uart_{stop_, pump_, usb_, paths_};
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

TEST_F(SerialTransportTest, OpensRaw8N1At115200WithoutFlowControl) {
    // The slave is first set to canonical, echoing, parity and hardware flow control, so the
    // checks below prove OpenSerialPort clears these rather than merely finding them off.
    termios before{};
    ASSERT_EQ(::tcgetattr(slave_, &before), 0);
    before.c_lflag |= ICANON | ECHO;
    before.c_cflag |= PARENB | CRTSCTS;
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &before), 0);

    ASSERT_TRUE(uart_.OpenSerialPort(path_, 115200));
    termios tio{};
    ASSERT_EQ(::tcgetattr(slave_, &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

TEST_F(SerialTransportTest, OpenFailuresAndRepeatedClose) {
    EXPECT_FALSE(uart_.OpenSerialPort("/nonexistent/ttyBOX0", 115200));
    // A device path that does not exist is described as gone.
    EXPECT_EQ(DescribeBoxOpenFailure(uart_.LastOpenFailure()),
              "Cannot open the TARN Box at /nonexistent/ttyBOX0: gone: it was unplugged or reset.");
    EXPECT_FALSE(uart_.OpenSerialPort("", 115200));
    // paths_ is empty, so the bulk port name finds no device to open.
    EXPECT_FALSE(uart_.OpenSerialPort(kBulkPortName, 115200));  // no USB box listed
    // A path followed by " (TARN Box)" still opens the serial device.
    ASSERT_TRUE(uart_.OpenSerialPort(path_ + " (TARN Box)", 115200));
    uart_.CloseSerialPort();
    // A second close of an already closed port does nothing and does not fail.
    uart_.CloseSerialPort();
    EXPECT_FALSE(uart_.serialOpen());
    EXPECT_FALSE(uart_.usbOpen());
}

TEST_F(SerialTransportTest, SendArrayReachesTheBoxAndPurgeDropsStaleInput) {
    ASSERT_TRUE(uart_.OpenSerialPort(path_, 115200));
    BoxSends("stale");
    // The stale bytes are in the port's queue once the box side wrote them.
    uint8_t one = 0;
    // Reading the first stale byte proves the rest is queued on the port before the purge runs;
    // otherwise the purge could pass with nothing to drop.
    ASSERT_TRUE(uart_.ReadArray(&one, 1, 100, stop_));
    EXPECT_EQ(one, 's');
    uart_.PurgeComport();
    BoxSends("new");
    uint8_t got[3] = {};
    // Had "tale" survived the purge, these three bytes would be "tal".
    ASSERT_TRUE(uart_.ReadArray(got, 3, 100, stop_));
    EXPECT_EQ(std::string(got, got + 3), "new");

    const uint8_t frame[] = {4, 0, 0, 0, 'A', 0, 0, 0};
    uart_.SendArray(frame, sizeof frame);
    uint8_t seen[8] = {};
    std::size_t n = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // master_ may hand back the frame in pieces; each read appends what it got, and a result of
    // zero or less adds nothing, until all eight bytes arrive or five seconds pass.
    while (n < sizeof seen && Clock::now() < deadline) {
        const ssize_t r = ::read(master_, seen + n, sizeof seen - n);
        n += r > 0 ? static_cast<std::size_t>(r) : 0;
    }
    EXPECT_EQ(std::string(seen, seen + n), std::string(frame, frame + sizeof frame));
}

TEST_F(SerialTransportTest, ZeroLengthReadSucceedsAtOnce) {
    ASSERT_TRUE(uart_.OpenSerialPort(path_, 115200));
    uint8_t b = 0;
    EXPECT_TRUE(uart_.ReadArray(&b, 0, 100, stop_));
    // A zero-byte request returns before any wait, so the pump never runs.
    EXPECT_EQ(pump_.calls, 0);
}

TEST_F(SerialTransportTest, SilenceFailsAfterAtLeastTheTimeoutWhilePumping) {
    ASSERT_TRUE(uart_.OpenSerialPort(path_, 115200));
    uint8_t buf[4];
    const auto start = Clock::now();
    EXPECT_FALSE(uart_.ReadArray(buf, 4, 100, stop_));
    // At least the full timeout passes, and the pump is driven during the wait.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_GT(pump_.calls, 0);
}

TEST_F(SerialTransportTest, EachDeliveryRestartsTheSilenceCount) {
    ASSERT_TRUE(uart_.OpenSerialPort(path_, 115200));
    // Three chunks 250 ms or more apart: 500 ms in all, above the 400 ms timeout, yet never
    // 400 ms of silence (the margin keeps a loaded machine from making a gap too long).
    const std::string chunks[] = {"ab", "cd", "ef"};
    int next = 0;
    auto last = Clock::now();
    // The first pump call delivers "ab" at once; each later call delivers the next chunk only once
    // 250 ms have passed since the last, so chunks land near 0, 250 and 500 ms.
    pump_.hook = [&](int) {
        if (next < 3 && (next == 0 || Clock::now() - last >= std::chrono::milliseconds(250))) {
            BoxSends(chunks[next++]);
            last = Clock::now();
        }
    };
    const auto start = Clock::now();
    uint8_t buf[6] = {};
    ASSERT_TRUE(uart_.ReadArray(buf, 6, 400, stop_));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(std::string(buf, buf + 6), "abcdef");
}

TEST_F(SerialTransportTest, StopEndsTheWait) {
    ASSERT_TRUE(uart_.OpenSerialPort(path_, 115200));
    // The first pump sets the stop flag; with a 60 s timeout, a single pump call shows the flag is
    // checked after every pump.
    pump_.hook = [&](int) { stop_ = true; };
    uint8_t buf[4];
    EXPECT_FALSE(uart_.ReadArray(buf, 4, 60'000, stop_));
    EXPECT_EQ(pump_.calls, 1);
}

TEST_F(SerialTransportTest, SecondProgramCannotOpenABoxInUse) {
    ASSERT_TRUE(uart_.OpenSerialPort(path_, 115200));
    TMyUART other(stop_, pump_, usb_, paths_);
    // The first TMyUART still holds the device, so the second is refused as busy rather than
    // sharing it.
    EXPECT_FALSE(other.OpenSerialPort(path_ + " (TARN Box)", 115200));
    EXPECT_EQ(DescribeBoxOpenFailure(other.LastOpenFailure()),
              "Cannot open the TARN Box at " + path_ + ": busy: another program is using it.");
    uart_.CloseSerialPort();
    // Once the holder closes, the same device opens for the other.
    EXPECT_TRUE(other.OpenSerialPort(path_, 115200));
}

// Read Box S/N on a box another program holds: the memo keeps its line, the log file (dated
// lines) and the front end's report say why.
TEST_F(SerialTransportTest, CommandKeepsTheMemoLineAndLogsTheReason) {
    // uart_ holds the device, so the harness's BoxLink, opening the same path, is refused.
    ASSERT_TRUE(uart_.OpenSerialPort(path_, 115200));
    BoxHarness h;
    h.settings.boxPort = path_;
    std::vector<std::string> reported;
    h.box.SetOpenFailureReport([&](const std::string& why) { reported.push_back(why); });
    EXPECT_FALSE(ReadBoxSerialNbCommand(h.ctx));
    const std::vector<std::string> attempt{"Open serial port...ERROR",
                                           "ERROR: Cannot open serial port " + path_};
    std::vector<std::string> memo = attempt;
    // The command makes two open attempts, and each writes the same two memo lines.
    memo.insert(memo.end(), attempt.begin(), attempt.end());
    EXPECT_EQ(h.ui.memo, memo);
    const std::string why =
        "Cannot open the TARN Box at " + path_ + ": busy: another program is using it.";
    // Each attempt's reason reaches the front end's report once.
    EXPECT_EQ(reported, (std::vector<std::string>{why, why}));
    const auto log = h.logLines();
    ASSERT_TRUE(log.has_value());
    ASSERT_EQ(log->size(), 2u);
    for (const auto& line : *log) {
        EXPECT_EQ(line.front(), '[');
        // Each log line is a bracketed prefix, a space, then the reason.
        EXPECT_EQ(line.substr(line.find("] ") + 2), why);
    }
}

}  // namespace
}  // namespace reduzer::test
