// Appending a line to an 8-bit text file (CR LF line end), created when missing.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace reduzer {

// Converts utf8Line to the 8-bit code page and appends it with CR LF. A missing file is created
// with the given permissions (before the umask). Returns false and sets error on failure.
bool AppendAnsiLine(const std::filesystem::path& path, std::string_view utf8Line,
                    std::filesystem::perms createPerms, std::error_code& error);

}  // namespace reduzer
