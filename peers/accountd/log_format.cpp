#include "log_format.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

namespace reduzer::accountd {
namespace {

// Control characters from the network would let a client forge log lines.
void AppendClean(std::string& line, std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        line.push_back(u < 0x20 || u == 0x7F ? '?' : c);
    }
}

// Length of the valid UTF-8 sequence at the front of text, 0 when it is not one.
std::size_t Utf8Sequence(std::string_view text) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = b(0);
    std::size_t n = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        n = 2;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < n) {
        return 0;
    }
    std::uint32_t cp = lead & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    return cp < min || cp > 0x10FFFF || surrogate ? 0 : n;
}

void AppendJsonString(std::string& line, std::string_view text) {
    line += '"';
    while (!text.empty()) {
        const auto u = static_cast<unsigned char>(text.front());
        if (u == '"' || u == '\\') {
            line += '\\';
            line += static_cast<char>(u);
        } else if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            line += escaped;
        } else if (const std::size_t n = Utf8Sequence(text); n != 0) {
            line.append(text.substr(0, n));
            text.remove_prefix(n);
            continue;
        } else {
            line += "\xEF\xBF\xBD";
        }
        text.remove_prefix(1);
    }
    line += '"';
}

void AppendJsonField(std::string& line, const char* name, std::string_view value) {
    line += ",\"";
    line += name;
    line += "\":";
    AppendJsonString(line, value);
}

}  // namespace

std::string LogTimestamp() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    gmtime_r(&tv.tv_sec, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000));
    return text;
}

std::string TextLogLine(std::string_view time, const LogFields& f) {
    std::string line(time);
    line += ' ';
    AppendClean(line, f.peer);
    line += ' ';
    if (f.login.empty()) {
        line += '-';
    } else {
        AppendClean(line, f.login);
    }
    line += ' ';
    AppendClean(line, f.request);
    line += ' ';
    AppendClean(line, f.result);
    if (!f.detail.empty()) {
        line += ' ';
        AppendClean(line, f.detail);
    }
    return line;
}

std::string TextNoteLine(std::string_view time, std::string_view text) {
    std::string line(time);
    line += ' ';
    AppendClean(line, text);
    return line;
}

std::string JsonLogLine(std::string_view time, const LogFields& f) {
    std::string line = "{\"time\":";
    AppendJsonString(line, time);
    AppendJsonField(line, "peer", f.peer);
    AppendJsonField(line, "login", f.login);
    AppendJsonField(line, "request", f.request);
    AppendJsonField(line, "result", f.result);
    AppendJsonField(line, "detail", f.detail);
    line += '}';
    return line;
}

std::string JsonNoteLine(std::string_view time, std::string_view text) {
    std::string line = "{\"time\":";
    AppendJsonString(line, time);
    AppendJsonField(line, "note", text);
    line += '}';
    return line;
}

}  // namespace reduzer::accountd
