// TMyUART: raw bytes to and from a TARN Box, over USB (the port name "$BULK$": the first
// entry of the device path list, through libusb) or over a serial device node (termios).
// At most one of the two is open. Every wait pumps the front end's events in 10 ms slices
// and gives up once the stop flag is set.
//
// USB reads fetch whole packets (see UsbDevice); what a transfer brings beyond what ReadArray
// asked for is kept for the next ReadArray on the same connection, and dropped by
// PurgeComport and at close, as the serial port's own queue is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "box/box_transport.h"
#include "box/open_failure.h"
#include "box/serial_port.h"
#include "box/usb_device.h"
#include "core/event_pump.h"
#include "core/stop_flag.h"

namespace reduzer {

// The port name that selects the USB box.
inline constexpr const char* kBulkPortName = "$BULK$";

// Paths ("/dev/bus/usb/BBB/DDD") of the USB boxes found by the last enumeration.
using DevicePathList = std::vector<std::string>;

class TMyUART : public IBoxTransport {
  public:
    // Class requests on the default pipe that close and open the box's port.
    static constexpr std::uint8_t kClassIn = 0xA1;
    static constexpr std::uint8_t kClosePortRequest = 0x06;
    static constexpr std::uint8_t kOpenPortRequest = 0x05;

    TMyUART(StopFlag& doStop, IEventPump& pump, UsbContext& usb, const DevicePathList& paths);
    TMyUART(const TMyUART&) = delete;
    TMyUART& operator=(const TMyUART&) = delete;
    ~TMyUART() override { CloseSerialPort(); }

    // Closes whatever is open, then opens "$BULK$" or the serial node named by PortName (only
    // the part before its first blank). baud plays no part on USB. When it fails,
    // LastOpenFailure() says why.
    bool OpenSerialPort(const std::string& portName, int baud);
    const BoxOpenFailure& LastOpenFailure() const { return openFailure_; }
    void CloseSerialPort();
    bool usbOpen() const { return usb_.IsOpen(); }
    bool serialOpen() const { return serial_.IsOpen(); }

    void PurgeComport() override;
    void SendArray(const std::uint8_t* source, std::size_t wLeng) override;
    bool ReadArray(std::uint8_t* targs, std::size_t leng, int timeoutMs,
                   const StopFlag& doStop) override;

    bool UsbControlTransfer(std::uint8_t bmRequestType, std::uint8_t bRequest, std::uint16_t wValue,
                            std::uint16_t wIndex, std::uint16_t wLength, std::uint8_t* dataBufs,
                            std::uint32_t& bytesTransfered);
    bool UsbWritePipe(std::uint8_t pipeId, std::uint32_t wLength, const std::uint8_t* dataBufs);
    bool UsbReadPipe(std::uint8_t pipeId, std::uint8_t* dataBufs, std::uint32_t rLength,
                     std::uint32_t& bytesTransfered);

  private:
    bool OpenUsb();
    bool UsbOpenFailed();
    // Up to `missing` bytes from the kept surplus, or else from one IN transfer of whole
    // packets; 0 when the transfer brought nothing or failed.
    std::size_t ReadUsb(std::uint8_t* dst, std::size_t missing);
    void DropSurplus();

    StopFlag& FDoStop;
    IEventPump& pump_;
    const DevicePathList& paths_;
    UsbDevice usb_;
    SerialPort serial_;
    std::vector<std::uint8_t> inBuffer_;  // one IN transfer
    std::vector<std::uint8_t> surplus_;   // received, not yet read
    std::size_t surplusAt_ = 0;           // the next unread byte of surplus_
    BoxOpenFailure openFailure_;
};

}  // namespace reduzer
