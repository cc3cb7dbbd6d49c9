/*
 * Describes emulated USB devices and serial ports as umockdev record text, and answers the usbfs
 * ioctls a libusb client makes on them. The descriptor builders feed UsbDeviceBlock, whose record
 * Testbed::Add loads. UsbBoxEmulator attaches to the device node and, under one mutex, turns
 * submitted URBs into recorded events, collected OUT data and queued IN packets; Deliver hands
 * those packets to pending reads as ioctls arrive. Replies come from QueueReply or, in boxMode,
 * from boxsim answers to length-prefixed requests, and SerialBoxResponder answers the same way on
 * its own thread over the fd it is given.
 */
#include "support/umockdev_box.h"

#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace reduzer::test {
namespace {

// Writes two uppercase hex digits per byte with no separator; {0x0A, 0xFF} gives "0AFF".
std::string Hex(const Bytes& bytes) {
    std::string text;
    char two[3];
    for (auto b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        text += two;
    }
    return text;
}

void Append(Bytes& b, std::initializer_list<std::uint8_t> bytes) {
    b.insert(b.end(), bytes);
}

// Fixed leading bytes come first, then vid, pid and rev, each low byte first (vid 0x1234 gives
// 0x34, 0x12), then four more fixed bytes: 8 + 6 + 4 = 18 bytes in all, the length Submit copies
// back for one control request.
Bytes DeviceDescriptor(const UsbDeviceSpec& d, std::uint8_t deviceClass) {
    Bytes b{0x12, 0x01, 0x00, 0x02, deviceClass, 0x00, 0x00, 0x40};
    for (std::uint16_t v : {d.vid, d.pid, d.rev}) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    Append(b, {0x01, 0x02, 0x03, 0x01});
    return b;
}

// Seven bytes per endpoint, with the packet size low byte first, so 512 is written as 0x00, 0x02.
void Endpoint(Bytes& b, std::uint8_t address, std::uint8_t attributes, std::uint16_t packetSize,
              std::uint8_t interval) {
    Append(b, {0x07, 0x05, address, attributes, static_cast<std::uint8_t>(packetSize),
               static_cast<std::uint8_t>(packetSize >> 8), interval});
}

// The configuration descriptor with its total length filled in.
Bytes Configuration(std::uint8_t interfaces, const Bytes& body) {
    // The total counts this 9-byte header plus the body and is stored low byte first; a
    // single-interface Descriptors body of 9 + 7 + 7 = 23 bytes gives 32, written as 0x20, 0x00.
    const auto total = static_cast<std::uint16_t>(9 + body.size());
    Bytes b{0x09,
            0x02,
            static_cast<std::uint8_t>(total),
            static_cast<std::uint8_t>(total >> 8),
            interfaces,
            0x01,
            0x00,
            0x80,
            0x32};
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Builds two interfaces: the first with its class-specific blocks and an endpoint at 0x81, the
// second with the spec's OUT and IN endpoints at its packet size. The device descriptor's class
// byte is 0x02 here and 0x00 in Descriptors.
Bytes CdcAcmDescriptors(const UsbDeviceSpec& d) {
    Bytes body;
    Append(body, {0x09, 0x04, 0x00, 0x00, 0x01, 0x02, 0x02, 0x01, 0x00});  // communication
    Append(body, {0x05, 0x24, 0x00, 0x10, 0x01});                          // CDC header
    Append(body, {0x05, 0x24, 0x01, 0x00, 0x01});                          // call management
    Append(body, {0x04, 0x24, 0x02, 0x02});                                // ACM
    Append(body, {0x05, 0x24, 0x06, 0x00, 0x01});                          // union 0 -> 1
    Endpoint(body, 0x81, 0x03, 0x10, 0x10);                                // interrupt IN
    Append(body, {0x09, 0x04, 0x01, 0x00, 0x02, 0x0A, 0x00, 0x00, 0x00});  // data
    Endpoint(body, d.outEndpoint, 0x02, d.packetSize, 0);
    Endpoint(body, d.inEndpoint, 0x02, d.packetSize, 0);
    Bytes b = DeviceDescriptor(d, 0x02);
    const Bytes config = Configuration(2, body);
    b.insert(b.end(), config.begin(), config.end());
    return b;
}

// The usb_device block: usbfs node, ids and the raw descriptors.
std::string UsbDeviceBlock(const UsbDeviceSpec& d, const Bytes& descriptors) {
    // The record path drops the leading "/sys" from SysPath. devnum fills the node name, DEVNAME
    // and DEVNUM, and the dev minor is devnum - 1, so devnum 3 gives 001/003 and dev=189:2. A
    // packet size above 64 picks speed 480, otherwise 12.
    char text[512];
    std::snprintf(text, sizeof text,
                  "P: %s\n"
                  "N: bus/usb/001/%03d\n"
                  "E: DEVNAME=/dev/bus/usb/001/%03d\n"
                  "E: DEVTYPE=usb_device\n"
                  "E: DRIVER=usb\n"
                  "E: SUBSYSTEM=usb\n"
                  "E: BUSNUM=001\n"
                  "E: DEVNUM=%03d\n"
                  "E: PRODUCT=%x/%x/%x\n"
                  "A: idVendor=%04x\n"
                  "A: idProduct=%04x\n"
                  "A: bcdDevice=%04x\n"
                  "A: busnum=1\\n\n"
                  "A: devnum=%d\\n\n"
                  "A: speed=%s\\n\n"
                  "A: bConfigurationValue=1\\n\n"
                  "A: bNumConfigurations=1\n"
                  "A: dev=189:%d\n",
                  SysPath(d).substr(4).c_str(), d.devnum, d.devnum, d.devnum, d.vid, d.pid, d.rev,
                  d.vid, d.pid, d.rev, d.devnum, d.packetSize > 64 ? "480" : "12", d.devnum - 1);
    // The descriptors go in as one hex string, appended outside the fixed buffer because their
    // length varies.
    return std::string(text) + "H: descriptors=" + Hex(descriptors) + "\n";
}

// A usb_interface block; driver empty for an unbound one.
std::string InterfaceBlock(const UsbDeviceSpec& d, int number, int itfClass,
                           const std::string& driver) {
    // The path is the device path, then "/<port>:1.<number>"; SysPath already ends in the port, so
    // port "1-2" with number 1 gives ".../usb1/1-2/1-2:1.1".
    char text[512];
    std::snprintf(text, sizeof text,
                  "P: %s/%s:1.%d\n"
                  "E: DEVTYPE=usb_interface\n"
                  "E: SUBSYSTEM=usb\n"
                  "E: PRODUCT=%x/%x/%x\n"
                  "A: bInterfaceClass=%02x\n"
                  "A: bInterfaceNumber=%02x\n",
                  SysPath(d).substr(4).c_str(), d.port.c_str(), number, d.vid, d.pid, d.rev,
                  itfClass, number);
    std::string block = text;
    if (!driver.empty()) {
        block += "E: DRIVER=" + driver + "\n";
    }
    return block;
}

// parent/tty becomes the record path, tty alone the node name, and the dev attribute reads
// major:minor.
std::string TtyBlock(const std::string& parent, const std::string& tty, int minor, int major) {
    return "P: " + parent + "/" + tty + "\nN: " + tty + "\nE: DEVNAME=/dev/" + tty +
           "\nE: SUBSYSTEM=tty\nA: dev=" + std::to_string(major) + ":" + std::to_string(minor) +
           "\n";
}

// Reads the bytes umockdev resolved for the argument as a usbdevfs_urb; this is meaningful only on
// data resolved with at least sizeof(usbdevfs_urb) bytes, as Submit does.
usbdevfs_urb* UrbOf(UMockdevIoctlData* urb) {
    return reinterpret_cast<usbdevfs_urb*>(urb->data);
}

// status and actual_length are written through umockdev_ioctl_data_update at their offsets in the
// resolved struct, rather than by plain field stores.
void SetUrbResult(UMockdevIoctlData* urb, int status, int actual) {
    umockdev_ioctl_data_update(urb, G_STRUCT_OFFSET(usbdevfs_urb, status),
                               reinterpret_cast<guint8*>(&status), sizeof status);
    umockdev_ioctl_data_update(urb, G_STRUCT_OFFSET(usbdevfs_urb, actual_length),
                               reinterpret_cast<guint8*>(&actual), sizeof actual);
}

}  // namespace

// Testbed holds the one reference from umockdev_testbed_new and drops it in the destructor.
Testbed::Testbed() : tb_(umockdev_testbed_new()) {}

Testbed::~Testbed() {
    g_object_unref(tb_);
}

void Testbed::Add(const std::string& description) {
    GError* error = nullptr;
    // A failed parse throws with umockdev's message after freeing the GError; "unknown" covers a
    // failure that set no error.
    if (!umockdev_testbed_add_from_string(tb_, description.c_str(), &error)) {
        const std::string message = error != nullptr ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("umockdev: " + message);
    }
}

void Testbed::Remove(const std::string& sysPath) {
    umockdev_testbed_remove_device(tb_, sysPath.c_str());
}

// With splitInterfaces the OUT endpoint sits alone in interface 0 and the IN endpoint in interface
// 1; otherwise interface 0 holds both. Only the interface count and the first interface's endpoint
// count change between the two.
Bytes Descriptors(const UsbDeviceSpec& d) {
    Bytes body;
    const std::uint8_t interfaces = d.splitInterfaces ? 2 : 1;
    auto itf = [&](std::uint8_t number, std::uint8_t endpoints) {
        Append(body, {0x09, 0x04, number, 0x00, endpoints, 0xFF, 0x00, 0x00, 0x00});
    };
    itf(0, d.splitInterfaces ? 1 : 2);
    Endpoint(body, d.outEndpoint, 0x02, d.packetSize, 0);
    if (d.splitInterfaces) {
        itf(1, 1);
    }
    Endpoint(body, d.inEndpoint, 0x02, d.packetSize, 0);
    Bytes b = DeviceDescriptor(d, 0x00);
    const Bytes config = Configuration(interfaces, body);
    b.insert(b.end(), config.begin(), config.end());
    return b;
}

// devnum is zero-padded to three digits, so devnum 5 gives /dev/bus/usb/001/005, the same node as
// DEVNAME in UsbDeviceBlock.
std::string DevNode(const UsbDeviceSpec& d) {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", d.devnum);
    return node;
}

std::string SysPath(const UsbDeviceSpec& d) {
    // Every emulated device sits on the same bus path and only the port name tells them apart, so
    // two specs with the same port share a path.
    return "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + d.port;
}

// Every interface gets the same driver string, and the records are separated by blank lines.
std::string UsbDeviceText(const UsbDeviceSpec& d, const std::string& interfaceDriver) {
    std::string text =
        UsbDeviceBlock(d, Descriptors(d)) + "\n" + InterfaceBlock(d, 0, 0xFF, interfaceDriver);
    if (d.splitInterfaces) {
        text += "\n" + InterfaceBlock(d, 1, 0xFF, interfaceDriver);
    }
    return text;
}

std::string CdcAcmBoxText(const UsbDeviceSpec& d, const std::string& tty, int minor) {
    // The control interface path; the tty record hangs below it at <control>/tty/<tty>, placed
    // between the two interface records.
    const std::string control = SysPath(d).substr(4) + "/" + d.port + ":1.0";
    return UsbDeviceBlock(d, CdcAcmDescriptors(d)) + "\n" + InterfaceBlock(d, 0, 0x02, "cdc_acm") +
           "\n" + TtyBlock(control + "/tty", tty, minor, 166) + "\n" +
           InterfaceBlock(d, 1, 0x0A, "cdc_acm");
}

std::string UsbSerialBoxText(const UsbDeviceSpec& d, const std::string& tty, int minor) {
    // Here the tty sits two levels below interface 0: first a usb-serial record named after the
    // tty, then the tty record under its own tty folder.
    const std::string bulk = SysPath(d).substr(4) + "/" + d.port + ":1.0";
    return UsbDeviceBlock(d, Descriptors(d)) + "\n" +
           InterfaceBlock(d, 0, 0xFF, "usbserial_generic") + "\n" + "P: " + bulk + "/" + tty +
           "\nE: SUBSYSTEM=usb-serial\nE: DRIVER=usbserial_generic\n\n" +
           TtyBlock(bulk + "/" + tty + "/tty", tty, minor, 188);
}

// Builds a device, interface and tty chain for the given port without a UsbDeviceSpec. bcdDevice
// is fixed, and the tty carries ID_VENDOR_ID and ID_MODEL_ID as four hex digits.
std::string TtyText(const std::string& port, const std::string& tty, std::uint16_t vid,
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

std::string PlainTtyText(const std::string& tty, int minor) {
    // A tty whose parent is a platform device, with no USB ancestor.
    return TtyBlock("/devices/platform/serial8250/tty", tty, minor, 4);
}

// Every ioctl on an attached node is routed to OnIoctl with this as user data, so the emulator
// must outlive any use of the handler.
UsbBoxEmulator::UsbBoxEmulator() : handler_(umockdev_ioctl_base_new()) {
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&UsbBoxEmulator::OnIoctl), this);
}

