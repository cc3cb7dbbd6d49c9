// The reduzer-accountd command line: serve, keygen and the administrator's subcommands that
// work on the database without a client, one table entry each. Exit status: 0 done, 1 failed,
// 2 usage error.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cmdline/command_line.h"

namespace reduzer::accountd {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct AdminCommand {
    const char* name;
    const char* summary;
    std::vector<ArgumentSpec> positionals = {};
    std::vector<OptionSpec> options = {};
    const char* details = "";
    // Throws UsageError (admin_cli.h) for a value the parser cannot judge.
    int (*run)(const ParsedCommandLine& args, std::ostream& out, std::ostream& err) = nullptr;
};

const std::vector<AdminCommand>& AdminCommands();

// args without the program name. Requests are logged to standard error (fd 2).
int RunAccountd(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace reduzer::accountd
