/*
 * Finds a USB box by its usbfs path, claims the interface that carries its bulk endpoints, and
 * runs control and bulk transfers on it through libusb's asynchronous API. Each transfer builds a
 * Pending that owns the libusb transfer and a copy of the data. Run submits it and loops on
 * libusb's event handling in 10 ms slices, pumping the front end between slices and cancelling
 * once the stop flag is set. Open sets the handle, the claimed interface number and the IN packet
 * size, and Close clears them; any transfer while they are unset returns false at once. Failures
 * in Open and Run record their libusb code for LastError.
 */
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
    // The last two path components become bus and address in base 10: "/dev/bus/usb/001/005" gives
    // bus 1, address 5. A path with fewer than two slashes, or with only a leading one, is
    // refused. So is an empty component or one that holds text strtol does not consume.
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

struct BoxInterface {
    int number = -1;
    std::size_t inPacketSize = 0;
};

// The interface whose endpoints include bulk OUT 0x02 and bulk IN 0x82, with the IN endpoint's
// packet size; number -1 when there is none.
BoxInterface FindBoxInterface(libusb_device* dev) {
    libusb_config_descriptor* config = nullptr;
    // The active configuration is searched first; a device without one, or whose active descriptor
    // cannot be read, is searched in its first configuration instead.
    if (libusb_get_active_config_descriptor(dev, &config) != 0) {
        if (libusb_get_config_descriptor(dev, 0, &config) != 0) {
            return {};
        }
    }
    BoxInterface found;
    // The found.number checks end both outer loops at the first alternate setting that has both
    // endpoints, so that setting's interface number and IN packet size win.
    for (int i = 0; i < config->bNumInterfaces && found.number < 0; ++i) {
        const libusb_interface& itf = config->interface[i];
        for (int a = 0; a < itf.num_altsetting && found.number < 0; ++a) {
            const libusb_interface_descriptor& alt = itf.altsetting[a];
            bool out = false;
            std::size_t inPacket = 0;
            bool in = false;
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                // The low two bits of bmAttributes give the transfer type, so interrupt or
                // isochronous endpoints at the same addresses do not count.
                if ((ep.bmAttributes & 0x03) != LIBUSB_TRANSFER_TYPE_BULK) {
                    continue;
                }
                out = out || ep.bEndpointAddress == UsbDevice::kBulkOut;
                if (ep.bEndpointAddress == UsbDevice::kBulkIn) {
                    in = true;
                    inPacket = ep.wMaxPacketSize & 0x07FF;  // bits 11-12 are not for bulk
                }
            }
            if (out && in) {
                found = {alt.bInterfaceNumber, inPacket};
            }
        }
    }
    libusb_free_config_descriptor(config);
    return found;
}

}  // namespace

std::string UsbErrorText(int code) {
    return libusb_strerror(code);
}

UsbContext::UsbContext() {
    // A failed init leaves ctx_ null; the destructor then skips libusb_exit, and every
    // UsbDevice::Open on this context fails with LIBUSB_ERROR_NOT_SUPPORTED.
    if (libusb_init(&ctx_) != 0) {
        ctx_ = nullptr;
    }
}

UsbContext::~UsbContext() {
    if (ctx_ != nullptr) {
        libusb_exit(ctx_);
    }
}

// Owns one libusb transfer and the buffer it reads or writes. completed is the flag libusb's event
// handling watches; Done sets it to 1 when the transfer finishes, whatever its status.
struct UsbDevice::Pending {
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    std::vector<std::uint8_t> buffer;
    int completed = 0;

    Pending() = default;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() { libusb_free_transfer(transfer); }

    // user_data is the Pending itself, set when the transfer is filled, so the callback only
    // raises the flag; Run reads status and length from the transfer afterwards.
    static void LIBUSB_CALL Done(libusb_transfer* t) {
        static_cast<Pending*>(t->user_data)->completed = 1;
    }
};

UsbDevice::UsbDevice(UsbContext& context, IEventPump& pump) : context_(context), pump_(pump) {}