UsbBoxEmulator::~UsbBoxEmulator() {
    // The URBs still held in the three queues carry the references taken in Submit; reaped ones
    // were already released in Handle.
    std::lock_guard lock(mutex_);
    for (auto* queue : {&pendingIn_, &discarding_, &done_}) {
        for (Urb& u : *queue) {
            g_object_unref(u.buffer);
            g_object_unref(u.urb);
        }
    }
    g_object_unref(handler_);
}

// spec_ is set under the lock before the handler is attached, so the first ioctl already sees the
// new packet size and endpoints. With addDevice false, only the handler is attached to
// DevNode(spec).
void UsbBoxEmulator::Plug(Testbed& tb, const UsbDeviceSpec& spec, bool addDevice) {
    {
        std::lock_guard lock(mutex_);
        spec_ = spec;
    }
    if (addDevice) {
        tb.Add(UsbDeviceText(spec));
    }
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(tb.get(), DevNode(spec).c_str(), handler_, &error)) {
        const std::string message = error != nullptr ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("umockdev attach: " + message);
    }
}

// Only Packetize reads the plan, so a new plan shapes replies queued afterwards, not packets
// already queued.
void UsbBoxEmulator::SetPlan(const PacketPlan& plan) {
    std::lock_guard lock(mutex_);
    plan_ = plan;
}

