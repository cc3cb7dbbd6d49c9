#include "core/credits.h"

#include "core/hex.h"

namespace reduzer {
namespace {

// Strips one of the hexadecimal prefixes "$", "x", "X", "0x", "0X".
bool TakeHexPrefix(std::string_view& text) {
    if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X')) {
        text.remove_prefix(1);
        return true;
    }
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        return true;
    }
    return false;
}

}  // namespace

std::optional<std::int32_t> ParseCredits(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (TakeHexPrefix(text)) {
        if (text.empty()) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (char c : text) {
            const int v = HexDigitValue(c);
            if (v < 0) {
                return std::nullopt;
            }
            value = value * 16 + static_cast<unsigned>(v);
            if (value > 0xFFFFFFFFu) {
                return std::nullopt;
            }
        }
        std::uint32_t pattern = static_cast<std::uint32_t>(value);
        if (negative) {
            pattern = 0u - pattern;
        }
        return static_cast<std::int32_t>(pattern);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > limit) {
            return std::nullopt;
        }
    }
    const std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

}  // namespace reduzer
