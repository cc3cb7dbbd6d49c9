// The command line of reduzer-dealer: global options, one command, its arguments and options.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace reduzer {

struct CliCommandSpec {
    const char* name;
    const char* arguments;  // usage text of the positionals
    const char* summary;
    std::size_t minPositionals;
    std::size_t maxPositionals;
    std::vector<std::string> valueOptions;  // options that take a value
    std::vector<std::string> flagOptions;   // options without a value
    const char* details;                    // extra help text
};

const std::vector<CliCommandSpec>& CliCommands();

struct CliInvocation {
    std::map<std::string, std::string> options;  // "--server" -> value, flags -> ""
    std::string command;                         // empty when none was given
    std::vector<std::string> positionals;
    bool help = false;
    bool version = false;
};

// Parses argv (without the program name). On a usage error returns nullopt and sets error.
std::optional<CliInvocation> ParseCliArguments(const std::vector<std::string>& args,
                                               std::string& error);

std::string CliUsage();
std::string CliCommandUsage(const CliCommandSpec& spec);
const CliCommandSpec* FindCliCommand(const std::string& name);

}  // namespace reduzer
