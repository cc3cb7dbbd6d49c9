#include "core/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>

namespace reduzer {
namespace {

constexpr const char* kDefaultCodePage = "WINDOWS-1252";

bool Convertible(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    iconv_close(cd);
    return true;
}

// Bytes of the UTF-8 sequence at p (at least 1, at most what is left).
std::size_t Utf8SequenceLength(const char* p, std::size_t left) {
    const auto lead = static_cast<unsigned char>(p[0]);
    std::size_t want = 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        want = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        want = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        want = 4;
    }
    std::size_t n = 1;
    while (n < want && n < left && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80) {
        ++n;
    }
    return n;
}

// Converts with iconv; a sequence that cannot be converted becomes replacement and the input
// moves on by one character (one UTF-8 sequence, or one byte of an 8-bit text).
// lost, when given, is set when any character became the replacement.
std::string Convert(const char* to, const char* from, std::string_view in,
                    std::string_view replacement, bool inputIsUtf8, bool* lost = nullptr) {
    std::string out;
    if (lost != nullptr) {
        *lost = false;
    }
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Without a converter only ASCII survives.
        for (char c : in) {
            if (static_cast<unsigned char>(c) < 0x80) {
                out.push_back(c);
            } else if (!inputIsUtf8 || (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                out.append(replacement);
                if (lost != nullptr) {
                    *lost = true;
                }
            }
        }
        return out;
    }
    out.resize(in.size() + 16);
    std::size_t used = 0;
    char* inp = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    for (;;) {
        char* outp = out.data() + used;
        std::size_t outLeft = out.size() - used;
        const std::size_t r = iconv(cd, inLeft ? &inp : nullptr, &inLeft, &outp, &outLeft);
        used = static_cast<std::size_t>(outp - out.data());
        if (r != static_cast<std::size_t>(-1)) {
            if (r > 0 && lost != nullptr) {
                *lost = true;  // converted, but not to the same characters
            }
            if (inLeft == 0) {
                break;
            }
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2 + 16);
            continue;
        }
        // EILSEQ (invalid or unmappable) or EINVAL (cut off at the end).
        if (lost != nullptr) {
            *lost = true;
        }
        const std::size_t skip = inputIsUtf8 ? Utf8SequenceLength(inp, inLeft) : 1;
        inp += skip;
        inLeft -= skip;
        if (out.size() - used < replacement.size()) {
            out.resize(out.size() * 2 + replacement.size());
        }
        out.replace(used, replacement.size(), replacement);
        used += replacement.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset any shift state
    }
    iconv_close(cd);
    out.resize(used);
    return out;
}

}  // namespace

const std::string& AnsiCodePage() {
    static const std::string codePage = [] {
        const char* wanted = std::getenv("REDUZER_CODEPAGE");
        if (wanted && *wanted && Convertible(wanted, "UTF-8") && Convertible("UTF-8", wanted)) {
            return std::string(wanted);
        }
        return std::string(kDefaultCodePage);
    }();
    return codePage;
}

namespace {

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Whether the code page writes ASCII as ASCII (the Windows code pages do): then ASCII text,
// the common case for logins and log lines, needs no converter at all.
bool AsciiIsIdentity() {
    static const bool identity = [] {
        std::string ascii;
        for (int c = 1; c < 0x80; ++c) {
            ascii.push_back(static_cast<char>(c));
        }
        return Convert(AnsiCodePage().c_str(), "UTF-8", ascii, "?", true) == ascii &&
               Convert("UTF-8", AnsiCodePage().c_str(), ascii, "?", false) == ascii;
    }();
    return identity;
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) {
    if (IsAscii(utf8) && AsciiIsIdentity()) {
        return std::string(utf8);
    }
    return Convert(AnsiCodePage().c_str(), "UTF-8", utf8, "?", true);
}

bool AnsiIsAlreadyUtf8(std::string_view ansi) {
    return IsAscii(ansi) && AsciiIsIdentity();
}

std::string AnsiToUtf8(std::string_view ansi) {
    if (AnsiIsAlreadyUtf8(ansi)) {
        return std::string(ansi);
    }
    return Convert("UTF-8", AnsiCodePage().c_str(), ansi, "\xEF\xBF\xBD", false);
}

std::optional<std::string> Utf8ToAnsiExact(std::string_view utf8) {
    if (IsAscii(utf8) && AsciiIsIdentity()) {
        return std::string(utf8);
    }
    bool lost = false;
    std::string ansi = Convert(AnsiCodePage().c_str(), "UTF-8", utf8, "?", true, &lost);
    if (lost) {
        return std::nullopt;
    }
    return ansi;
}

std::string FirstCharacterOutsideCodePage(std::string_view utf8) {
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t n = Utf8SequenceLength(utf8.data() + at, utf8.size() - at);
        const std::string_view one = utf8.substr(at, n);
        if (!Utf8ToAnsiExact(one)) {
            return std::string(one);
        }
        at += n;
    }
    return {};
}

}  // namespace reduzer