bool UsbDevice::Open(const std::string& devicePath) {
    Close();
    lastError_ = 0;
    libusb_context* ctx = context_.get();
    int bus = 0;
    int address = 0;
    // Without a context no device can be listed; the failure text then classes it as Other.
    if (ctx == nullptr) {
        return Fail(LIBUSB_ERROR_NOT_SUPPORTED);
    }
    if (!ParseUsbfsPath(devicePath, bus, address)) {
        return Fail(LIBUSB_ERROR_INVALID_PARAM);
    }
    // A box that udev has just announced may not be in libusb's own device list yet (libusb
    // learns of it on its hotplug thread): give it a moment.
    libusb_device** list = nullptr;
    libusb_device* dev = nullptr;
    // At most kListAttempts listings, each retry after a 10 ms pump: 25 tries give the hotplug
    // thread about 250 ms. The list of a failed try is freed before the next is fetched. The loop
    // stops at the first match, so dev still points into the list held in list.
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
    BoxInterface itf;
    libusb_device_handle* handle = nullptr;
    int rc = LIBUSB_ERROR_NO_DEVICE;  // not (or no longer) on the bus
    if (dev != nullptr) {
        itf = FindBoxInterface(dev);
        // A device without an interface carrying both bulk endpoints fails as NOT_SUPPORTED before
        // it is opened.
        rc = itf.number < 0 ? LIBUSB_ERROR_NOT_SUPPORTED : libusb_open(dev, &handle);
    }
    // The list is freed only after libusb_open because dev points into it; the open handle holds
    // its own reference to the device.
    libusb_free_device_list(list, 1);
    if (rc != 0) {
        return Fail(rc);
    }
    // No automatic detach: a kernel driver on the box interface (a tty driver above all) keeps
    // it, and the claim fails as busy.
    rc = libusb_claim_interface(handle, itf.number);
    // A failed claim closes the handle again, so nothing is stored and the object stays closed.
    if (rc != 0) {
        libusb_close(handle);
        return Fail(rc);
    }
    // The members are set only after every step has succeeded, so IsOpen stays false on any
    // failure.
    handle_ = handle;
    interface_ = itf.number;
    inPacketSize_ = itf.inPacketSize;
    return true;
}

void UsbDevice::Close() {
    if (handle_ == nullptr) {
        return;
    }
    (void)libusb_release_interface(handle_, interface_);
    // The interface is released first because the claim belongs to this handle.
    libusb_close(handle_);
    handle_ = nullptr;
    interface_ = -1;
    // With inPacketSize_ back at 0, MaxInTransfer and InTransferLength use kMaxInTransfer as the
    // packet size until the next Open.
    inPacketSize_ = 0;
}

std::uint32_t UsbDevice::MaxInTransfer() const {
    // A descriptor without a packet size: 6144 is a whole number of packets of every size a
    // bulk endpoint may have (8 to 1024).
    const std::size_t packet = inPacketSize_ > 0 ? inPacketSize_ : kMaxInTransfer;
    // Packets of 512 give 6144 / 512 * 512 = 6144, and 1024 gives 6 * 1024 = 6144. With no packet
    // size, the packet is 6144 itself. std::max keeps one packet when a packet is larger than
    // kMaxInTransfer and the division gives 0.
    return static_cast<std::uint32_t>(std::max(packet, kMaxInTransfer / packet * packet));
}

std::uint32_t UsbDevice::InTransferLength(std::size_t wanted) const {
    const std::size_t packet = inPacketSize_ > 0 ? inPacketSize_ : kMaxInTransfer;
    // wanted is rounded up to whole packets, one packet at least. With 64-byte packets, both 10
    // bytes and 0 bytes ask for 64. With 512-byte packets, 7000 bytes round to 14 * 512 = 7168 and
    // are then cut to 6144.
    const std::size_t whole = std::max<std::size_t>(1, (wanted + packet - 1) / packet) * packet;
    return static_cast<std::uint32_t>(std::min<std::size_t>(whole, MaxInTransfer()));
}

bool UsbDevice::Run(std::unique_ptr<Pending>& p, std::uint32_t& transferred, const StopFlag& stop) {
    transferred = 0;
    libusb_context* ctx = context_.get();
    // A null transfer means libusb_alloc_transfer failed when the Pending was made; the callers
    // then skipped the fill.
    if (p->transfer == nullptr) {
        return Fail(LIBUSB_ERROR_NO_MEM);
    }
    if (const int rc = libusb_submit_transfer(p->transfer); rc != 0) {
        return Fail(rc);
    }
    // The event call returns once completed is set or the 10 ms slice ends; the check right after
    // it skips the pump and the stop check for a transfer that has already finished.
    while (p->completed == 0) {
        timeval slice{0, kSliceMs * 1000};
        (void)libusb_handle_events_timeout_completed(ctx, &slice, &p->completed);
        if (p->completed != 0) {
            break;
        }
        pump_.Pump(0);
        if (stop.load()) {
            // The buffer must outlive the transfer: cancel it and wait for the kernel to hand
            // it back before it is freed, keeping the front end alive meanwhile.
            (void)libusb_cancel_transfer(p->transfer);
            // A cancelled transfer still completes through Done, so the drain loop waits on
            // completed, giving it up to 2 seconds.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (p->completed == 0 && std::chrono::steady_clock::now() < deadline) {
                timeval drain{0, kSliceMs * 1000};
                (void)libusb_handle_events_timeout_completed(ctx, &drain, &p->completed);
                if (p->completed == 0) {
                    pump_.Pump(0);
                }
            }
            if (p->completed == 0) {
                (void)p.release();  // never handed back: leak rather than free memory in use
            }
            return Fail(LIBUSB_ERROR_INTERRUPTED);
        }
    }
    // A stall or another error of the box's own is not a failure of the wait: what arrived
    // counts. Only a box that is gone (or a transfer cancelled by others) fails.
    switch (p->transfer->status) {
        case LIBUSB_TRANSFER_NO_DEVICE:
            return Fail(LIBUSB_ERROR_NO_DEVICE);
        case LIBUSB_TRANSFER_CANCELLED:
            return Fail(LIBUSB_ERROR_INTERRUPTED);
        default:
            break;
    }
    // Every other status, a stall, timeout or overflow among them, counts what actual_length
    // reports; a negative length counts as 0.
    transferred = static_cast<std::uint32_t>(std::max(p->transfer->actual_length, 0));
    return true;
}

