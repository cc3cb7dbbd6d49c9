// Box info replies: the parse takes the text and the serial only from where they are, and the
// serial line it produces reads back as the same serial.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/box_protocol.h"
#include "core/box_serial.h"

using namespace reduzer;

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> payload(data, data + size);
    const InfoReply reply = ParseInfoReply(payload);
    const std::size_t t = reply.infoText.size();

    if (size == 0 || payload[0] != 0x21) {
        Check(reply.status == InfoReplyStatus::WrongResponse && !reply.serialValid);
        return 0;
    }
    Check(t + 2 <= size || (size < 2 && t == 0));
    Check(reply.infoText.find('\0') == std::string::npos);
    Check(t == 0 || std::memcmp(reply.infoText.data(), payload.data() + 2, t) == 0);
    if (reply.serialValid) {
        Check(size >= t + 12 && payload[2 + t] == 0);
        Check(reply.serial[0] == payload[11 + t]);
        Check(std::memcmp(reply.serial.data() + 1, payload.data() + 3 + t, 8) == 0);
        Check(reply.status != InfoReplyStatus::WrongResponse);
    }
    // A zero followed by fewer than nine bytes is refused, never padded from elsewhere.
    if (2 + t < size && size > t + 3 && size < t + 12) {
        Check(reply.status == InfoReplyStatus::WrongResponse && !reply.serialValid);
    }

    std::string serialText = "stale";
    const std::string line = ConvertInfoIntoSerialNumber(reply, serialText);
    if (reply.serialValid) {
        BoxSerial back{};
        Check(serialText.size() == 22);
        Check(ConvertStringSerialIntoBinarySerial(serialText, back) && back == reply.serial);
        Check(line == "TARN Box S/N: " + serialText);
    } else {
        Check(serialText.empty());
        Check(line == "TARN Box S/N: Not Available in BOOTCORE Mode.");
    }
    (void)VersionText(reply.infoText);
    return 0;
}
