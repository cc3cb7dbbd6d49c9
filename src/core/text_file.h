// Appending a line to an 8-bit text file (CR LF line end), created when missing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace reduzer {

struct AppendMode {
    std::filesystem::perms createPerms;  // for a missing file, before the umask
    // An existing file that group or others may read is made its owner's alone first (for
    // files that hold secrets).
    bool ownerOnly = false;
};

// Converts utf8Line to the 8-bit code page and appends it with CR LF. The file must be the
// user's own regular file: a symbolic link, or a file of another user, is refused. The line is
// written whole or not at all (a full disk takes back the part that went in). Returns false
// and sets error (the path and the reason) on failure.
bool AppendAnsiLine(const std::filesystem::path& path, std::string_view utf8Line,
                    const AppendMode& mode, std::string& error);

}  // namespace reduzer
