// The reduzer-accountd command line: serve, keygen and the administrator's subcommands that
// work on the database without a client. Exit status: 0 done, 1 failed, 2 usage error.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace reduzer::accountd {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// args without the program name. Requests are logged to standard error (fd 2).
int RunAccountd(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace reduzer::accountd
