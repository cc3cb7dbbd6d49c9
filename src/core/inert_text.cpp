#include "core/inert_text.h"

#include <algorithm>
#include <cstdio>

namespace reduzer {
namespace {

void AppendEscaped(std::string& out, unsigned value) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", value & 0xFFu);
    out += hex;
}

// Length of the valid UTF-8 sequence at p (2 to 4), or 0 when it is not one.
std::size_t ValidSequence(const unsigned char* p, std::size_t left) {
    std::size_t n = 0;
    if (p[0] >= 0xC2 && p[0] <= 0xDF) {
        n = 2;
    } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        n = 3;
    } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        n = 4;
    }
    if (n == 0 || n > left) {
        return 0;
    }
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0;
        }
    }
    // Overlong three- and four-byte forms, surrogates and code points past U+10FFFF.
    if ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xED && p[1] >= 0xA0) ||
        (p[0] == 0xF0 && p[1] < 0x90) || (p[0] == 0xF4 && p[1] >= 0x90)) {
        return 0;
    }
    return n;
}

}  // namespace

std::string InertText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = p[i];
        if (c < 0x20 || c == 0x7F) {
            AppendEscaped(out, c);
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t n = ValidSequence(p + i, size - i); n == 0) {
            AppendEscaped(out, c);
            ++i;
        } else if (c == 0xC2 && p[i + 1] < 0xA0) {
            AppendEscaped(out, p[i + 1]);  // U+0080..U+009F, the C1 controls
            i += 2;
        } else {
            out.append(utf8.substr(i, n));
            i += n;
        }
    }
    return out;
}

void MakeInert(std::string& utf8) {
    const bool printableAscii = std::all_of(utf8.begin(), utf8.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    });
    if (!printableAscii) {
        utf8 = InertText(utf8);
    }
}

}  // namespace reduzer
