// Help pages, usage lines and command synopses in the house style, from the CLI11 description
// of a program (internal to the command-line library).
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace reduzer {

class HelpFormatter final : public CLI::FormatterBase {
  public:
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;
};

// "recharge LOGIN CREDITS", "extend-support (SERIAL | --list FILE) [--yes]".
std::string CommandSynopsis(const CLI::App& command);

// The full usage line: "reduzer-dealer [global options] COMMAND [ARGS]",
// "reduzer-dealer [global options] recharge LOGIN CREDITS", "tarn-box-sim [--info TEXT] ...".
std::string UsageLine(const CLI::App& app);

// The options of app shown in help and completions: not hidden, and not a command's own help
// flag (the program's stands for it).
std::vector<const CLI::Option*> ShownOptions(const CLI::App& app);
std::vector<const CLI::App*> ShownCommands(const CLI::App& app);

// "-h, --help" or "--format".
std::string OptionNames(const CLI::Option& option);

}  // namespace reduzer
