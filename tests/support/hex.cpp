#include "support/hex.h"

#include "core/hex.h"

namespace reduzer::test {

std::vector<std::uint8_t> Hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    int high = -1;
    for (char c : text) {
        const int v = HexDigitValue(c);
        if (v < 0) {
            continue;  // spaces and separators
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

std::vector<std::uint8_t> TextBytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace reduzer::test
