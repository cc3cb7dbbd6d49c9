// The command line of our programs, described by tables and parsed by CLI11: the program's own
// options, its commands with their positionals and options, --help at every level, --version,
// --opt=value, "--" before positionals that start with '-', and optionally a hidden
// "--completion bash|zsh" that prints a completion script made from the same tables. The help
// pages, the usage lines of errors and the completion scripts all come from what the parser
// was given, so none of them can drift from what it accepts.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace reduzer {

struct OptionSpec {
    const char* name;  // "--format"
    // The value's name in help ("FILE", "DIR", "resell|validate|both" for a fixed choice, which
    // completions then offer); nullptr for a flag.
    const char* value = nullptr;
    const char* help = "";
    bool required = false;
};

struct ArgumentSpec {
    const char* name;  // "SERIAL"
    const char* help = "";
    bool required = true;
    // An option that stands instead of this argument, the command's last: exactly one of the
    // two is given.
    const char* orOption = nullptr;
};

struct ProgramSpec {
    const char* name;         // "reduzer-dealer"
    const char* description;  // the line under the usage line
    std::vector<OptionSpec> options = {};
    const char* optionsTitle = nullptr;  // a heading for the options; none when nullptr
    const char* footer = "";             // closes every help page of the program
    bool completion = false;             // offers the hidden --completion bash|zsh
};

struct CommandSpecView {
    const char* name;
    const char* summary;
    const std::vector<ArgumentSpec>& positionals;
    const std::vector<OptionSpec>& options;
    const char* details;
};

struct ParsedCommandLine {
    std::string command;  // empty for a program without commands
    std::vector<std::string> positionals;
    std::map<std::string, std::string> options;  // "--format" -> "json"; a flag -> ""
    // The help page, version or completion script to print instead of running anything.
    std::optional<std::string> printOnly;

    bool Has(const std::string& option) const { return options.count(option) != 0; }
    std::string Get(const std::string& option, const std::string& fallback = {}) const;
};

class CommandLineParser {
  public:
    explicit CommandLineParser(const ProgramSpec& program);
    ~CommandLineParser();
    CommandLineParser(const CommandLineParser&) = delete;
    CommandLineParser& operator=(const CommandLineParser&) = delete;

    void AddCommand(const CommandSpecView& command);
    // A table of entries with the fields name, summary, positionals, options and details.
    template <class Table>
    void AddCommands(const Table& table) {
        for (const auto& entry : table) {
            AddCommand(
                {entry.name, entry.summary, entry.positionals, entry.options, entry.details});
        }
    }

    // args without the program name. On a usage error returns nullopt and sets error to the
    // reason followed by the usage hint, without the program's name in front.
    std::optional<ParsedCommandLine> Parse(const std::vector<std::string>& args,
                                           std::string& error);

    // The help page of the program, or of one of its commands.
    std::string Help(const std::string& command = {}) const;
    // "usage: ..." and where to find more, for a usage error found after parsing.
    std::string UsageHint(const std::string& command = {}) const;
    // A completion script for "bash" or "zsh"; empty for another shell.
    std::string Completion(const std::string& shell) const;

  private:
    const CLI::App* FindCommand(const std::string& command) const;

    ProgramSpec program_;
    std::unique_ptr<CLI::App> app_;
};

}  // namespace reduzer
