#include "core/hardware_id.h"

#include <cstdio>

#include "core/hex.h"

namespace reduzer {
namespace {

// The up to four characters after key, read as hexadecimal; 0 when the key is missing or any
// of those characters is not a hexadecimal digit.
std::uint16_t ReadField(std::string_view id, std::string_view key) {
    const std::size_t at = id.find(key);
    if (at == std::string_view::npos) {
        return 0;
    }
    const std::string_view digits = id.substr(at + key.size(), 4);
    if (digits.empty()) {
        return 0;
    }
    unsigned value = 0;
    for (char c : digits) {
        const int v = HexDigitValue(c);
        if (v < 0) {
            return 0;
        }
        value = value * 16 + static_cast<unsigned>(v);
    }
    return static_cast<std::uint16_t>(value);
}

std::uint32_t Classify(const TMyUsbBoxDesc& d) {
    for (const KnownBoxModel& m : kKnownBoxModels) {
        if (d.DevVID == m.vid && d.DevPID == m.pid && (m.rev == 0 || d.DevREV == m.rev)) {
            return m.boxType;
        }
    }
    return kBoxTypeNotABox;
}

}  // namespace

void ExtractCurrentHardwareId(std::string_view hardwareId, TMyUsbBoxDesc& currentBoxHardId) {
    currentBoxHardId = TMyUsbBoxDesc{};
    currentBoxHardId.DevVID = ReadField(hardwareId, "vid_");
    currentBoxHardId.DevPID = ReadField(hardwareId, "pid_");
    currentBoxHardId.DevREV = ReadField(hardwareId, "rev_");
    currentBoxHardId.BoxType = Classify(currentBoxHardId);
}

std::string MakeHardwareId(std::uint16_t vid, std::uint16_t pid, std::uint16_t rev) {
    char text[40];
    std::snprintf(text, sizeof text, "usb\\vid_%04x&pid_%04x&rev_%04x", vid, pid, rev);
    return text;
}

bool VidPidListContains(std::span<const std::uint16_t> list, std::uint16_t vid, std::uint16_t pid) {
    if (list.empty()) {
        return false;
    }
    const std::size_t groups = list[0];
    std::size_t pos = 1;
    for (std::size_t g = 0; g < groups && pos < list.size(); ++g) {
        const std::size_t n = list[pos++];
        if (n > list.size() - pos) {
            return false;  // the count runs past the end
        }
        if (n > 0 && list[pos] == vid) {
            for (std::size_t i = 1; i < n; ++i) {
                if (list[pos + i] == pid) {
                    return true;
                }
            }
        }
        pos += n;
    }
    return false;
}

}  // namespace reduzer
