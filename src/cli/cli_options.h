// The command line of reduzer-dealer: the program's options, and one table entry per command
// with everything about it - its arguments and options with their help, how its input is
// gathered and what runs - so that a command is added or changed in one place.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cmdline/command_line.h"

namespace reduzer {

class CliDialogs;
class TerminalUi;
struct CommandContext;

using CliInvocation = ParsedCommandLine;

constexpr int kNoButtonCommand = -1;

struct CliCommandSpec {
    const char* name;
    const char* summary;
    std::vector<ArgumentSpec> positionals = {};
    std::vector<OptionSpec> options = {};
    const char* details = "";  // help text under the options
    // Fills in what the command's dialog would ask for, checked before anything connects; throws
    // CliFailure. Null when the command asks nothing.
    void (*prepare)(const CliInvocation& invocation, CliDialogs& dialogs) = nullptr;
    // The shared command of a main window button (kCreateAccount, ...), or kNoButtonCommand for
    // a command that has its own run.
    int commandIndex = kNoButtonCommand;
    bool (*run)(CommandContext& ctx, TerminalUi& ui, std::ostream& out) = nullptr;
    bool readsBox = false;  // talks to the box through a box link, with no dealer login
};

// The program's own options and help texts, and the table of its commands.
const ProgramSpec& CliProgram();
const std::vector<CliCommandSpec>& CliCommands();
const CliCommandSpec* FindCliCommand(const std::string& name);

// A command that cannot run as given: the exit status and what standard error says.
struct CliFailure {
    int code;
    std::string message;
};

// Parses args (without the program name). On a usage error returns nullopt and sets error
// (several lines: the reason and the usage).
std::optional<CliInvocation> ParseCliArguments(const std::vector<std::string>& args,
                                               std::string& error);

}  // namespace reduzer
