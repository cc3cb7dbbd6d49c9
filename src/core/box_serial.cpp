#include "core/box_serial.h"

#include <cstdio>

#include "core/hex.h"

namespace reduzer {
namespace {

constexpr std::size_t kTextSize = 22;

}  // namespace

bool ConvertStringSerialIntoBinarySerial(std::string_view st, BoxSerial& targs) {
    while (!st.empty() && st.front() == ' ') {
        st.remove_prefix(1);
    }
    while (!st.empty() && st.back() == ' ') {
        st.remove_suffix(1);
    }
    if (st.size() != kTextSize) {
        return false;
    }
    // Either group separator is accepted in each of the three places.
    auto isSeparator = [](char c) { return c == ':' || c == '-'; };
    if (st[2] != '.' || !isSeparator(st[7]) || !isSeparator(st[12]) || !isSeparator(st[17])) {
        return false;
    }
    char digits[18];
    std::size_t n = 0;
    for (std::size_t i = 0; i < kTextSize; ++i) {
        if (i != 2 && i != 7 && i != 12 && i != 17) {
            digits[n++] = st[i];
        }
    }
    BoxSerial parsed;
    for (std::size_t b = 0; b < parsed.size(); ++b) {
        const int high = HexDigitValue(digits[2 * b]);
        const int low = HexDigitValue(digits[2 * b + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        parsed[b] = static_cast<std::uint8_t>(high * 16 + low);
    }
    targs = parsed;
    return true;
}

std::string ConvertBinarySerialIntoStringSerial(const BoxSerial& sours) {
    char text[kTextSize + 1];
    std::snprintf(text, sizeof text, "%02X.%02X%02X:%02X%02X-%02X%02X:%02X%02X", sours[0], sours[1],
                  sours[2], sours[3], sours[4], sours[5], sours[6], sours[7], sours[8]);
    return std::string(text, kTextSize);
}

}  // namespace reduzer
