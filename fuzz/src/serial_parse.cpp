// Serial text: whatever parses formats back to the canonical text of the same bytes, and every
// 9-byte value survives format then parse.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/box_serial.h"

using namespace reduzer;

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

char Upper(char c) {
    return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    BoxSerial parsed{};
    if (ConvertStringSerialIntoBinarySerial(text, parsed)) {
        const std::string formatted = ConvertBinarySerialIntoStringSerial(parsed);
        Check(formatted.size() == 22);
        // The input, spaces trimmed, upper-cased and with canonical separators.
        std::string_view core(text);
        core.remove_prefix(std::min(core.find_first_not_of(' '), core.size()));
        core.remove_suffix(core.size() - (core.find_last_not_of(' ') + 1));
        Check(core.size() == 22);
        std::string expected(core);
        std::transform(expected.begin(), expected.end(), expected.begin(), Upper);
        expected[7] = ':';
        expected[12] = '-';
        expected[17] = ':';
        Check(formatted == expected);
        BoxSerial again{};
        Check(ConvertStringSerialIntoBinarySerial(formatted, again) && again == parsed);
    }
    if (size >= 9) {
        BoxSerial raw;
        std::copy_n(data, 9, raw.begin());
        BoxSerial back{};
        Check(ConvertStringSerialIntoBinarySerial(ConvertBinarySerialIntoStringSerial(raw), back));
        Check(back == raw);
    }
    return 0;
}
