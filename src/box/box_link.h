// BoxLink: everything the program keeps for the box for the whole run: the libusb and libudev
// set-up, the device path list, discovery and the one transport (TMyUART).
//
// Front ends build one at start-up, after their event pump and stop flag exist, and hand its
// address to the commands (CommandContext::box):
//     reduzer::BoxLink box(pump, stopFlag);
// The pump and the flag must be the ones the commands' context carries; both must outlive the
// BoxLink. If libusb or libudev cannot be set up the program still runs: boxes are then simply
// not found that way (a fixed --box-port still works).
#pragma once

#include <functional>
#include <string>

#include "box/discovery.h"
#include "box/the_uart.h"
#include "box/usb_device.h"
#include "core/event_pump.h"
#include "core/stop_flag.h"

namespace reduzer {

class BoxLink {
  public:
    BoxLink(IEventPump& pump, StopFlag& stop);
    BoxLink(const BoxLink&) = delete;
    BoxLink& operator=(const BoxLink&) = delete;

    // One detection: enumerate the USB boxes, set the USB-box flag, look up the port name
    // ("$BULK$", a serial device node, or empty when no box is present).
    // A non-empty fixedPort (--box-port) replaces discovery: it is the port name once a
    // device exists at that path, empty until then.
    std::string DetectOnce(const std::string& fixedPort = {});

    TMyUART& uart() { return uart_; }
    const TMyUART& uart() const { return uart_; }
    const DevicePathList& devicePathList() const { return paths_; }
    bool usbBoxFlag() const { return discovery_.usbBoxFlag; }
    // Detections run so far (for diagnostics and tests).
    long detections() const { return detections_; }

    // Where the reason of a box that cannot be opened goes besides the log file (the
    // terminal's standard error); nowhere by default.
    void SetOpenFailureReport(std::function<void(const std::string&)> report) {
        openFailureReport_ = std::move(report);
    }
    void ReportOpenFailure(const std::string& text) const {
        if (openFailureReport_) {
            openFailureReport_(text);
        }
    }

  private:
    UsbContext usb_;
    UdevContext udev_;
    DevicePathList paths_;
    BoxDiscovery discovery_;
    TMyUART uart_;
    long detections_ = 0;
    std::function<void(const std::string&)> openFailureReport_;
};

}  // namespace reduzer
