// reduzer-dealer: the dealer commands on a terminal, on the same command code as the desktop
// client. Runs in-process so tests can give it their own streams.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace reduzer {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// args without the program name; executableDir decides the default data folder.
int RunCli(const std::vector<std::string>& args, const std::string& executableDir,
           std::ostream& out, std::ostream& err);

}  // namespace reduzer
