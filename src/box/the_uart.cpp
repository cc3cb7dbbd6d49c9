#include "box/the_uart.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace reduzer {
namespace {

constexpr int kSliceMs = 10;

// The standard device-descriptor request, then close-port and open-port.
struct ControlRequest {
    std::uint8_t bmRequestType;
    std::uint8_t bRequest;
    std::uint16_t wValue;
    std::uint16_t wLength;
};
constexpr std::array<ControlRequest, 3> kOpenSequence{{
    {0x80, 0x06, 0x0100, 18},
    {TMyUART::kClassIn, TMyUART::kClosePortRequest, 0, 1},
    {TMyUART::kClassIn, TMyUART::kOpenPortRequest, 0, 1},
}};

}  // namespace

TMyUART::TMyUART(StopFlag& doStop, IEventPump& pump, UsbContext& usb, const DevicePathList& paths)
    : FDoStop(doStop), pump_(pump), paths_(paths), usb_(usb, pump) {}

bool TMyUART::OpenSerialPort(const std::string& portName, int baud) {
    CloseSerialPort();
    openFailure_ = {};
    const std::string name = portName.substr(0, portName.find(' '));
    if (name == kBulkPortName) {
        return OpenUsb();
    }
    // A device node is opened once: there are no numbered aliases to try on Linux.
    if (name.empty()) {
        openFailure_ = {BoxOpenProblem::Other, portName, true, "no port name"};
        return false;
    }
    if (serial_.Open(name, baud)) {
        return true;
    }
    const int error = serial_.LastError();
    openFailure_ = {ProblemFromErrno(error), name, true,
                    error == ENOTTY ? "not a serial port" : std::strerror(error)};
    return false;
}

bool TMyUART::OpenUsb() {
    if (paths_.empty()) {
        openFailure_ = {BoxOpenProblem::Gone, kBulkPortName, false, {}};
        return false;
    }
    if (!usb_.Open(paths_.front())) {
        return UsbOpenFailed();
    }
    for (const ControlRequest& r : kOpenSequence) {
        std::array<std::uint8_t, 18> data{};
        std::uint32_t n = 0;
        if (!UsbControlTransfer(r.bmRequestType, r.bRequest, r.wValue, 0, r.wLength, data.data(),
                                n)) {
            return UsbOpenFailed();  // stays open until the next open or close
        }
    }
    return true;
}

bool TMyUART::UsbOpenFailed() {
    const int code = usb_.LastError();
    openFailure_ = {ProblemFromLibusb(code), paths_.front(), false, UsbErrorText(code)};
    return false;
}

void TMyUART::CloseSerialPort() {
    serial_.Close();
    DropSurplus();
    if (usb_.IsOpen()) {
        std::uint8_t data[1] = {0};
        std::uint32_t n = 0;
        (void)UsbControlTransfer(kClassIn, kClosePortRequest, 0, 0, 1, data, n);
        usb_.Close();
    }
}

void TMyUART::PurgeComport() {
    serial_.Purge();
    DropSurplus();
}

void TMyUART::DropSurplus() {
    surplus_.clear();
    surplusAt_ = 0;
}

std::size_t TMyUART::ReadUsb(std::uint8_t* dst, std::size_t missing) {
    if (surplusAt_ < surplus_.size()) {
        const std::size_t n = std::min(missing, surplus_.size() - surplusAt_);
        std::memcpy(dst, surplus_.data() + surplusAt_, n);
        surplusAt_ += n;
        if (surplusAt_ == surplus_.size()) {
            DropSurplus();
        }
        return n;
    }
    const std::uint32_t ask = usb_.InTransferLength(missing);
    inBuffer_.resize(ask);
    std::uint32_t got = 0;
    if (!UsbReadPipe(UsbDevice::kBulkIn & 0x7F, inBuffer_.data(), ask, got)) {
        return 0;
    }
    got = std::min(got, ask);
    const std::size_t n = std::min<std::size_t>(got, missing);
    std::memcpy(dst, inBuffer_.data(), n);
    surplus_.assign(inBuffer_.begin() + static_cast<std::ptrdiff_t>(n),
                    inBuffer_.begin() + static_cast<std::ptrdiff_t>(got));
    return n;
}

void TMyUART::SendArray(const std::uint8_t* source, std::size_t wLeng) {
    if (usb_.IsOpen()) {
        (void)UsbWritePipe(UsbDevice::kBulkOut, static_cast<std::uint32_t>(wLeng), source);
    } else {
        (void)serial_.Write(source, wLeng);
    }
}

bool TMyUART::ReadArray(std::uint8_t* targs, std::size_t leng, int timeoutMs,
                        const StopFlag& doStop) {
    using Clock = std::chrono::steady_clock;
    std::size_t got = 0;
    if (got == leng) {
        return true;
    }
    // Silence is the time spent waiting after reads that brought nothing, since the last
    // delivery. A pending USB transfer is not silence: only the stop flag ends it. A USB
    // transfer that ends with a zero-length packet brought nothing.
    const auto timeout = std::chrono::milliseconds(std::max(timeoutMs, 0));
    Clock::duration silent{0};
    for (;;) {
        std::size_t n = 0;
        if (usb_.IsOpen()) {
            n = ReadUsb(targs + got, leng - got);
        } else {
            const long r = serial_.ReadSome(targs + got, leng - got);
            n = r > 0 ? static_cast<std::size_t>(r) : 0;
        }
        if (n > 0) {
            got += n;
            silent = Clock::duration{0};
        } else if (doStop.load()) {
            return false;  // a USB wait ended by the stop: no slice more
        } else if (silent >= timeout) {
            // Judged right after a read that found nothing, so a reply that arrived while this
            // thread was not running is never mistaken for silence.
            return false;
        } else {
            // Wait for the next bytes (or the end of the slice), then let the front end run.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(timeout - silent);
            const int slice = static_cast<int>(std::clamp<long long>(left.count(), 1, kSliceMs));
            const auto start = Clock::now();
            if (serial_.IsOpen()) {
                serial_.WaitReadable(slice);
                pump_.Pump(0);
            } else {
                pump_.Pump(slice);
            }
            silent += Clock::now() - start;
        }
        if (doStop.load()) {
            return false;
        }
        if (got == leng) {
            return true;
        }
    }
}

bool TMyUART::UsbControlTransfer(std::uint8_t bmRequestType, std::uint8_t bRequest,
                                 std::uint16_t wValue, std::uint16_t wIndex, std::uint16_t wLength,
                                 std::uint8_t* dataBufs, std::uint32_t& bytesTransfered) {
    return usb_.ControlTransfer(bmRequestType, bRequest, wValue, wIndex, wLength, dataBufs,
                                bytesTransfered, FDoStop);
}

bool TMyUART::UsbWritePipe(std::uint8_t pipeId, std::uint32_t wLength,
                           const std::uint8_t* dataBufs) {
    return usb_.BulkOut(pipeId, dataBufs, wLength, FDoStop);
}

bool TMyUART::UsbReadPipe(std::uint8_t pipeId, std::uint8_t* dataBufs, std::uint32_t rLength,
                          std::uint32_t& bytesTransfered) {
    return usb_.BulkIn(static_cast<std::uint8_t>(pipeId | 0x80), dataBufs, rLength, bytesTransfered,
                       FDoStop);
}

}  // namespace reduzer
