// Credits fields: every accepted text agrees with an independent reading, and every value
// reads back from its decimal and hexadecimal forms.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/credits.h"

using namespace reduzer;

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// A second, deliberately plain reading of the same rules.
std::optional<std::int32_t> Reference(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') {
        ++i;
    }
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        base = 16, ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16, i += 2;
    }
    if (i == s.size()) {
        return std::nullopt;
    }
    long double value = 0;  // big enough to see overflow without wrapping
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * base + d;
        if (value > 1e12L) {
            return std::nullopt;
        }
    }
    if (base == 16) {
        if (value > 4294967295.0L) {
            return std::nullopt;
        }
        std::uint32_t pattern = static_cast<std::uint32_t>(value);
        return static_cast<std::int32_t>(neg ? 0u - pattern : pattern);
    }
    if (value > (neg ? 2147483648.0L : 2147483647.0L)) {
        return std::nullopt;
    }
    const auto magnitude = static_cast<std::int64_t>(value);
    return static_cast<std::int32_t>(neg ? -magnitude : magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> value = ParseCredits(text);
    Check(value == Reference(text));
    if (value) {
        Check(ParseCredits(std::to_string(*value)) == value);
        char hex[16];
        std::snprintf(hex, sizeof hex, "$%X", static_cast<unsigned>(*value));
        Check(ParseCredits(hex) == value);
    }
    return 0;
}