// From now on every SUBMITURB fails with ENODEV, while reaps and discards still proceed.
void UsbBoxEmulator::SetGone() {
    std::lock_guard lock(mutex_);
    gone_ = true;
}

// The reply is split into packets right away, using the plan and packet size current at this call.
void UsbBoxEmulator::QueueReply(const Bytes& frame) {
    std::lock_guard lock(mutex_);
    Packetize(frame);
}

// Each accessor returns a copy taken under the lock, so a test can inspect it while ioctls keep
// arriving.
std::vector<std::string> UsbBoxEmulator::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<UsbBoxEmulator::Setup> UsbBoxEmulator::Setups() const {
    std::lock_guard lock(mutex_);
    return setups_;
}

Bytes UsbBoxEmulator::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<int> UsbBoxEmulator::InLengths() const {
    std::lock_guard lock(mutex_);
    return inLengths_;
}

int UsbBoxEmulator::Overflows() const {
    std::lock_guard lock(mutex_);
    return overflows_;
}

std::vector<std::chrono::milliseconds> UsbBoxEmulator::LateWaits() const {
    std::lock_guard lock(mutex_);
    return lateWaits_;
}

// Splits one frame into writes at the plan's start offsets, then each write into packets of at
// most packetSize bytes. Starts at 0, or at or past the frame end, are dropped and duplicates
// merged. A 10-byte frame with starts {4, 4, 12} and packet size 4 gives writes [0,4) and [4,10),
// hence packets of 4, 0, 4 and 2 bytes: a write whose length is a multiple of the packet size ends
// with a zero-length packet.
void UsbBoxEmulator::Packetize(const Bytes& frame) {
    std::vector<std::size_t> starts{0};
    for (std::size_t s : plan_.writeStarts) {
        if (s > 0 && s < frame.size()) {
            starts.push_back(s);
        }
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    starts.push_back(frame.size());
    const std::size_t size = spec_.packetSize;
    // At most one packet per call becomes late: the first non-empty one starting at or after
    // lateAt. A zero-length packet is skipped even if it starts there.
    bool lateDone = plan_.lateMs <= 0;
    for (std::size_t w = 0; w + 1 < starts.size(); ++w) {
        for (std::size_t at = starts[w];;) {
            const std::size_t n = std::min(size, starts[w + 1] - at);
            Packet p;
            p.data.assign(frame.begin() + static_cast<std::ptrdiff_t>(at),
                          frame.begin() + static_cast<std::ptrdiff_t>(at + n));
            if (!lateDone && n > 0 && at >= plan_.lateAt) {
                p.lateMs = plan_.lateMs;
                lateDone = true;
            }
            packets_.push_back(std::move(p));
            at += n;
            if (n < size) {
                break;  // the short (or zero-length) packet ends the write
            }
        }
    }
}

// Fills the oldest pending IN transfer from the packet queue, as the host controller does.
void UsbBoxEmulator::Deliver() {
    // Discarded transfers become reapable only after their delay has passed, in the order they
    // were discarded.
    const auto now = Clock::now();
    while (!discarding_.empty() && discarding_.front().due <= now) {
        done_.push_back(discarding_.front());
        discarding_.pop_front();
    }
    // Packets and pending transfers are matched oldest to oldest. One transfer can take several
    // full packets, and the loop stops when either queue runs empty.
    while (!pendingIn_.empty() && !packets_.empty()) {
        Urb& u = pendingIn_.front();
        Packet& p = packets_.front();
        // A late packet holds back the whole queue until some transfer has waited lateMs for it.
        // The wait actually seen is recorded once, and lateMs is cleared so the packet passes on
        // the next round.
        if (p.lateMs > 0) {
            if (!p.waitStart) {
                p.waitStart = now;  // a transfer is waiting for this packet from now on
            }
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - *p.waitStart);
            if (waited.count() < p.lateMs) {
                return;
            }
            lateWaits_.push_back(waited);
            p.lateMs = 0;
        }
        // The space left in the front transfer's buffer after earlier packets.
        const int room = UrbOf(u.urb)->buffer_length - u.filled;
        // With 64 bytes left and a 65-byte packet, the packet is dropped and the transfer ends
        // with -EOVERFLOW and whatever it already held; the next packet goes to the next transfer.
        if (static_cast<int>(p.data.size()) > room) {
            packets_.pop_front();  // babble: the packet is lost with the transfer
            ++overflows_;
            Complete(-EOVERFLOW);
            continue;
        }
        if (!p.data.empty()) {
            umockdev_ioctl_data_update(u.buffer, static_cast<gulong>(u.filled), p.data.data(),
                                       static_cast<gulong>(p.data.size()));
        }
        u.filled += static_cast<int>(p.data.size());
        // A transfer completes on a short or zero-length packet, or when its buffer is full. With
        // a 128-byte buffer and packet size 64, packets of 64 and 64 give 128, and packets of 64
        // and 10 give 74.
        const bool shortPacket = p.data.size() < spec_.packetSize;
        packets_.pop_front();
        if (shortPacket || u.filled == UrbOf(u.urb)->buffer_length) {
            Complete(0);
        }
    }
}

