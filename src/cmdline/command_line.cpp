/*
 * Builds a CLI11 parser from option, argument and command specs and turns an argument list into a
 * ParsedCommandLine, or into an error message with a usage hint. Parse first refuses negative
 * numbers before "--", moves a command name ahead of that command's options, then hands the
 * arguments to CLI11. Help, version and completion requests come back as text to print rather than
 * as a parse result. Values are gathered from the program's options and then from the chosen
 * command's. Commands are added before Parse, and the first one added makes exactly one command
 * required.
 */
#include "cmdline/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <utility>

#include "cmdline/completion_script.h"
#include "cmdline/help_formatter.h"
#include "reduzer_config.h"

namespace reduzer {
namespace {

// Thrown by the hidden --completion option's callback, which runs before the check for a
// missing command.
struct CompletionRequest {
    // The value given to --completion; Completion returns empty text for anything but bash or zsh.
    std::string shell;
};

// A spec with no value text becomes a flag, and any other spec takes its value text as type name.
// TakesValue and CollectResults later tell flags apart by that empty type name.
void AddOptions(CLI::App& app, const std::vector<OptionSpec>& options) {
    for (const OptionSpec& spec : options) {
        CLI::Option* option = nullptr;
        if (spec.value == nullptr) {
            // --yes=false would otherwise switch a flag off instead of being refused.
            option = app.add_flag(spec.name)->disable_flag_override();
        } else {
            option = app.add_option(spec.name)->type_name(spec.value);
        }
        option->description(spec.help)->required(spec.required);
    }
}

// Each SERIAL-or---list pair: CLI11 refuses both; neither is refused once all is parsed.
void AddPositionals(CLI::App& command, const std::vector<ArgumentSpec>& positionals) {
    // The pairs are kept so the check can run in the command's callback, after every argument has
    // been parsed.
    std::vector<std::pair<CLI::Option*, CLI::Option*>> eitherOr;
    for (const ArgumentSpec& spec : positionals) {
        CLI::Option* argument = command.add_option(spec.name)->description(spec.help);
        if (spec.orOption != nullptr) {
            // The partner option must already exist on the command, which is why AddCommand adds
            // options before positionals.
            CLI::Option* other = command.get_option(spec.orOption);
            argument->excludes(other);
            eitherOr.emplace_back(argument, other);
        } else {
            argument->required(spec.required);
        }
    }
    if (eitherOr.empty()) {
        return;
    }
    // The vector is captured by value, so the pairs outlive this function.
    command.callback([eitherOr] {
        for (const auto& [argument, other] : eitherOr) {
            if (argument->count() == 0 && other->count() == 0) {
                throw CLI::ValidationError("give " + argument->get_name(true) + " or " +
                                           other->get_name() + " " + other->get_type_name());
            }
        }
    });
}

// An argument such as -5 before "--" is an option to us, as to most tools: the number
// itself goes after "--", so a mistyped option never becomes a value.
bool NegativeNumberBeforeEnd(const std::vector<std::string>& args, std::string& which) {
    for (const std::string& arg : args) {
        if (arg == "--") {
            return false;
        }
        // For example, "-5" is caught, while "-" alone and "-x" are not; nothing after "--" is
        // inspected.
        if (arg.size() > 1 && arg[0] == '-' && std::isdigit(static_cast<unsigned char>(arg[1]))) {
            which = arg;
            return true;
        }
    }
    return false;
}

std::string ChosenCommand(const CLI::App& app) {
    const auto chosen = app.get_subcommands();
    return chosen.empty() ? std::string() : chosen.front()->get_name();
}

const CLI::App* CommandNamed(const CLI::App& app, const std::string& name) {
    // An empty filter lists every command defined, not only the ones chosen in the last parse.
    for (const CLI::App* command : app.get_subcommands({})) {
        if (command->get_name() == name) {
            return command;
        }
    }
    return nullptr;
}

std::string FirstCommandIn(const CLI::App& app, const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (CommandNamed(app, arg) != nullptr) {
            return arg;
        }
    }
    return {};
}

// Searches the program and every command, since at reordering time no command is known yet.
bool TakesValue(const CLI::App& app, const std::string& name) {
    std::vector<const CLI::App*> apps{&app};
    for (const CLI::App* command : app.get_subcommands({})) {
        apps.push_back(command);
    }
    for (const CLI::App* owner : apps) {
        const CLI::Option* option = owner->get_option_no_throw(name);
        if (option != nullptr && !option->get_type_name().empty()) {
            return true;
        }
    }
    return false;
}

// A command's own options may stand before its name, as they always could: CLI11 knows them
// only after it, so the name moves to the front. The values of options are skipped on the way.
std::vector<std::string> CommandFirst(const CLI::App& app, std::vector<std::string> args) {
    // The first word that is not an option ends the scan, whether or not it names a command. For
    // example, ["-o","v","add","x"], where -o takes a value, becomes ["add","-o","v","x"].
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            break;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            // "--opt=v" carries its value within the argument, so no argument is skipped for it.
            if (arg.find('=') == std::string::npos && TakesValue(app, arg)) {
                ++i;
            }
            continue;
        }
        if (CommandNamed(app, arg) != nullptr) {
            std::rotate(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(i),
                        args.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        }
        break;
    }
    return args;
}

// CLI11's words, except where no command was chosen.
std::string FailureReason(const CLI::App& app, const CLI::ParseError& e) {
    // CLI11's message stands when a command was chosen or the program has no commands at all.
    if (!ChosenCommand(app).empty() || app.get_subcommands({}).empty()) {
        return e.what();
    }
    // The first leftover word that does not start with a dash was read as a command name.
    for (const std::string& rest : app.remaining()) {
        if (!rest.empty() && rest[0] != '-') {
            return "unknown command '" + rest + "'";
        }
    }
    return "no command given";
}

