#include "box/usb_device.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace reduzer {
namespace {

// "/dev/bus/usb/001/005" -> bus 1, address 5.
bool ParseUsbfsPath(const std::string& path, int& bus, int& address) {
    const auto last = path.rfind('/');
    if (last == std::string::npos || last == 0) {
        return false;
    }
    const auto prev = path.rfind('/', last - 1);
    if (prev == std::string::npos) {
        return false;
    }
    char* end = nullptr;
    const std::string busText = path.substr(prev + 1, last - prev - 1);
    const std::string addrText = path.substr(last + 1);
    bus = static_cast<int>(std::strtol(busText.c_str(), &end, 10));
    if (busText.empty() || *end != '\0') {
        return false;
    }
    address = static_cast<int>(std::strtol(addrText.c_str(), &end, 10));
    return !addrText.empty() && *end == '\0';
}

// The interface whose endpoints include bulk OUT 0x02 and bulk IN 0x82; -1 when none.
int FindBoxInterface(libusb_device* dev) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(dev, &config) != 0) {
        if (libusb_get_config_descriptor(dev, 0, &config) != 0) {
            return -1;
        }
    }
    int found = -1;
    for (int i = 0; i < config->bNumInterfaces && found < 0; ++i) {
        const libusb_interface& itf = config->interface[i];
        for (int a = 0; a < itf.num_altsetting && found < 0; ++a) {
            const libusb_interface_descriptor& alt = itf.altsetting[a];
            bool out = false;
            bool in = false;
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                if ((ep.bmAttributes & 0x03) != LIBUSB_TRANSFER_TYPE_BULK) {
                    continue;
                }
                out = out || ep.bEndpointAddress == UsbDevice::kBulkOut;
                in = in || ep.bEndpointAddress == UsbDevice::kBulkIn;
            }
            if (out && in) {
                found = alt.bInterfaceNumber;
            }
        }
    }
    libusb_free_config_descriptor(config);
    return found;
}

}  // namespace

UsbContext::UsbContext() {
    if (libusb_init(&ctx_) != 0) {
        ctx_ = nullptr;
    }
}

UsbContext::~UsbContext() {
    if (ctx_ != nullptr) {
        libusb_exit(ctx_);
    }
}

struct UsbDevice::Pending {
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    std::vector<std::uint8_t> buffer;
    int completed = 0;

    Pending() = default;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() { libusb_free_transfer(transfer); }

    static void LIBUSB_CALL Done(libusb_transfer* t) {
        static_cast<Pending*>(t->user_data)->completed = 1;
    }
};

UsbDevice::UsbDevice(UsbContext& context, IEventPump& pump) : context_(context), pump_(pump) {}

bool UsbDevice::open(const std::string& devicePath) {
    close();
    libusb_context* ctx = context_.get();
    int bus = 0;
    int address = 0;
    if (ctx == nullptr || !ParseUsbfsPath(devicePath, bus, address)) {
        return false;
    }
    // A box that udev has just announced may not be in libusb's own device list yet (libusb
    // learns of it on its hotplug thread): give it a moment.
    libusb_device** list = nullptr;
    libusb_device* dev = nullptr;
    for (int attempt = 0; dev == nullptr && attempt < kListAttempts; ++attempt) {
        if (attempt > 0) {
            libusb_free_device_list(list, 1);
            list = nullptr;
            pump_.Pump(kSliceMs);
        }
        const ssize_t count = libusb_get_device_list(ctx, &list);
        for (ssize_t i = 0; i < count; ++i) {
            if (libusb_get_bus_number(list[i]) == bus &&
                libusb_get_device_address(list[i]) == address) {
                dev = list[i];
                break;
            }
        }
    }
    int itf = -1;
    libusb_device_handle* handle = nullptr;
    if (dev != nullptr) {
        itf = FindBoxInterface(dev);
        if (itf >= 0 && libusb_open(dev, &handle) != 0) {
            handle = nullptr;
        }
    }
    libusb_free_device_list(list, 1);
    if (handle == nullptr) {
        return false;
    }
    (void)libusb_set_auto_detach_kernel_driver(handle, 1);
    if (libusb_claim_interface(handle, itf) != 0) {
        libusb_close(handle);
        return false;
    }
    handle_ = handle;
    interface_ = itf;
    return true;
}

