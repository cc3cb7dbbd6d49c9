#include "core/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/codepage.h"

namespace reduzer {

bool AppendAnsiLine(const std::filesystem::path& path, std::string_view utf8Line,
                    std::filesystem::perms createPerms, std::error_code& error) {
    error.clear();
    std::string line = Utf8ToAnsi(utf8Line);
    line += "\r\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                          static_cast<mode_t>(createPerms));
    if (fd < 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error.assign(errno, std::generic_category());
            ::close(fd);
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    return true;
}

}  // namespace reduzer