// The values given to app's own options and positionals.
void CollectResults(const CLI::App& app, ParsedCommandLine& line) {
    // Positionals are added in the order their options were declared; for options given more than
    // once, only the last value is kept.
    for (const CLI::Option* option : app.get_options()) {
        if (option->count() == 0) {
            continue;
        }
        if (option->get_positional()) {
            line.positionals.push_back(option->results().back());
        } else if (option->get_type_name().empty()) {
            line.options[option->get_name()] = "";  // a flag
        } else {
            line.options[option->get_name()] = option->results().back();
        }
    }
}

}  // namespace

std::string ParsedCommandLine::Get(const std::string& option, const std::string& fallback) const {
    const auto it = options.find(option);
    return it == options.end() ? fallback : it->second;
}

CommandLineParser::CommandLineParser(const ProgramSpec& program)
    : program_(program), app_(std::make_unique<CLI::App>(program.description, program.name)) {
    app_->formatter(std::make_shared<HelpFormatter>());
    app_->fallthrough();  // the program's options also after a command
    // A repeated option keeps its last value instead of being refused.
    app_->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    AddOptions(*app_, program.options);
    app_->set_help_flag("-h,--help", "show this help");  // after the program's own options
    app_->set_version_flag("--version", std::string(program.name) + " " + REDUZER_VERSION,
                           "show the version");
    // Every option added so far, help and version included, goes under one group title.
    const std::string group = program.optionsTitle != nullptr ? program.optionsTitle : "Options";
    for (CLI::Option* option : app_->get_options()) {
        option->group(group);
    }
    app_->footer(program.footer);
    if (program.completion) {
        // An empty group keeps --completion out of the help, and it is added after the grouping
        // loop so that it stays there.
        app_->add_option_function<std::string>(
                "--completion", [](const std::string& shell) { throw CompletionRequest{shell}; },
                "print a bash or zsh completion script")
            ->group("");
    }
}

CommandLineParser::~CommandLineParser() = default;

void CommandLineParser::AddCommand(const CommandSpecView& spec) {
    // The first command makes exactly one command required and changes the help flag's
    // description.
    if (app_->get_subcommands({}).empty()) {
        app_->require_subcommand(1);
        app_->get_help_ptr()->description("show help (also after a command)");
    }
    CLI::App* command = app_->add_subcommand(spec.name, spec.summary);
    AddOptions(*command, spec.options);
    AddPositionals(*command, spec.positionals);
    command->footer(spec.details);
}

std::optional<ParsedCommandLine> CommandLineParser::Parse(const std::vector<std::string>& args,
                                                          std::string& error) {
    // Results of an earlier Parse are cleared, so one parser can be used again.
    app_->clear();
    std::string negative;
    if (NegativeNumberBeforeEnd(args, negative)) {
        error = "unknown option " + negative + " (a negative number goes after --)\n" +
                UsageHint(FirstCommandIn(*app_, args));
        return std::nullopt;
    }
    ParsedCommandLine line;
    const std::vector<std::string> ordered = CommandFirst(*app_, args);
    std::vector<std::string> reversed(ordered.rbegin(), ordered.rend());  // CLI11 pops the back
    try {
        app_->parse(reversed);
    } catch (const CompletionRequest& request) {
        // An empty script means the shell was neither bash nor zsh.
        line.printOnly = Completion(request.shell);
        if (line.printOnly->empty()) {
            error = "--completion takes bash or zsh\n" + UsageHint();
            return std::nullopt;
        }
        return line;
    } catch (const CLI::CallForHelp&) {
        line.command = ChosenCommand(*app_);
        line.printOnly = app_->help();
        return line;
    } catch (const CLI::CallForVersion& version) {
        line.printOnly = std::string(version.what()) + "\n";
        return line;
    } catch (const CLI::ParseError& e) {
        // With no chosen command, the hint shows the program's usage.
        error = FailureReason(*app_, e) + "\n" + UsageHint(ChosenCommand(*app_));
        return std::nullopt;
    }
    line.command = ChosenCommand(*app_);
    CollectResults(*app_, line);
    // The chosen command's own options and positionals are added after the program's.
    if (const CLI::App* command = CommandNamed(*app_, line.command)) {
        CollectResults(*command, line);
    }
    return line;
}

std::string CommandLineParser::Help(const std::string& command) const {
    const CLI::App* app = command.empty() ? app_.get() : FindCommand(command);
    return app->get_formatter()->make_help(app, app->get_name(), CLI::AppFormatMode::Normal);
}

std::string CommandLineParser::UsageHint(const std::string& command) const {
    // An empty or unknown name gives the program's usage line.
    const CLI::App* found = command.empty() ? nullptr : FindCommand(command);
    if (found == nullptr) {
        return "usage: " + UsageLine(*app_) + "\nTry '" + program_.name + " --help'.";
    }
    return "usage: " + CommandSynopsis(*found) + "\nTry '" + program_.name + " " + command +
           " --help'.";
}

// An empty result marks an unsupported shell; Parse turns it into an error.
std::string CommandLineParser::Completion(const std::string& shell) const {
    if (shell == "bash") {
        return BashCompletion(*app_);
    }
    if (shell == "zsh") {
        return ZshCompletion(*app_);
    }
    return {};
}

const CLI::App* CommandLineParser::FindCommand(const std::string& command) const {
    return CommandNamed(*app_, command);
}

}  // namespace reduzer
