#include "core/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/codepage.h"
#include "core/fd_io.h"

namespace reduzer {

bool AppendAnsiLine(const std::filesystem::path& path, std::string_view utf8Line,
                    const AppendMode& mode, std::string& error) {
    error.clear();
    const auto fail = [&](const std::string& why) {
        error = path.string() + ": " + why;
        return false;
    };
    std::string line = Utf8ToAnsi(utf8Line);
    line += "\r\n";
    // O_NONBLOCK: a FIFO put in the file's place must not hang the program.
    UniqueFd fd(::open(path.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                       static_cast<mode_t>(mode.createPerms)));
    if (fd.get() < 0) {
        return fail(errno == ELOOP ? "the file is a symbolic link" : std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return fail(std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return fail("not a regular file");
    }
    if (st.st_uid != ::geteuid()) {
        return fail("the file belongs to another user");
    }
    if (mode.ownerOnly && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0 &&
        ::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) {
        return fail(std::string("cannot make the file private: ") + std::strerror(errno));
    }
    if (!WriteAll(fd.get(), line)) {
        const int writeError = errno;
        // Half a line would run into the next one: take back what went in.
        if (::ftruncate(fd.get(), st.st_size) != 0) {
            return fail(std::strerror(writeError) + std::string("; part of the line stays"));
        }
        return fail(std::strerror(writeError));
    }
    if (!fd.Close()) {
        return fail(std::strerror(errno));
    }
    return true;
}

}  // namespace reduzer