void UsbBoxEmulator::Complete(int status) {
    // Always finishes the oldest pending transfer, so callers must have one; the actual length
    // reported is what was filled so far.
    Urb u = pendingIn_.front();
    pendingIn_.pop_front();
    SetUrbResult(u.urb, status, u.filled);
    done_.push_back(u);
}

void UsbBoxEmulator::AnswerFrames() {
    // Each request is a 4-byte length read by GetLe32, followed by that many payload bytes;
    // consumed_ marks where the next request starts in received_, which only grows.
    while (received_.size() - consumed_ >= 4) {
        const std::uint32_t length = GetLe32(received_.data() + consumed_);
        // An incomplete request waits for the next OUT transfer: with length bytes saying 3 and
        // only 2 payload bytes, nothing is consumed.
        if (received_.size() - consumed_ < 4 + length) {
            return;
        }
        const std::span<const std::uint8_t> payload(received_.data() + consumed_ + 4, length);
        consumed_ += 4 + length;
        // Requests without an answer are consumed silently; answers go through Packetize just like
        // QueueReply.
        if (auto reply = boxsim::AnswerRequest(config, payload)) {
            Packetize(reply->bytes);
        }
    }
}

void UsbBoxEmulator::Submit(UMockdevIoctlData* arg) {
    Urb u;
    // Both resolves take references that are released when the URB is reaped or the emulator is
    // destroyed. The buffer is resolved through the URB's buffer pointer with buffer_length bytes.
    u.urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    const usbdevfs_urb* s = UrbOf(u.urb);
    u.buffer = umockdev_ioctl_data_resolve(u.urb, G_STRUCT_OFFSET(usbdevfs_urb, buffer),
                                           static_cast<gsize>(s->buffer_length), nullptr);
    if (s->type == USBDEVFS_URB_TYPE_CONTROL) {
        // The first eight buffer bytes form the setup block, and the last three fields are read as
        // 16-bit values at offsets 2, 4 and 6.
        const std::uint8_t* p = u.buffer->data;
        const Setup setup{p[0], p[1], GetLe16(p + 2), GetLe16(p + 4), GetLe16(p + 6)};
        setups_.push_back(setup);
        events_.push_back("control");
        // A (type, request) pair listed in stalled fails with -EPIPE and no data.
        if (stalled.count({setup.bmRequestType, setup.bRequest}) != 0) {
            SetUrbResult(u.urb, -EPIPE, 0);
        } else {
            // Requests with the 0x80 bit set in their type and a nonzero wLength get wLength bytes
            // written after the setup block. Those bytes are zeros, except that type 0x80 with
            // request 0x06 receives up to the first 18 bytes of Descriptors(spec_), the part
            // DeviceDescriptor built.
            if ((setup.bmRequestType & 0x80) != 0 && setup.wLength > 0) {
                Bytes data(setup.wLength, 0);
                if (setup.bRequest == 0x06 && setup.bmRequestType == 0x80) {
                    const Bytes d = Descriptors(spec_);
                    std::copy_n(d.begin(), std::min<std::size_t>(18, data.size()), data.begin());
                }
                umockdev_ioctl_data_update(u.buffer, 8, data.data(),
                                           static_cast<gulong>(data.size()));
            }
            // Control transfers complete at once and report wLength as transferred, whatever their
            // direction.
            SetUrbResult(u.urb, 0, setup.wLength);
        }
        done_.push_back(u);
    } else if ((s->endpoint & 0x80) == 0) {
        events_.push_back("out");
        // An OUT transfer is taken whole and completes at once with its full length.
        received_.insert(received_.end(), u.buffer->data, u.buffer->data + s->buffer_length);
        SetUrbResult(u.urb, 0, s->buffer_length);
        done_.push_back(u);
        // Replies made here join packets_ and reach pending IN transfers in the Deliver call that
        // follows in Handle.
        if (boxMode) {
            AnswerFrames();
        }
    } else {
        events_.push_back("in");
        // IN transfers only wait here; the Deliver call right after in Handle may fill them.
        inLengths_.push_back(s->buffer_length);
        pendingIn_.push_back(u);
    }
}

