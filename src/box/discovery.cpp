#include "box/discovery.h"

#include <libudev.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "box/the_uart.h"

namespace reduzer {
namespace {

constexpr std::uint8_t kInterfaceDescriptor = 0x04;
constexpr std::uint8_t kEndpointDescriptor = 0x05;
constexpr std::uint8_t kBulk = 0x02;

// A numeric sysfs attribute written in hexadecimal ("1ec4\n"); 0 when absent or not a number.
std::uint16_t HexAttr(udev_device* dev, const char* name) {
    const char* text = udev_device_get_sysattr_value(dev, name);
    if (text == nullptr) {
        return 0;
    }
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 16);
    if (end == text || v > 0xFFFF) {
        return 0;
    }
    return static_cast<std::uint16_t>(v);
}

std::string HardwareIdOf(udev_device* usbDevice) {
    return MakeHardwareId(HexAttr(usbDevice, "idVendor"), HexAttr(usbDevice, "idProduct"),
                          HexAttr(usbDevice, "bcdDevice"));
}

// The raw descriptors: binary, so read from the file rather than as a string attribute.
std::vector<std::uint8_t> ReadDescriptors(udev_device* dev) {
    const char* syspath = udev_device_get_syspath(dev);
    if (syspath == nullptr) {
        return {};
    }
    std::ifstream in(std::string(syspath) + "/descriptors", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

// Runs fn(device) for each device of the subsystem (and devtype, if given) in syspath order;
// stops early when fn returns true.
template <typename Fn>
bool ForEachDevice(struct udev* u, const char* subsystem, const char* devtype, Fn fn) {
    if (u == nullptr) {
        return false;
    }
    udev_enumerate* e = udev_enumerate_new(u);
    if (e == nullptr) {
        return false;
    }
    udev_enumerate_add_match_subsystem(e, subsystem);
    if (devtype != nullptr) {
        udev_enumerate_add_match_property(e, "DEVTYPE", devtype);
    }
    const bool scanned = udev_enumerate_scan_devices(e) == 0;
    udev_list_entry* entry = scanned ? udev_enumerate_get_list_entry(e) : nullptr;
    for (; entry != nullptr; entry = udev_list_entry_get_next(entry)) {
        udev_device* dev = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
        if (dev == nullptr) {
            continue;
        }
        const bool done = fn(dev);
        udev_device_unref(dev);
        if (done) {
            break;
        }
    }
    udev_enumerate_unref(e);
    return scanned;
}

// The kernel driver bound to a device: DRIVER of its uevent, else its driver link. (Asking
// for the link first would drop the uevent's value where the link is missing.)
std::string DriverOf(udev_device* dev) {
    const char* driver = udev_device_get_property_value(dev, "DRIVER");
    if (driver == nullptr || *driver == '\0') {
        driver = udev_device_get_driver(dev);
    }
    return driver != nullptr ? driver : "";
}

bool SameDevice(udev_device* a, udev_device* b) {
    return a != nullptr && b != nullptr &&
           std::strcmp(udev_device_get_syspath(a), udev_device_get_syspath(b)) == 0;
}

// True when the interface `number` of the USB device is bound to a driver that also drives a
// tty of that device: cdc_acm binds the data interface and puts the tty under the control
// interface; a USB serial driver puts it under the interface it binds.
bool HeldByTtyDriver(struct udev* u, udev_device* usbDevice, int number) {
    std::string driver;
    ForEachDevice(u, "usb", "usb_interface", [&](udev_device* itf) {
        if (!SameDevice(udev_device_get_parent(itf), usbDevice) ||
            udev_device_get_sysattr_value(itf, "bInterfaceNumber") == nullptr ||
            HexAttr(itf, "bInterfaceNumber") != number) {
            return false;
        }
        driver = DriverOf(itf);
        return true;
    });
    if (driver.empty()) {
        return false;
    }
    bool held = false;
    ForEachDevice(u, "tty", nullptr, [&](udev_device* tty) {
        udev_device* itf =
            udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_interface");
        held = itf != nullptr && SameDevice(udev_device_get_parent(itf), usbDevice) &&
               DriverOf(itf) == driver;
        return held;
    });
    return held;
}

// A known USB box model whose box interface a tty driver holds (cdc_acm binds any CDC-class
// box, whatever its ids): the libusb road can never open it, so its tty is the box's port even
// when the model is not on the serial list.
bool KnownBoxHeldByTtyDriver(struct udev* u, udev_device* usbDevice) {
    TMyUsbBoxDesc model;
    ExtractCurrentHardwareId(HardwareIdOf(usbDevice), model);
    if (model.BoxType == kBoxTypeNotABox) {
        return false;
    }
    const std::optional<int> itf = BoxInterfaceNumber(ReadDescriptors(usbDevice));
    return itf && HeldByTtyDriver(u, usbDevice, *itf);
}

}  // namespace

UdevContext::UdevContext() : udev_(udev_new()) {}

UdevContext::~UdevContext() {
    if (udev_ != nullptr) {
        udev_unref(udev_);
    }
}

std::optional<int> BoxInterfaceNumber(std::span<const std::uint8_t> d) {
    int number = -1;
    bool out = false;
    bool in = false;
    std::size_t pos = 0;
    while (pos + 2 <= d.size()) {
        const std::size_t len = d[pos];
        if (len < 2 || pos + len > d.size()) {
            break;  // malformed: trust nothing after it
        }
        const std::uint8_t type = d[pos + 1];
        if (type == kInterfaceDescriptor && len >= 3) {
            if (out && in) {
                return number;
            }
            number = d[pos + 2];
            out = in = false;
        } else if (type == kEndpointDescriptor && len >= 4 && (d[pos + 3] & 0x03) == kBulk) {
            out = out || d[pos + 2] == 0x02;
            in = in || d[pos + 2] == 0x82;
        }
        pos += len;
    }
    if (out && in && number >= 0) {
        return number;
    }
    return std::nullopt;
}

BoxDiscovery::BoxDiscovery(UdevContext& udev, std::vector<std::string>& devicePathList)
    : udev_(udev), paths_(devicePathList) {}

bool BoxDiscovery::FindDeviceFromGuid() {
    paths_.clear();
    return ForEachDevice(udev_.get(), "usb", "usb_device", [this](udev_device* dev) {
        ExtractCurrentHardwareId(HardwareIdOf(dev), CurrentBoxHardId);
        if (CurrentBoxHardId.BoxType == kBoxTypeNotABox) {
            return false;
        }
        const char* node = udev_device_get_devnode(dev);
        const std::optional<int> itf = BoxInterfaceNumber(ReadDescriptors(dev));
        if (node != nullptr && itf && !HeldByTtyDriver(udev_.get(), dev, *itf)) {
            paths_.emplace_back(node);
        }
        return false;
    });
}

std::string BoxDiscovery::CheckForReduzerDeviceAvailableAndGetPort(
    std::span<const std::uint16_t> vidPidList) {
    if (usbBoxFlag) {
        return kBulkPortName;
    }
    std::string port;
    ForEachDevice(udev_.get(), "tty", nullptr, [&](udev_device* tty) {
        udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
        if (usb == nullptr) {  // owned by tty
            return false;
        }
        ExtractCurrentHardwareId(HardwareIdOf(usb), CurrentBoxHardId);
        if (!VidPidListContains(vidPidList, CurrentBoxHardId.DevVID, CurrentBoxHardId.DevPID) &&
            !KnownBoxHeldByTtyDriver(udev_.get(), usb)) {
            return false;
        }
        const char* node = udev_device_get_devnode(tty);
        if (node == nullptr || *node == '\0') {
            return false;
        }
        port = node;
        return true;
    });
    return port;
}

}  // namespace reduzer
