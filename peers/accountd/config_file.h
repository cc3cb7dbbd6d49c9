// The serve command's configuration file: one "key = value" a line, the keys being the long
// options without their dashes, "#" starting a comment line. Options given on the command line
// win over the file.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cmdline/command_line.h"

namespace reduzer::accountd {

// "--db" -> value; a flag's value is empty. nullopt with error "line N: why" for an unknown
// key (one not in options, or the key of the file itself), a line without " = ", an empty
// value, a key given twice, or a flag whose value is not true or false (false leaves it out).
std::optional<std::map<std::string, std::string>> ParseConfigText(
    const std::string& text, const std::vector<OptionSpec>& options, const std::string& fileKey,
    std::string& error);

// Reads the file named by the option fileKey ("--config") of line, if given, and adds what the
// command line left out. False with error naming the file.
bool ApplyConfigFile(ParsedCommandLine& line, const std::vector<OptionSpec>& options,
                     const std::string& fileKey, std::string& error);

}  // namespace reduzer::accountd
