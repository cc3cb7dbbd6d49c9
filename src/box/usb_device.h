// The USB side of the box link over libusb-1.0: a context set up once (it may fail: the program
// then runs without USB boxes), and one opened box with its interface claimed. Every transfer is
// asynchronous and awaited in 10 ms slices that pump the front end's events and obey the stop
// flag, so a box that never answers cannot freeze the window.
//
// Bulk IN: the box sends whole packets of the endpoint's wMaxPacketSize and the host controller
// cannot take a packet larger than what is left of a transfer's buffer (the transfer ends in an
// overflow and the packet is lost), so every IN transfer asks for whole packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/event_pump.h"
#include "core/stop_flag.h"

struct libusb_context;
struct libusb_device_handle;

namespace reduzer {

// libusb's own words for a libusb_error code.
std::string UsbErrorText(int code);

class UsbContext {
  public:
    UsbContext();
    UsbContext(const UsbContext&) = delete;
    UsbContext& operator=(const UsbContext&) = delete;
    ~UsbContext();

    // Null when libusb could not be set up.
    libusb_context* get() const { return ctx_; }

  private:
    libusb_context* ctx_ = nullptr;
};

class UsbDevice {
  public:
    static constexpr std::uint8_t kBulkOut = 0x02;
    static constexpr std::uint8_t kBulkIn = 0x82;
    static constexpr std::size_t kMaxInTransfer = 6144;  // rounded down to whole packets
    static constexpr int kSliceMs = 10;
    static constexpr int kListAttempts = 25;  // 250 ms for a device udev has just announced

    UsbDevice(UsbContext& context, IEventPump& pump);
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;
    ~UsbDevice() { Close(); }

    // Opens the device at a usbfs node ("/dev/bus/usb/BBB/DDD") and claims the interface that
    // carries the bulk endpoints 0x02 and 0x82. A kernel driver that holds that interface is
    // left alone: the claim then fails as busy.
    bool Open(const std::string& devicePath);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    // The libusb_error code of the last failure of open or of a transfer (0: none).
    int LastError() const { return lastError_; }

    // wMaxPacketSize of the bulk IN endpoint of the open box.
    std::size_t InPacketSize() const { return inPacketSize_; }
    // The longest IN transfer: kMaxInTransfer rounded down to whole packets (one packet when a
    // packet is larger).
    std::uint32_t MaxInTransfer() const;
    // The IN transfer that fetches `wanted` bytes: rounded up to whole packets, at most
    // MaxInTransfer(). A box that sends no zero-length packet after a reply of whole packets
    // still completes it, as it is never asked for more packets than the reply needs.
    std::uint32_t InTransferLength(std::size_t wanted) const;

    // One control transfer on the default pipe; the data stage is wLength bytes of data.
    // The completion's status is not looked at: a stalled request has transferred 0 bytes.
    // False when it cannot start, the box is gone, or the stop flag ended the wait.
    bool ControlTransfer(std::uint8_t bmRequestType, std::uint8_t bRequest, std::uint16_t wValue,
                         std::uint16_t wIndex, std::uint16_t wLength, std::uint8_t* data,
                         std::uint32_t& transferred, const StopFlag& stop);
    // One bulk transfer, with the same outcome rules. IN lengths are cut to MaxInTransfer();
    // pass whole packets, or a packet longer than the room left in the buffer overflows.
    bool BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::uint32_t length,
                 const StopFlag& stop);
    bool BulkIn(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t length,
                std::uint32_t& transferred, const StopFlag& stop);

  private:
    struct Pending;
    bool Run(std::unique_ptr<Pending>& pending, std::uint32_t& transferred, const StopFlag& stop);
    bool Fail(int code) {
        lastError_ = code;
        return false;
    }

    UsbContext& context_;
    IEventPump& pump_;
    libusb_device_handle* handle_ = nullptr;
    int interface_ = -1;
    std::size_t inPacketSize_ = 0;
    int lastError_ = 0;
};

}  // namespace reduzer
