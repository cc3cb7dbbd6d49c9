// Discovery against emulated devices: USB boxes by model and interface, serial boxes by their
// USB device's ids, boxes held by a kernel tty driver by their tty, USB winning over serial.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/box_harness.h"
#include "support/umockdev_box.h"

namespace reduzer::test {
namespace {

struct DiscoveryCase {
    std::string name;
    std::vector<std::string> devices;  // device descriptions
    std::vector<std::string> paths;    // the device path list
    std::string port;
};

void PrintTo(const DiscoveryCase& c, std::ostream* os) {
    *os << c.name;
}

const UsbDeviceSpec kBox{"1-2", 5, 0x1EC4, 0x8002, 0x0102};

UsbDeviceSpec Usb(std::string port, int devnum, std::uint16_t vid, std::uint16_t pid,
                  std::uint16_t rev) {
    return {std::move(port), devnum, vid, pid, rev};
}

std::vector<DiscoveryCase> Cases() {
    UsbDeviceSpec wrongEndpoints = kBox;
    wrongEndpoints.outEndpoint = 0x01;
    wrongEndpoints.inEndpoint = 0x81;
    UsbDeviceSpec split = kBox;
    split.splitInterfaces = true;
    return {
        {"NothingPresent", {}, {}, ""},
        {"SerialBox", {TtyText("1-3", "ttyACM10", 0x1EC4, 0x8002, 10)}, {}, "/dev/ttyACM10"},
        {"SerialBoxOtherListedProduct",
         {TtyText("1-3", "ttyACM10", 0x1EC4, 0x8024, 10)},
         {},
         "/dev/ttyACM10"},
        {"SerialUsbOnlyModelIsNoBox", {TtyText("1-3", "ttyACM10", 0x1EC4, 0x80A2, 10)}, {}, ""},
        {"SerialOtherVendor", {TtyText("1-3", "ttyACM10", 0x0403, 0x6001, 10)}, {}, ""},
        {"PlainSerialPortIsNoBox", {PlainTtyText("ttyS10", 74)}, {}, ""},
        {"FirstMatchingTtyWins",
         {PlainTtyText("ttyS10", 74), TtyText("1-3", "ttyACM10", 0x0403, 0x6001, 10),
          TtyText("1-4", "ttyACM11", 0x1EC4, 0x8004, 11)},
         {},
         "/dev/ttyACM11"},
        {"UsbBox", {UsbDeviceText(kBox)}, {"/dev/bus/usb/001/005"}, "$BULK$"},
        {"UsbOnlyModel",
         {UsbDeviceText(Usb("1-2", 5, 0x1EC4, 0x80A2, 0x0001))},
         {"/dev/bus/usb/001/005"},
         "$BULK$"},
        {"NxpModelRightRevision",
         {UsbDeviceText(Usb("1-2", 5, 0x1FC9, 0x000C, 0x8802))},
         {"/dev/bus/usb/001/005"},
         "$BULK$"},
        {"NxpModelOtherRevision", {UsbDeviceText(Usb("1-2", 5, 0x1FC9, 0x000C, 0x0100))}, {}, ""},
        {"KnownModelWithoutBoxEndpoints", {UsbDeviceText(wrongEndpoints)}, {}, ""},
        {"KnownModelEndpointsOnTwoInterfaces", {UsbDeviceText(split)}, {}, ""},
        {"UsbNonBoxes",
         {UsbDeviceText(Usb("1-4", 7, 0x046D, 0xC52B, 0x1211)),
          UsbDeviceText(Usb("1-5", 8, 0x1EC5, 0x8002, 0x0100))},
         {},
         ""},
        // The kernel's cdc_acm holds the bulk interface: a serial box, never a "$BULK$" one.
        {"CdcAcmBoxByItsTty", {CdcAcmBoxText(kBox, "ttyACM13", 13)}, {}, "/dev/ttyACM13"},
        // A USB-only model taken by cdc_acm can only be reached through its tty.
        {"CdcAcmUsbOnlyModelByItsTty",
         {CdcAcmBoxText(Usb("1-2", 5, 0x1EC4, 0x80A2, 0x0001), "ttyACM14", 14)},
         {},
         "/dev/ttyACM14"},
        {"CdcAcmUnknownModelIsNoBox",
         {CdcAcmBoxText(Usb("1-2", 5, 0x1EC5, 0x80A2, 0x0001), "ttyACM15", 15)},
         {},
         ""},
        {"UsbSerialDriverBoxByItsTty",
         {UsbSerialBoxText(kBox, "ttyUSB13", 13)},
         {},
         "/dev/ttyUSB13"},
        // Another program's claim is no tty driver: still the USB box (its open says busy).
        {"UsbBoxClaimedByAnotherProgram",
         {UsbDeviceText(kBox, "usbfs")},
         {"/dev/bus/usb/001/005"},
         "$BULK$"},
        {"UsbWinsOverSerial",
         {TtyText("1-3", "ttyACM10", 0x1EC4, 0x8002, 10), UsbDeviceText(kBox)},
         {"/dev/bus/usb/001/005"},
         "$BULK$"},
        {"TwoUsbBoxesGiveTwoPaths",
         {UsbDeviceText(kBox), UsbDeviceText(Usb("1-6", 9, 0x1EC4, 0x8022, 0x0200)),
          UsbDeviceText(Usb("1-4", 7, 0x046D, 0xC52B, 0x1211))},
         {"/dev/bus/usb/001/005", "/dev/bus/usb/001/009"},
         "$BULK$"},
    };
}

class DiscoveryTest : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(DiscoveryTest, DevicePathListAndPortName) {
    const DiscoveryCase& c = GetParam();
    Testbed tb;
    for (const auto& d : c.devices) {
        tb.Add(d);
    }
    TestPump pump;
    StopFlag stop{false};
    BoxLink link(pump, stop);
    EXPECT_EQ(link.DetectOnce(), c.port);
    EXPECT_EQ(link.devicePathList(), c.paths);
    EXPECT_EQ(link.usbBoxFlag(), !c.paths.empty());
}

INSTANTIATE_TEST_SUITE_P(Umockdev, DiscoveryTest, ::testing::ValuesIn(Cases()),
                         [](const auto& tested) { return tested.param.name; });

TEST(DiscoveryTest, EveryDetectionEnumeratesAfresh) {
    Testbed tb;
    TestPump pump;
    StopFlag stop{false};
    BoxLink link(pump, stop);
    EXPECT_EQ(link.DetectOnce(), "");
    tb.Add(TtyText("1-3", "ttyACM12", 0x1EC4, 0x8002, 12));
    EXPECT_EQ(link.DetectOnce(), "/dev/ttyACM12");
    tb.Add(UsbDeviceText(kBox));
    EXPECT_EQ(link.DetectOnce(), "$BULK$");
}

TEST(DiscoveryTest, FixedPortSkipsDiscovery) {
    Testbed tb;
    tb.Add(UsbDeviceText(kBox));
    TestPump pump;
    StopFlag stop{false};
    BoxLink link(pump, stop);
    EXPECT_EQ(link.DetectOnce("/dev/null"), "/dev/null");
    EXPECT_TRUE(link.devicePathList().empty());
}

}  // namespace
}  // namespace reduzer::test
