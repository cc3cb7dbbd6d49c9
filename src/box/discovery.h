// Finding a TARN Box among the present devices through libudev: USB boxes of the known-model
// table that carry the box's bulk interface (endpoints 0x02 and 0x82), and serial boxes (a tty
// whose USB device is on the box VID/PID list). A USB box always wins.
//
// A box whose bulk interface a kernel tty driver holds (cdc_acm: the interface is bound to it
// and a tty sits under the device) is a serial box, reached through its tty: it is not a USB
// box, so the USB side never claims it or takes it from its driver.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/hardware_id.h"

struct udev;

namespace reduzer {

class UdevContext {
  public:
    UdevContext();
    UdevContext(const UdevContext&) = delete;
    UdevContext& operator=(const UdevContext&) = delete;
    ~UdevContext();

    // Null when libudev could not be set up: then no box is ever found.
    struct udev* get() const {
        return udev_;
    }

  private:
    struct udev* udev_ = nullptr;
};

// The number of the interface with bulk OUT 0x02 and bulk IN 0x82 in a USB configuration (the
// sysfs "descriptors" bytes: device descriptor, then the configuration descriptors); nullopt
// when there is none.
std::optional<int> BoxInterfaceNumber(std::span<const std::uint8_t> descriptors);

class BoxDiscovery {
  public:
    BoxDiscovery(UdevContext& udev, std::vector<std::string>& devicePathList);

    // Refills the device path list with the usbfs nodes of the present, known USB boxes, in
    // enumeration order. False when the devices cannot be enumerated.
    bool FindDeviceFromGuid();

    // "$BULK$" when the USB-box flag is set, else the device node of the first tty whose USB
    // device matches vidPidList or is a known box model whose box interface that tty's driver
    // holds, else empty.
    std::string CheckForReduzerDeviceAvailableAndGetPort(std::span<const std::uint16_t> vidPidList);

    bool usbBoxFlag = false;         // set by the caller after each enumeration
    TMyUsbBoxDesc CurrentBoxHardId;  // the descriptor examined last

  private:
    UdevContext& udev_;
    std::vector<std::string>& paths_;
};

}  // namespace reduzer
