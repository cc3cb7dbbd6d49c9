#include "request_log.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

namespace reduzer::accountd {
namespace {

std::string Timestamp() {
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

// Control characters from the network would let a client forge log lines.
void AppendClean(std::string& line, std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        line.push_back(u < 0x20 || u == 0x7F ? '?' : c);
    }
}

}  // namespace

void RequestLog::Write(std::string_view peer, std::string_view login, std::string_view request,
                       std::string_view result, std::string_view detail) const {
    if (fd_ < 0) {
        return;
    }
    std::string line = Timestamp();
    line += ' ';
    AppendClean(line, peer);
    line += ' ';
    if (login.empty()) {
        line += '-';
    } else {
        AppendClean(line, login);
    }
    line += ' ';
    AppendClean(line, request);
    line += ' ';
    AppendClean(line, result);
    if (!detail.empty()) {
        line += ' ';
        AppendClean(line, detail);
    }
    Emit(line);
}

void RequestLog::Note(std::string_view text) const {
    if (fd_ < 0) {
        return;
    }
    std::string line = Timestamp();
    line += ' ';
    AppendClean(line, text);
    Emit(line);
}

void RequestLog::Emit(std::string& line) const {
    line += '\n';
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace reduzer::accountd
