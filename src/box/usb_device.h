// The USB side of the box link over libusb-1.0: a context set up once (it may fail: the program
// then runs without USB boxes), and one opened box with its interface claimed. Every transfer is
// asynchronous and awaited in 10 ms slices that pump the front end's events and obey the stop
// flag, so a box that never answers cannot freeze the window.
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
    static constexpr std::size_t kMaxInTransfer = 6144;
    static constexpr int kSliceMs = 10;
    static constexpr int kListAttempts = 25;  // 250 ms for a device udev has just announced

    UsbDevice(UsbContext& context, IEventPump& pump);
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;
    ~UsbDevice() { close(); }

    // Opens the device at a usbfs node ("/dev/bus/usb/BBB/DDD") and claims the interface that
    // carries the bulk endpoints 0x02 and 0x82 (detaching a kernel driver if one holds it).
    bool open(const std::string& devicePath);
    void close();
    bool isOpen() const { return handle_ != nullptr; }

    // One control transfer on the default pipe; the data stage is wLength bytes of data.
    bool controlTransfer(std::uint8_t bmRequestType, std::uint8_t bRequest, std::uint16_t wValue,
                         std::uint16_t wIndex, std::uint16_t wLength, std::uint8_t* data,
                         std::uint32_t& transferred, const StopFlag& stop);
    // One bulk transfer; IN requests are cut to kMaxInTransfer bytes.
    bool bulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::uint32_t length,
                 const StopFlag& stop);
    bool bulkIn(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t length,
                std::uint32_t& transferred, const StopFlag& stop);

  private:
    struct Pending;
    bool run(std::unique_ptr<Pending>& pending, std::uint32_t& transferred, const StopFlag& stop);

    UsbContext& context_;
    IEventPump& pump_;
    libusb_device_handle* handle_ = nullptr;
    int interface_ = -1;
};

}  // namespace reduzer
