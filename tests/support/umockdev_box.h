// Emulated boxes for the device tests (umockdev): a testbed, sysfs descriptions of USB boxes,
// CDC-ACM boxes and other ttys, a USB box that answers the program's URBs live with the
// packet semantics of real hardware, and a serial box that answers on an emulated tty.
//
// The program under test must run with umockdev's preload (the test binary runs under
// umockdev-wrapper). The USB box's handler runs on umockdev's worker thread; every method here
// may be called from the test thread.
#pragma once

#include <umockdev.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/bytes.h"
#include "sim_box.h"

namespace reduzer::test {

class Testbed {
  public:
    Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;
    ~Testbed();

    UMockdevTestbed* get() const { return tb_; }
    // Adds the devices of a description (blocks of "P:", "N:", "E:", "A:", "H:" lines).
    void Add(const std::string& description);
    // Takes a device away, as an unplug does ("/sys/devices/...").
    void Remove(const std::string& sysPath);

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
    bool splitInterfaces = false;   // each endpoint on an interface of its own
    std::uint16_t packetSize = 64;  // wMaxPacketSize of the bulk endpoints
};

// Device descriptor, then one configuration with a vendor interface and the bulk endpoints.
Bytes Descriptors(const UsbDeviceSpec& d);
// "/dev/bus/usb/001/005" and "/sys/devices/.../usb1/1-2".
std::string DevNode(const UsbDeviceSpec& d);
std::string SysPath(const UsbDeviceSpec& d);
// A USB device with its usbfs node and its interface(s), bound to interfaceDriver if given
// ("usbfs" while another program has claimed it).
std::string UsbDeviceText(const UsbDeviceSpec& d, const std::string& interfaceDriver = {});
// A CDC-ACM box as the kernel presents it: the USB device (usbfs node, descriptors with a
// communication interface 0 with interrupt IN 0x81 and a data interface 1 with the bulk
// endpoints), both interfaces bound to cdc_acm, and the tty under the communication interface.
std::string CdcAcmBoxText(const UsbDeviceSpec& d, const std::string& tty, int minor);
// A box behind a USB serial converter driver: the tty sits under the bulk interface itself.
std::string UsbSerialBoxText(const UsbDeviceSpec& d, const std::string& tty, int minor);
// A serial box as the plain recipe has it: USB device, a cdc_acm interface, the tty.
std::string TtyText(const std::string& port, const std::string& tty, std::uint16_t vid,
                    std::uint16_t pid, int minor);
// A tty with no USB device behind it (a built-in serial port).
std::string PlainTtyText(const std::string& tty, int minor);

// How the box's firmware writes each reply frame. A write goes out as packets of the
// endpoint's size, the last one short: a zero-length packet when the write is whole packets.
struct PacketPlan {
    std::vector<std::size_t> writeStarts;  // frame offsets where the box starts a new write
    std::size_t lateAt = 0;                // the packet starting here (or next after it)...
    int lateMs = 0;  // ...is held until an IN transfer has waited this long for it (0: none)
};

// The box behind a usbfs node. Bulk OUT is consumed at once; bulk IN is served from a queue of
// packets as a host controller does: packets fill the oldest pending IN transfer until it is
// full or a short packet ends it, and a packet larger than the room left completes the
// transfer with -EOVERFLOW and is lost. In box mode the OUT frames are answered as
// tarn-box-sim answers them.
class UsbBoxEmulator {
  public:
    struct Setup {
        std::uint8_t bmRequestType, bRequest;
        std::uint16_t wValue, wIndex, wLength;
        bool operator==(const Setup&) const = default;
    };

    // Set before Plug.
    bool boxMode = false;
    boxsim::SimConfig config;
    std::set<std::pair<std::uint8_t, std::uint8_t>> stalled;  // (bmRequestType, bRequest)
    int discardDelayMs = 0;  // a cancelled transfer is handed back this long after the cancel
    bool claimedElsewhere = false;  // the interface is another program's: a claim is EBUSY

    UsbBoxEmulator();
    UsbBoxEmulator(const UsbBoxEmulator&) = delete;
    UsbBoxEmulator& operator=(const UsbBoxEmulator&) = delete;
    ~UsbBoxEmulator();

    // Adds the device (UsbDeviceText) unless it is there already, and answers its node.
    void Plug(Testbed& tb, const UsbDeviceSpec& spec, bool addDevice = true);
    // How the replies queued from now on are written.
    void SetPlan(const PacketPlan& plan);
    // From now on every submission fails as for a device that is gone (ENODEV).
    void SetGone();
    // Queues one reply frame, written as the plan says.
    void QueueReply(const Bytes& frame);

    // What happened so far, in order: "claim", "detach", "control", "out", "in" (submitted),
    // "discard".
    std::vector<std::string> Events() const;
    std::vector<Setup> Setups() const;
    Bytes Received() const;
    std::vector<int> InLengths() const;
    int Overflows() const;
    // How long each late packet was held while an IN transfer waited for it.
    std::vector<std::chrono::milliseconds> LateWaits() const;

  private:
    using Clock = std::chrono::steady_clock;
    struct Urb {
        UMockdevIoctlData* urb = nullptr;
        UMockdevIoctlData* buffer = nullptr;
        int filled = 0;
        Clock::time_point due{};  // when a cancelled one is handed back
    };
    struct Packet {
        Bytes data;
        int lateMs = 0;
        std::optional<Clock::time_point> waitStart;
    };

    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    gboolean Handle(UMockdevIoctlClient* client);
    void Submit(UMockdevIoctlData* arg);
    bool Discard(UMockdevIoctlData* arg);
    void AnswerFrames();
    void Packetize(const Bytes& frame);
    void Deliver();
    void Complete(int status);

    UMockdevIoctlBase* handler_;
    UsbDeviceSpec spec_{"", 0, 0, 0, 0};
    mutable std::mutex mutex_;
    PacketPlan plan_;
    bool gone_ = false;
    std::deque<Urb> pendingIn_;
    std::deque<Urb> discarding_;
    std::deque<Urb> done_;
    std::deque<Packet> packets_;
    Bytes received_;
    std::size_t consumed_ = 0;
    std::vector<std::string> events_;
    std::vector<Setup> setups_;
    std::vector<int> inLengths_;
    int overflows_ = 0;
    std::vector<std::chrono::milliseconds> lateWaits_;
};

// The box side of an emulated tty: answers request frames on the pty master as tarn-box-sim.
class SerialBoxResponder {
  public:
    SerialBoxResponder(int master, boxsim::SimConfig config);
    SerialBoxResponder(const SerialBoxResponder&) = delete;
    SerialBoxResponder& operator=(const SerialBoxResponder&) = delete;
    ~SerialBoxResponder();

  private:
    void Run();

    int master_;
    boxsim::SimConfig config_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace reduzer::test