// The argument holds the client's URB address. Only a pending IN transfer can be discarded, and it
// becomes reapable with -ENOENT and its partial fill after discardDelayMs.
bool UsbBoxEmulator::Discard(UMockdevIoctlData* arg) {
    gulong address = 0;
    // Copies at most the bytes the argument carries into address.
    std::memcpy(&address, arg->data, std::min<std::size_t>(sizeof address, arg->data_len));
    for (auto it = pendingIn_.begin(); it != pendingIn_.end(); ++it) {
        if (it->urb->client_addr == address) {
            Urb u = *it;
            pendingIn_.erase(it);
            SetUrbResult(u.urb, -ENOENT, u.filled);
            u.due = Clock::now() + std::chrono::milliseconds(discardDelayMs);
            discarding_.push_back(u);
            events_.push_back("discard");
            return true;
        }
    }
    return false;
}

// Static entry point for the GObject signal; self is the emulator passed when the signal was
// connected.
gboolean UsbBoxEmulator::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<UsbBoxEmulator*>(self)->Handle(client);
}

// libusb polls the reap request while a transfer is pending (the emulated node is a plain
// file), so every request is a chance to move time-bound packets and cancellations along.
gboolean UsbBoxEmulator::Handle(UMockdevIoctlClient* client) {
    // One lock covers the whole request, so the queues and recordings never change partway through
    // an ioctl.
    std::lock_guard lock(mutex_);
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    gboolean handled = TRUE;
    switch (request) {
        case USBDEVFS_SUBMITURB:
            // After SetGone, submissions fail with errno ENODEV and the URB is not recorded.
            if (gone_) {
                umockdev_ioctl_client_complete(client, -1, ENODEV);
                break;
            }
            Submit(arg);
            Deliver();
            umockdev_ioctl_client_complete(client, 0, 0);
            break;
        case USBDEVFS_REAPURB:
        // Both reap forms act as non-blocking: with nothing done they fail with EAGAIN and the
        // client asks again.
        case USBDEVFS_REAPURBNDELAY: {
            Deliver();
            if (done_.empty()) {
                umockdev_ioctl_client_complete(client, -1, EAGAIN);
                break;
            }
            Urb u = done_.front();
            done_.pop_front();
            // The client's pointer argument receives the URB's client address through
            // umockdev_ioctl_data_set_ptr; then the references taken in Submit are dropped.
            UMockdevIoctlData* pp = umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), nullptr);
            umockdev_ioctl_data_set_ptr(pp, 0, u.urb);
            g_object_unref(pp);
            umockdev_ioctl_client_complete(client, 0, 0);
            g_object_unref(u.buffer);
            g_object_unref(u.urb);
            break;
        }
        case USBDEVFS_DISCARDURB:
            if (Discard(arg)) {
                umockdev_ioctl_client_complete(client, 0, 0);
            } else {
                umockdev_ioctl_client_complete(client, -1, EINVAL);
            }
            break;
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, 4, nullptr);
            // Reports bulk continuation and no packet size limit as the device's capabilities.
            std::uint32_t value = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
            umockdev_ioctl_data_update(caps, 0, reinterpret_cast<guint8*>(&value), 4);
            g_object_unref(caps);
            umockdev_ioctl_client_complete(client, 0, 0);
            break;
        }
        case USBDEVFS_CLAIMINTERFACE:
            events_.push_back("claim");
            // claimedElsewhere makes every claim fail with EBUSY, though the claim event is still
            // recorded.
            if (claimedElsewhere) {
                umockdev_ioctl_client_complete(client, -1, EBUSY);
            } else {
                handled = FALSE;  // umockdev's own handling claims it
            }
            break;
        case USBDEVFS_DISCONNECT_CLAIM:
        // Both requests are only recorded as detach and succeed with no further effect.
        case USBDEVFS_IOCTL:
            events_.push_back("detach");
            umockdev_ioctl_client_complete(client, 0, 0);
            break;
        default:
            // Any other request is left to umockdev's default handling.
            handled = FALSE;
    }
    return handled;
}