bool UsbDevice::ControlTransfer(std::uint8_t bmRequestType, std::uint8_t bRequest,
                                std::uint16_t wValue, std::uint16_t wIndex, std::uint16_t wLength,
                                std::uint8_t* data, std::uint32_t& transferred,
                                const StopFlag& stop) {
    transferred = 0;
    if (handle_ == nullptr) {
        return false;
    }
    auto p = std::make_unique<Pending>();
    // The buffer holds the 8-byte setup packet followed by the wLength bytes of the data stage,
    // the layout libusb_fill_control_transfer expects.
    p->buffer.assign(LIBUSB_CONTROL_SETUP_SIZE + wLength, 0);
    libusb_fill_control_setup(p->buffer.data(), bmRequestType, bRequest, wValue, wIndex, wLength);
    const bool in = (bmRequestType & LIBUSB_ENDPOINT_IN) != 0;
    // Only an OUT request with data copies it in; an IN request leaves zeros for the box to
    // overwrite.
    if (!in && wLength > 0 && data != nullptr) {
        std::memcpy(p->buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, data, wLength);
    }
    // A timeout of 0 means libusb never times the transfer out, so only completion or the stop
    // flag ends Run's wait.
    if (p->transfer != nullptr) {
        libusb_fill_control_transfer(p->transfer, handle_, p->buffer.data(), &Pending::Done,
                                     p.get(), 0);
    }
    std::uint32_t n = 0;
    if (!Run(p, n, stop)) {
        return false;
    }
    // actual_length of a control transfer counts the data stage only; it is cut to wLength before
    // copying from the bytes after the setup packet.
    n = std::min<std::uint32_t>(n, wLength);
    if (in && data != nullptr) {
        std::memcpy(data, p->buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, n);
    }
    transferred = n;
    return true;
}

bool UsbDevice::BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::uint32_t length,
                        const StopFlag& stop) {
    if (handle_ == nullptr) {
        return false;
    }
    auto p = std::make_unique<Pending>();
    // The data is copied into the Pending, so the caller's array need not outlive a transfer left
    // with the kernel after a stop.
    p->buffer.assign(data, data + length);
    if (p->transfer != nullptr) {
        libusb_fill_bulk_transfer(p->transfer, handle_, endpoint, p->buffer.data(),
                                  static_cast<int>(length), &Pending::Done, p.get(), 0);
    }
    std::uint32_t n = 0;
    return Run(p, n, stop);
}

bool UsbDevice::BulkIn(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t length,
                       std::uint32_t& transferred, const StopFlag& stop) {
    transferred = 0;
    if (handle_ == nullptr) {
        return false;
    }
    // Cut to the same limit InTransferLength rounds to, so a length taken from InTransferLength
    // stays whole packets.
    length = std::min(length, MaxInTransfer());
    auto p = std::make_unique<Pending>();
    p->buffer.assign(length, 0);
    if (p->transfer != nullptr) {
        // Or'ing in LIBUSB_ENDPOINT_IN makes both 0x02 and 0x82 address the IN endpoint 0x82.
        libusb_fill_bulk_transfer(p->transfer, handle_, endpoint | LIBUSB_ENDPOINT_IN,
                                  p->buffer.data(), static_cast<int>(length), &Pending::Done,
                                  p.get(), 0);
    }
    std::uint32_t n = 0;
    if (!Run(p, n, stop)) {
        return false;
    }
    // n is cut to length so the copy never reads past this transfer's buffer.
    n = std::min(n, length);
    std::memcpy(data, p->buffer.data(), n);
    transferred = n;
    return true;
}

}  // namespace reduzer
