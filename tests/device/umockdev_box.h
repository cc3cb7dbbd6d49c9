// umockdev fixtures for the box link: a testbed, device descriptions of USB devices and ttys,
// and an emulated USB box that answers the program's URBs live (on umockdev's worker thread).
#pragma once

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "sim_box.h"

namespace reduzer::test {

class Testbed {
  public:
    Testbed() : tb_(umockdev_testbed_new()) {}
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;
    ~Testbed() { g_object_unref(tb_); }

    UMockdevTestbed* get() const { return tb_; }

    void add(const std::string& description) {
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(tb_, description.c_str(), &error)) {
            const std::string message = error != nullptr ? error->message : "unknown";
            g_clear_error(&error);
            throw std::runtime_error("umockdev: " + message);
        }
    }

  private:
    UMockdevTestbed* tb_;
};

struct UsbDeviceSpec {
    std::string port;  // the USB port part of the sysfs path, "1-2"
    int devnum;        // bus 1, this address
    std::uint16_t vid;
    std::uint16_t pid;
    std::uint16_t rev;
    std::uint8_t outEndpoint = 0x02;
    std::uint8_t inEndpoint = 0x82;
    bool splitInterfaces = false;  // each endpoint on an interface of its own
};

inline std::string Hex(const Bytes& bytes) {
    std::string text;
    char two[3];
    for (auto b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        text += two;
    }
    return text;
}

// Device descriptor, then one configuration with the bulk endpoints.
inline Bytes Descriptors(const UsbDeviceSpec& d) {
    Bytes b{0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40};
    for (std::uint16_t v : {d.vid, d.pid, d.rev}) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    b.insert(b.end(), {0x01, 0x02, 0x03, 0x01});
    const std::uint8_t interfaces = d.splitInterfaces ? 2 : 1;
    const std::uint8_t total = static_cast<std::uint8_t>(9 + interfaces * 9 + 2 * 7);
    b.insert(b.end(), {0x09, 0x02, total, 0x00, interfaces, 0x01, 0x00, 0x80, 0x32});
    auto itf = [&](std::uint8_t number, std::uint8_t endpoints) {
        b.insert(b.end(), {0x09, 0x04, number, 0x00, endpoints, 0xFF, 0x00, 0x00, 0x00});
    };
    auto ep = [&](std::uint8_t address) {
        b.insert(b.end(), {0x07, 0x05, address, 0x02, 0x40, 0x00, 0x00});
    };
    itf(0, d.splitInterfaces ? 1 : 2);
    ep(d.outEndpoint);
    if (d.splitInterfaces) {
        itf(1, 1);
    }
    ep(d.inEndpoint);
    return b;
}

inline std::string DevNode(const UsbDeviceSpec& d) {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", d.devnum);
    return node;
}

inline std::string UsbDeviceText(const UsbDeviceSpec& d) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "P: /devices/pci0000:00/0000:00:14.0/usb1/%s\n"
                  "N: bus/usb/001/%03d\n"
                  "E: DEVNAME=/dev/bus/usb/001/%03d\n"
                  "E: DEVTYPE=usb_device\n"
                  "E: SUBSYSTEM=usb\n"
                  "E: BUSNUM=001\n"
                  "E: DEVNUM=%03d\n"
                  "E: PRODUCT=%x/%x/%x\n"
                  "A: idVendor=%04x\n"
                  "A: idProduct=%04x\n"
                  "A: bcdDevice=%04x\n"
                  "A: busnum=1\\n\n"
                  "A: devnum=%d\\n\n"
                  "A: speed=12\\n\n"
                  "A: bConfigurationValue=1\\n\n"
                  "A: bNumConfigurations=1\n"
                  "A: dev=189:%d\n"
                  "H: descriptors=%s\n",
                  d.port.c_str(), d.devnum, d.devnum, d.devnum, d.vid, d.pid, d.rev, d.vid, d.pid,
                  d.rev, d.devnum, d.devnum - 1, Hex(Descriptors(d)).c_str());
    return text;
}

// A serial box: the USB device, its CDC interface and the tty (a pty behind umockdev).
inline std::string TtyText(const std::string& port, const std::string& tty, std::uint16_t vid,
                           std::uint16_t pid, int minor) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "P: /devices/pci0000:00/0000:00:14.0/usb1/%s\n"
                  "E: SUBSYSTEM=usb\n"
                  "E: DEVTYPE=usb_device\n"
                  "A: idVendor=%04x\n"
                  "A: idProduct=%04x\n"
                  "A: bcdDevice=0102\n"
                  "\n"
                  "P: /devices/pci0000:00/0000:00:14.0/usb1/%s/%s:1.0\n"
                  "E: SUBSYSTEM=usb\n"
                  "E: DEVTYPE=usb_interface\n"
                  "E: DRIVER=cdc_acm\n"
                  "\n"
                  "P: /devices/pci0000:00/0000:00:14.0/usb1/%s/%s:1.0/tty/%s\n"
                  "N: %s\n"
                  "E: DEVNAME=/dev/%s\n"
                  "E: SUBSYSTEM=tty\n"
                  "E: ID_BUS=usb\n"
                  "E: ID_VENDOR_ID=%04x\n"
                  "E: ID_MODEL_ID=%04x\n"
                  "A: dev=166:%d\n",
                  port.c_str(), vid, pid, port.c_str(), port.c_str(), port.c_str(), port.c_str(),
                  tty.c_str(), tty.c_str(), tty.c_str(), vid, pid, minor);
    return text;
}

