#include "log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace reduzer::accountd {

bool PointStandardErrorAt(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // dup2 swaps the file under fd 2 in one step: a write goes to the old file or the new.
    const bool moved = ::dup2(fd, STDERR_FILENO) == STDERR_FILENO;
    if (!moved) {
        error = "cannot log to " + path + ": " + std::strerror(errno);
    }
    ::close(fd);
    return moved;
}

}  // namespace reduzer::accountd
