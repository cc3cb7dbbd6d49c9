// The server's log into a file instead of standard error: the file is opened (for appending,
// owner only) onto standard error itself, so every writer of fd 2 follows it, and opening it
// again after logrotate has moved it switches every writer at once.
#pragma once

#include <string>

namespace reduzer::accountd {

bool PointStandardErrorAt(const std::string& path, std::string& error);

}  // namespace reduzer::accountd
