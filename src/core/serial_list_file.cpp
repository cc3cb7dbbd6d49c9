#include "core/serial_list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/codepage.h"

namespace reduzer {
namespace {

std::string_view TrimStart(std::string_view s, char c) {
    while (!s.empty() && s.front() == c) {
        s.remove_prefix(1);
    }
    return s;
}

std::string_view TrimEnd(std::string_view s, char c) {
    while (!s.empty() && s.back() == c) {
        s.remove_suffix(1);
    }
    return s;
}

SerialListResult Failure(SerialListResult::Kind kind, std::string message) {
    SerialListResult result;
    result.kind = kind;
    result.message = std::move(message);
    return result;
}

// Reads the whole file; false with errno set on failure.
bool ReadAll(int fd, std::string& data) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        data.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace

SerialListResult ReadSerialListFile(const std::string& pathUtf8) {
    using Kind = SerialListResult::Kind;
    struct stat st {};
    if (pathUtf8.empty() || ::stat(pathUtf8.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return Failure(Kind::NotFound,
                       "The specified list file is not found: \r\n[" + pathUtf8 + "]");
    }
    const int fd = ::open(pathUtf8.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Failure(Kind::ReadError, std::strerror(errno));
    }
    std::string data;
    const bool ok = ReadAll(fd, data);
    const int readErrno = errno;
    ::close(fd);
    if (!ok) {
        return Failure(Kind::ReadError, std::strerror(readErrno));
    }
    // Ctrl+Z marks the end of a text file.
    if (const std::size_t eof = data.find('\x1A'); eof != std::string::npos) {
        data.resize(eof);
    }

    SerialListResult result;
    std::string_view rest(data);
    int lineNumber = 0;
    while (!rest.empty()) {
        ++lineNumber;
        const std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        line = TrimEnd(TrimStart(line, ' '), ' ');
        line = TrimEnd(TrimStart(line, '\t'), '\t');
        if (line.empty()) {
            continue;
        }
        BoxSerial serial;
        if (!ConvertStringSerialIntoBinarySerial(line, serial)) {
            SerialListResult invalid =
                Failure(Kind::InvalidLine, "Invalid Serial in Line (" + std::to_string(lineNumber) +
                                               "): \r\n[" + AnsiToUtf8(line) + "]");
            invalid.lineNumber = lineNumber;
            return invalid;
        }
        result.serials.push_back(serial);
    }
    return result;
}

}  // namespace reduzer
