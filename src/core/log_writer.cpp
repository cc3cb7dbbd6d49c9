#include "core/log_writer.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>

#include "core/text_file.h"

namespace reduzer {
namespace {

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Moves from to to without replacing a file already there; false when the move did not
// happen.
bool MoveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // The file system cannot refuse atomically; check first.
    std::error_code ec;
    if (std::filesystem::exists(to, ec) || ec) {
        return false;
    }
    std::filesystem::rename(from, to, ec);
    return !ec;
}

void Rotate(const std::filesystem::path& path, const std::string& stamp) {
    const std::filesystem::path target = RotatedLogPath(path, stamp);
    if (MoveWithoutReplacing(path, target)) {
        return;
    }
    // A file rotated earlier in the same second keeps its name; this one gets a number.
    for (int n = 2; n < 100; ++n) {
        std::filesystem::path numbered = target;
        numbered.replace_extension();
        numbered += "_";
        numbered += std::to_string(n);
        numbered += ".txt";
        if (MoveWithoutReplacing(path, numbered)) {
            return;
        }
        if (errno != EEXIST) {
            return;
        }
    }
}

}  // namespace

LogWriter::LogWriter(std::filesystem::path path) : path_(std::move(path)) {}

void LogWriter::AddToMemoLOG(std::string_view utf8Line, bool addDate) noexcept {
    try {
        if (path_.empty()) {
            return;
        }
        const std::tm now = clock ? clock() : LocalNow();
        const std::string stamp = DateTimeText(now);
        std::string line;
        line.reserve(stamp.size() + 3 + utf8Line.size());
        if (addDate) {
            line.push_back('[');
            line.append(stamp);
            line.append("] ");
        }
        line.append(utf8Line);
        // The log holds business data: readable by its owner only.
        std::string error;
        if (!AppendAnsiLine(path_, line,
                            {.createPerms = std::filesystem::perms::owner_read |
                                            std::filesystem::perms::owner_write},
                            error) &&
            !failureReported_) {
            // Once: a log that cannot be written fails the same way for every line.
            failureReported_ = true;
            if (onFailure) {
                onFailure("The log file cannot be written: " + error);
            } else {
                std::fprintf(stderr, "The log file cannot be written: %s\n", error.c_str());
            }
        }
        // The size check runs even when the write failed, so a file that could not be moved
        // earlier moves now; a symbolic link in the log's place is left where it is.
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(path_, ec);
        const std::uintmax_t size = !ec && std::filesystem::is_regular_file(status)
                                        ? std::filesystem::file_size(path_, ec)
                                        : 0;
        if (!ec && size > kRotateAbove) {
            Rotate(path_, stamp);
        }
    } catch (...) {
        // The log never stops a command.
    }
}

std::string DateTimeText(const std::tm& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1,
                  t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::filesystem::path RotatedLogPath(const std::filesystem::path& logPath,
                                     std::string_view dateTimeText) {
    std::string stamp(dateTimeText);
    for (char& c : stamp) {
        if (c == ':' || c == '/' || c == '-' || c == '.' || c == ' ') {
            c = '_';
        }
    }
    std::filesystem::path rotated = logPath;
    rotated.replace_extension();
    rotated += "_" + stamp + ".txt";
    return rotated;
}

std::filesystem::path SerialListPath(const std::filesystem::path& logPath) {
    std::filesystem::path list = logPath;
    list.replace_extension();
    list += "_SN.txt";
    return list;
}

}  // namespace reduzer