// A tty with no USB device behind it (a built-in serial port).
inline std::string PlainTtyText(const std::string& tty, int minor) {
    return "P: /devices/platform/serial8250/tty/" + tty + "\nN: " + tty + "\nE: DEVNAME=/dev/" +
           tty + "\nE: SUBSYSTEM=tty\nA: dev=4:" + std::to_string(minor) + "\n";
}

// The box behind a usbfs node: records the control requests, consumes bulk OUT, and serves
// bulk IN from its reply queue at most chunkSize bytes per transfer. In box mode the OUT
// frames are answered as tarn-box-sim answers them.
class UsbBoxEmulator {
  public:
    struct Setup {
        std::uint8_t bmRequestType, bRequest;
        std::uint16_t wValue, wIndex, wLength;
        bool operator==(const Setup&) const = default;
    };

    std::size_t chunkSize = 64;
    int stallRequest = -1;  // a bRequest to refuse with a stall
    bool boxMode = false;
    boxsim::SimConfig config;

    UsbBoxEmulator() : handler_(umockdev_ioctl_base_new()) {
        g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&UsbBoxEmulator::OnIoctl), this);
    }
    UsbBoxEmulator(const UsbBoxEmulator&) = delete;
    UsbBoxEmulator& operator=(const UsbBoxEmulator&) = delete;
    ~UsbBoxEmulator() {
        std::lock_guard lock(mutex_);
        for (auto& u : pendingIn_) {
            Release(u);
        }
        for (auto& u : done_) {
            Release(u);
        }
        g_object_unref(handler_);
    }

    void attach(Testbed& tb, const std::string& node) {
        GError* error = nullptr;
        if (!umockdev_testbed_attach_ioctl(tb.get(), node.c_str(), handler_, &error)) {
            const std::string message = error != nullptr ? error->message : "unknown";
            g_clear_error(&error);
            throw std::runtime_error("umockdev attach: " + message);
        }
    }

    void queueReply(const Bytes& bytes) {
        std::lock_guard lock(mutex_);
        replies_.insert(replies_.end(), bytes.begin(), bytes.end());
        FillIn();
    }

    // What happened so far, in order: "control", "out", "in" (submitted), "discard".
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<Setup> setups() const {
        std::lock_guard lock(mutex_);
        return setups_;
    }
    Bytes received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::vector<int> inLengths() const {
        std::lock_guard lock(mutex_);
        return inLengths_;
    }

  private:
    struct Urb {
        UMockdevIoctlData* urb = nullptr;
        UMockdevIoctlData* buffer = nullptr;
    };

    static void Release(Urb& u) {
        if (u.buffer != nullptr) {
            g_object_unref(u.buffer);
        }
        if (u.urb != nullptr) {
            g_object_unref(u.urb);
        }
        u = {};
    }

    static usbdevfs_urb* Struct(const Urb& u) {
        return reinterpret_cast<usbdevfs_urb*>(u.urb->data);
    }

    static void Finish(Urb& u, int status, int actual) {
        umockdev_ioctl_data_update(u.urb, G_STRUCT_OFFSET(usbdevfs_urb, status),
                                   reinterpret_cast<guint8*>(&status), sizeof status);
        umockdev_ioctl_data_update(u.urb, G_STRUCT_OFFSET(usbdevfs_urb, actual_length),
                                   reinterpret_cast<guint8*>(&actual), sizeof actual);
    }

    void FillIn() {
        while (!pendingIn_.empty() && !replies_.empty()) {
            Urb u = pendingIn_.front();
            pendingIn_.pop_front();
            const std::size_t n = std::min(
                {chunkSize, replies_.size(), static_cast<std::size_t>(Struct(u)->buffer_length)});
            Bytes chunk(replies_.begin(), replies_.begin() + static_cast<std::ptrdiff_t>(n));
            replies_.erase(replies_.begin(), replies_.begin() + static_cast<std::ptrdiff_t>(n));
            umockdev_ioctl_data_update(u.buffer, 0, chunk.data(), static_cast<gint>(n));
            Finish(u, 0, static_cast<int>(n));
            done_.push_back(u);
        }
    }

    void AnswerFrames() {
        while (received_.size() - consumed_ >= 4) {
            const std::uint32_t length = GetLe32(received_.data() + consumed_);
            if (received_.size() - consumed_ < 4 + length) {
                return;
            }
            const std::span<const std::uint8_t> payload(received_.data() + consumed_ + 4, length);
            consumed_ += 4 + length;
            if (auto reply = boxsim::AnswerRequest(config, payload)) {
                replies_.insert(replies_.end(), reply->bytes.begin(), reply->bytes.end());
            }
        }
    }

    void Submit(UMockdevIoctlData* arg) {
        Urb u;
        u.urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        const usbdevfs_urb* s = Struct(u);
        u.buffer = umockdev_ioctl_data_resolve(u.urb, G_STRUCT_OFFSET(usbdevfs_urb, buffer),
                                               static_cast<gsize>(s->buffer_length), nullptr);
        if (s->type == USBDEVFS_URB_TYPE_CONTROL) {
            const std::uint8_t* p = u.buffer->data;
            const Setup setup{p[0], p[1], GetLe16(p + 2), GetLe16(p + 4), GetLe16(p + 6)};
            setups_.push_back(setup);
            events_.push_back("control");
            if (setup.bRequest == stallRequest) {
                Finish(u, -EPIPE, 0);
            } else {
                if ((setup.bmRequestType & 0x80) != 0 && setup.wLength > 0) {
                    Bytes data(setup.wLength, 0);
                    if (setup.bRequest == 0x06 && setup.bmRequestType == 0x80) {
                        const Bytes d = Descriptors({"", 1, 0x1EC4, 0x8002, 0x0102});
                        std::copy_n(d.begin(), std::min<std::size_t>(18, data.size()),
                                    data.begin());
                    }
                    umockdev_ioctl_data_update(u.buffer, 8, data.data(),
                                               static_cast<gint>(data.size()));
                }
                Finish(u, 0, setup.wLength);
            }
            done_.push_back(u);
        } else if ((s->endpoint & 0x80) == 0) {
            events_.push_back("out");
            received_.insert(received_.end(), u.buffer->data, u.buffer->data + s->buffer_length);
            Finish(u, 0, s->buffer_length);
            done_.push_back(u);
            if (boxMode) {
                AnswerFrames();
            }
        } else {
            events_.push_back("in");
            inLengths_.push_back(s->buffer_length);
            pendingIn_.push_back(u);
        }
        FillIn();
    }

    bool Discard(UMockdevIoctlData* arg) {
        gulong address = 0;
        std::memcpy(&address, arg->data, std::min<std::size_t>(sizeof address, arg->data_len));
        for (auto it = pendingIn_.begin(); it != pendingIn_.end(); ++it) {
            if (it->urb->client_addr == address) {
                Urb u = *it;
                pendingIn_.erase(it);
                Finish(u, -ENOENT, 0);
                done_.push_back(u);
                events_.push_back("discard");
                return true;
            }
        }
        return false;
    }

    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        return static_cast<UsbBoxEmulator*>(self)->Handle(client);
    }

    gboolean Handle(UMockdevIoctlClient* client) {
        std::lock_guard lock(mutex_);
        const gulong request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        switch (request) {
            case USBDEVFS_SUBMITURB:
                Submit(arg);
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            case USBDEVFS_REAPURB:
            case USBDEVFS_REAPURBNDELAY: {
                if (done_.empty()) {
                    umockdev_ioctl_client_complete(client, -1, EAGAIN);
                    return TRUE;
                }
                Urb u = done_.front();
                done_.pop_front();
                UMockdevIoctlData* pp =
                    umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), nullptr);
                umockdev_ioctl_data_set_ptr(pp, 0, u.urb);
                g_object_unref(pp);
                umockdev_ioctl_client_complete(client, 0, 0);
                Release(u);
                return TRUE;
            }
            case USBDEVFS_DISCARDURB:
                if (Discard(arg)) {
                    umockdev_ioctl_client_complete(client, 0, 0);
                } else {
                    umockdev_ioctl_client_complete(client, -1, EINVAL);
                }
                return TRUE;
            case USBDEVFS_GET_CAPABILITIES: {
                UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, 4, nullptr);
                std::uint32_t value =
                    USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
                umockdev_ioctl_data_update(caps, 0, reinterpret_cast<guint8*>(&value), 4);
                g_object_unref(caps);
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            }
            case USBDEVFS_DISCONNECT_CLAIM:
            case USBDEVFS_IOCTL:
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            default:
                return FALSE;
        }
    }

    UMockdevIoctlBase* handler_;
    mutable std::mutex mutex_;
    std::deque<Urb> pendingIn_;
    std::deque<Urb> done_;
    std::deque<std::uint8_t> replies_;
    Bytes received_;
    std::size_t consumed_ = 0;
    std::vector<std::string> events_;
    std::vector<Setup> setups_;
    std::vector<int> inLengths_;
};

}  // namespace reduzer::test
