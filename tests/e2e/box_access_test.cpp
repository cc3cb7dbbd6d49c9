// A box that was found but cannot be opened: the reasons in words (from errno and libusb's
// codes) and a serial node this user may not open; and the udev rule that gives the user
// access, checked against the tables of known boxes. (Busy and gone serial nodes and the
// command's lines are in box_serial_transport_test.cpp.)
#include <grp.h>
#include <libusb.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "box/open_failure.h"
#include "box/the_uart.h"
#include "core/hardware_id.h"
#include "support/box_harness.h"

namespace reduzer::test {
namespace {

const std::string kDialoutHint =
    " Serial ports belong to the group dialout: add the user to it (sudo usermod -aG dialout "
    "USER), then log out and in again.";
const std::string kUdevHint =
    " The package's udev rule (60-tarn-box.rules) gives the user at the desk access to every "
    "known box: install the package, then unplug the box and plug it in again.";

struct WordsCase {
    BoxOpenProblem problem;
    bool serial;
    std::string detail;
    std::string text;  // after "Cannot open the TARN Box at NODE: "
};

TEST(BoxOpenFailureWords, EveryReason) {
    const WordsCase cases[] = {
        {ProblemFromErrno(EACCES), true, "", "permission denied." + kDialoutHint},
        {ProblemFromErrno(EPERM), true, "", "permission denied." + kDialoutHint},
        {ProblemFromLibusb(LIBUSB_ERROR_ACCESS), false, "", "permission denied." + kUdevHint},
        {ProblemFromErrno(EBUSY), true, "", "busy: another program is using it."},
        {ProblemFromErrno(EWOULDBLOCK), true, "", "busy: another program is using it."},
        {ProblemFromLibusb(LIBUSB_ERROR_BUSY), false, "", "busy: another program is using it."},
        {ProblemFromErrno(ENODEV), true, "", "gone: it was unplugged or reset."},
        {ProblemFromErrno(ENOENT), true, "", "gone: it was unplugged or reset."},
        {ProblemFromErrno(ENXIO), true, "", "gone: it was unplugged or reset."},
        {ProblemFromLibusb(LIBUSB_ERROR_NO_DEVICE), false, "", "gone: it was unplugged or reset."},
        {ProblemFromLibusb(LIBUSB_ERROR_NOT_FOUND), false, "", "gone: it was unplugged or reset."},
        {ProblemFromErrno(EIO), true, "Input/output error", "Input/output error."},
        {ProblemFromLibusb(LIBUSB_ERROR_IO), false, "Input/Output Error", "Input/Output Error."},
    };
    for (const WordsCase& c : cases) {
        const std::string node = c.serial ? "/dev/ttyACM0" : "/dev/bus/usb/001/005";
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DescribeBoxOpenFailure({c.problem, node, c.serial, c.detail}),
                  "Cannot open the TARN Box at " + node + ": " + c.text);
    }
    EXPECT_EQ(ProblemFromErrno(0), BoxOpenProblem::None);
    EXPECT_EQ(ProblemFromLibusb(LIBUSB_SUCCESS), BoxOpenProblem::None);
}

// A node this user may not open. Root may open anything, so the open runs in a child that has
// given up root when the test runs as root.
TEST(SerialPermissionTest, NodeThisUserMayNotOpen) {
    TempDir dir;
    const auto node = dir / "ttyACM0";
    std::ofstream(node) << "";
    ASSERT_EQ(::chmod(node.c_str(), 0), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(out[0]);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        TestPump pump;
        StopFlag stop{false};
        UsbContext usb;
        DevicePathList paths;
        TMyUART uart(stop, pump, usb, paths);
        const bool opened = uart.OpenSerialPort(node.string(), 115200);
        const std::string why = opened ? "opened" : DescribeBoxOpenFailure(uart.LastOpenFailure());
        (void)::write(out[1], why.data(), why.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string why;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
        why.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(why, "Cannot open the TARN Box at " + node.string() + ": permission denied." +
                       kDialoutHint);
}

// The udev rule names exactly the known models: the USB devices of the known-model table and
// the ttys of the serial VID/PID list, every one tagged for the user at the seat.
using RuleKey = std::tuple<std::string, std::uint16_t, std::uint16_t, std::uint16_t>;

std::set<RuleKey> RuleLines(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    const std::regex subsystem(R"re(^SUBSYSTEM=="(usb|tty)")re");
    const std::regex vendor(R"re(ATTRS?\{idVendor\}=="([0-9a-f]{4})")re");
    const std::regex product(R"re(ATTRS?\{idProduct\}=="([0-9a-f]{4})")re");
    const std::regex revision(R"re(ATTRS?\{bcdDevice\}=="([0-9a-f]{4})")re");
    std::set<RuleKey> keys;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        SCOPED_TRACE(line);
        std::smatch s, v, p, r;
        EXPECT_TRUE(std::regex_search(line, s, subsystem));
        EXPECT_TRUE(std::regex_search(line, v, vendor));
        EXPECT_TRUE(std::regex_search(line, p, product));
        EXPECT_NE(line.find("TAG+=\"uaccess\""), std::string::npos);
        if (s.empty() || v.empty() || p.empty()) {
            continue;
        }
        const bool hasRev = std::regex_search(line, r, revision);
        keys.emplace(s[1].str(), std::stoi(v[1].str(), nullptr, 16),
                     std::stoi(p[1].str(), nullptr, 16),
                     hasRev ? std::stoi(r[1].str(), nullptr, 16) : 0);
    }
    return keys;
}

TEST(UdevRuleTest, NamesEveryKnownBoxAndNothingElse) {
    std::set<RuleKey> expected;
    for (const KnownBoxModel& m : kKnownBoxModels) {
        expected.emplace("usb", m.vid, m.pid, m.rev);
    }
    // The serial list: groups of a count, the vendor and its products.
    const std::span<const std::uint16_t> list(kBoxVidPidList);
    for (std::size_t g = 0, pos = 1; g < list[0]; ++g) {
        const std::size_t n = list[pos];
        for (std::size_t i = 2; i <= n; ++i) {
            expected.emplace("tty", list[pos + 1], list[pos + i], 0);
        }
        pos += 1 + n;
    }
    EXPECT_EQ(RuleLines(TARN_BOX_RULES), expected);

    // The package's postinst re-triggers every vendor of the rule.
    std::ifstream postinst(TARN_BOX_POSTINST);
    const std::string script((std::istreambuf_iterator<char>(postinst)),
                             std::istreambuf_iterator<char>());
    for (const KnownBoxModel& m : kKnownBoxModels) {
        char vendor[8];
        std::snprintf(vendor, sizeof vendor, "%04x", m.vid);
        EXPECT_NE(script.find(std::string(" ") + vendor), std::string::npos) << vendor;
    }
}

}  // namespace
}  // namespace reduzer::test
