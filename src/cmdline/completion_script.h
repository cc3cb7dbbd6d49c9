// Bash and zsh completion scripts made from the CLI11 description of a program with commands
// (internal to the command-line library): its commands, each command's options and the program's
// options, with the values of an option offered from its value name (a fixed choice
// "table|csv|json", files for FILE, PATH and DEVICE, folders for DIR).
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace reduzer {

std::string BashCompletion(const CLI::App& program);
std::string ZshCompletion(const CLI::App& program);

}  // namespace reduzer