void UsbDevice::close() {
    if (handle_ == nullptr) {
        return;
    }
    (void)libusb_release_interface(handle_, interface_);
    libusb_close(handle_);
    handle_ = nullptr;
    interface_ = -1;
}

bool UsbDevice::run(std::unique_ptr<Pending>& p, std::uint32_t& transferred, const StopFlag& stop) {
    transferred = 0;
    libusb_context* ctx = context_.get();
    if (p->transfer == nullptr || libusb_submit_transfer(p->transfer) != 0) {
        return false;
    }
    while (p->completed == 0) {
        timeval slice{0, kSliceMs * 1000};
        (void)libusb_handle_events_timeout_completed(ctx, &slice, &p->completed);
        if (p->completed != 0) {
            break;
        }
        pump_.Pump(0);
        if (stop.load()) {
            // The buffer must outlive the transfer: cancel it and wait for the kernel to hand
            // it back before it is freed.
            (void)libusb_cancel_transfer(p->transfer);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (p->completed == 0 && std::chrono::steady_clock::now() < deadline) {
                timeval drain{0, kSliceMs * 1000};
                (void)libusb_handle_events_timeout_completed(ctx, &drain, &p->completed);
            }
            if (p->completed == 0) {
                (void)p.release();  // never handed back: leak rather than free memory in use
            }
            return false;
        }
    }
    if (p->transfer->status != LIBUSB_TRANSFER_COMPLETED) {
        return false;
    }
    transferred = static_cast<std::uint32_t>(p->transfer->actual_length);
    return true;
}

bool UsbDevice::controlTransfer(std::uint8_t bmRequestType, std::uint8_t bRequest,
                                std::uint16_t wValue, std::uint16_t wIndex, std::uint16_t wLength,
                                std::uint8_t* data, std::uint32_t& transferred,
                                const StopFlag& stop) {
    transferred = 0;
    if (handle_ == nullptr) {
        return false;
    }
    auto p = std::make_unique<Pending>();
    p->buffer.assign(LIBUSB_CONTROL_SETUP_SIZE + wLength, 0);
    libusb_fill_control_setup(p->buffer.data(), bmRequestType, bRequest, wValue, wIndex, wLength);
    const bool in = (bmRequestType & LIBUSB_ENDPOINT_IN) != 0;
    if (!in && wLength > 0 && data != nullptr) {
        std::memcpy(p->buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, data, wLength);
    }
    if (p->transfer != nullptr) {
        libusb_fill_control_transfer(p->transfer, handle_, p->buffer.data(), &Pending::Done,
                                     p.get(), 0);
    }
    std::uint32_t n = 0;
    if (!run(p, n, stop)) {
        return false;
    }
    n = std::min<std::uint32_t>(n, wLength);
    if (in && data != nullptr) {
        std::memcpy(data, p->buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, n);
    }
    transferred = n;
    return true;
}

bool UsbDevice::bulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::uint32_t length,
                        const StopFlag& stop) {
    if (handle_ == nullptr) {
        return false;
    }
    auto p = std::make_unique<Pending>();
    p->buffer.assign(data, data + length);
    if (p->transfer != nullptr) {
        libusb_fill_bulk_transfer(p->transfer, handle_, endpoint, p->buffer.data(),
                                  static_cast<int>(length), &Pending::Done, p.get(), 0);
    }
    std::uint32_t n = 0;
    return run(p, n, stop);
}

bool UsbDevice::bulkIn(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t length,
                       std::uint32_t& transferred, const StopFlag& stop) {
    transferred = 0;
    if (handle_ == nullptr) {
        return false;
    }
    length = std::min<std::uint32_t>(length, kMaxInTransfer);
    auto p = std::make_unique<Pending>();
    p->buffer.assign(length, 0);
    if (p->transfer != nullptr) {
        libusb_fill_bulk_transfer(p->transfer, handle_, endpoint | LIBUSB_ENDPOINT_IN,
                                  p->buffer.data(), static_cast<int>(length), &Pending::Done,
                                  p.get(), 0);
    }
    std::uint32_t n = 0;
    if (!run(p, n, stop)) {
        return false;
    }
    n = std::min(n, length);
    std::memcpy(data, p->buffer.data(), n);
    transferred = n;
    return true;
}

}  // namespace reduzer