SerialBoxResponder::SerialBoxResponder(int master, boxsim::SimConfig config)
    : master_(master), config_(std::move(config)), thread_([this] { Run(); }) {}

SerialBoxResponder::~SerialBoxResponder() {
    // Run checks quit_ after each poll of at most 10 ms, so the join waits for about one poll
    // round plus any reply being written.
    quit_ = true;
    thread_.join();
}

void SerialBoxResponder::Run() {
    boxsim::FrameReader reader;
    std::uint8_t buf[256];
    while (!quit_) {
        pollfd p{master_, POLLIN, 0};
        // The short poll keeps quit_ checked often; a timeout, an error or a wakeup without POLLIN
        // goes around the loop again.
        if (::poll(&p, 1, 10) <= 0 || (p.revents & POLLIN) == 0) {
            continue;  // POLLHUP until the program opens the node: keep waiting
        }
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) {
            ::poll(nullptr, 0, 5);  // EIO while nobody holds the node
            continue;
        }
        // Bytes are buffered across reads, so a request split over several reads is answered once
        // it is complete, and several requests in one read are all answered.
        reader.Feed({buf, static_cast<std::size_t>(n)});
        while (auto request = reader.Next()) {
            // Requests without an answer are dropped, and a failed or partial write is not
            // retried.
            if (auto reply = boxsim::AnswerRequest(config_, *request)) {
                (void)::write(master_, reply->bytes.data(), reply->bytes.size());
            }
        }
    }
}

}  // namespace reduzer::test
