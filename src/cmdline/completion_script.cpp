/*
 * Turns the CLI11 tree of a program into a bash or zsh completion script, returned as one string.
 * Both scripts take their options and commands from ShownOptions and ShownCommands, so they match
 * the help pages. KindOf reads each option's value name to choose what its value completes to, and
 * Quoted wraps each generated word so names and help texts reach the shell unchanged. The bash
 * script first scans the typed words to find the command, stepping over option values, and then
 * offers command names, options or values. The zsh script hands per-command specs to _arguments.
 */
#include "cmdline/completion_script.h"

#include <set>
#include <vector>

#include "cmdline/help_formatter.h"

namespace reduzer {
namespace {

enum class ValueKind { None, Choice, File, Folder, Text };

// The checks run in this order, so "DIR|FILE" is a Choice and not a Folder, and any other name,
// such as "TEXT" or "ADDR:PORT", is Text.
ValueKind KindOf(const std::string& value) {
    if (value.empty()) {
        return ValueKind::None;
    }
    if (value.find('|') != std::string::npos) {
        return ValueKind::Choice;
    }
    if (value == "DIR") {
        return ValueKind::Folder;
    }
    if (value == "FILE" || value == "PATH" || value == "DEVICE") {
        return ValueKind::File;
    }
    return ValueKind::Text;
}

// Splits at each '|', so "table|csv|json" gives table, csv and json. The last piece is taken when
// find returns npos, because substr then runs to the end. Empty pieces, such as the middle one of
// "a||b", are kept.
std::vector<std::string> Choices(const std::string& value) {
    std::vector<std::string> choices;
    std::size_t start = 0;
    for (std::size_t bar = value.find('|');; bar = value.find('|', start)) {
        choices.push_back(value.substr(start, bar - start));
        if (bar == std::string::npos) {
            return choices;
        }
        start = bar + 1;
    }
}

// One word in single quotes for the shell.
std::string Quoted(const std::string& text) {
    // A quote inside the text closes the quoting, adds an escaped quote and reopens it, so it's
    // becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return text;
}

// "reduzer-dealer" gives the function name "_reduzer_dealer".
std::string FunctionName(const std::string& program) {
    std::string name = "_" + program;
    for (char& c : name) {
        if (c == '-') {
            c = '_';
        }
    }
    return name;
}

std::vector<std::string> Names(const CLI::Option& option) {
    std::vector<std::string> names;
    for (const std::string& name : option.get_snames()) {
        names.push_back("-" + name);
    }
    for (const std::string& name : option.get_lnames()) {
        names.push_back("--" + name);
    }
    return names;
}

std::vector<const CLI::Option*> NamedOptions(const CLI::App& app) {
    std::vector<const CLI::Option*> options;
    for (const CLI::Option* option : ShownOptions(app)) {
        if (!option->get_positional()) {
            options.push_back(option);
        }
    }
    return options;
}

// Command names come before option names, all in one single-quoted word that compgen -W can take.
std::string WordList(const std::vector<const CLI::Option*>& options,
                     const std::vector<const CLI::App*>& commands = {}) {
    std::string words;
    for (const CLI::App* command : commands) {
        words += (words.empty() ? "" : " ") + command->get_name();
    }
    for (const CLI::Option* option : options) {
        for (const std::string& name : Names(*option)) {
            words += (words.empty() ? "" : " ") + name;
        }
    }
    return Quoted(words);
}

// --- bash ---

std::string BashValueCase(const CLI::App& program) {
    // Every option with a value, so that the value is not taken for the command.
    std::vector<const CLI::Option*> valued;
    std::vector<const CLI::App*> apps{&program};
    for (const CLI::App* command : ShownCommands(program)) {
        apps.push_back(command);
    }
    // The set is keyed on the option's name, and the program's options are scanned first. An
    // option shared by the program and a command therefore gets one case arm, built from the
    // program's value name.
    std::set<std::string> seen;
    std::string cases;
    std::string skip;
    for (const CLI::App* app : apps) {
        for (const CLI::Option* option : NamedOptions(*app)) {
            const std::string value = option->get_type_name();
            if (KindOf(value) == ValueKind::None || !seen.insert(option->get_name()).second) {
                continue;
            }
            std::string pattern;
            for (const std::string& name : Names(*option)) {
                pattern += (pattern.empty() ? "" : "|") + name;
            }
            // Gathers every spelling of every valued option. The scan loop uses this pattern to
            // step over the word after such an option, so a value such as a file name is not taken
            // for the command.
            skip += (skip.empty() ? "" : "|") + pattern;
            std::string reply;
            switch (KindOf(value)) {
                case ValueKind::Choice: {
                    std::string words;
                    for (const std::string& choice : Choices(value)) {
                        words += (words.empty() ? "" : " ") + choice;
                    }
                    reply = "COMPREPLY=($(compgen -W " + Quoted(words) + " -- \"$cur\"))";
                    break;
                }
                case ValueKind::File:
                    reply = "COMPREPLY=($(compgen -f -- \"$cur\"))";
                    break;
                case ValueKind::Folder:
                    reply = "COMPREPLY=($(compgen -d -- \"$cur\"))";
                    break;
                // A Text value gets an empty reply. The return still keeps options and command
                // names from being offered where a value is expected.
                default:
                    reply = "COMPREPLY=()";
                    break;
            }
            cases += "        " + pattern + ") " + reply + "; return ;;\n";
        }
    }
    // The generated loop walks the words before the cursor. "--" ends the search, a valued option
    // also skips its value, other dash words are passed over, and the first other word becomes the
    // command. When no option takes a value, the skip arm is left out.
    return "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        case ${COMP_WORDS[i]} in\n"
           "            --) break ;;\n" +
           (skip.empty() ? std::string() : "            " + skip + ") ((i++)) ;;\n") +
           "            -*) ;;\n"
           "            *) command=${COMP_WORDS[i]}; break ;;\n"
           "        esac\n"
           "    done\n"
           "    case $prev in\n" +
           cases + "    esac\n";
}

// --- zsh ---

std::string ZshEscaped(const std::string& text, const std::string& special) {
    // Backslashes are always escaped, plus the characters that are special where the text lands:
    // ':' in spec fields, and '[' and ']' inside an option's bracketed help.
    std::string escaped;
    for (const char c : OneLine(text)) {
        if (c == '\\' || special.find(c) != std::string::npos) {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// "(a b c)" offers fixed words, _files offers files, "_files -/" offers folders only, and a single
// space leaves the value without candidates.
std::string ZshAction(const std::string& value) {
    switch (KindOf(value)) {
        case ValueKind::Choice: {
            std::string words;
            for (const std::string& choice : Choices(value)) {
                words += (words.empty() ? "" : " ") + choice;
            }
            return "(" + words + ")";
        }
        case ValueKind::File:
            return "_files";
        case ValueKind::Folder:
            return "_files -/";
        default:
            return " ";
    }
}

// The _arguments specs of an app's options and positionals, one quoted word each.
std::vector<std::string> ZshSpecs(const CLI::App& app) {
    std::vector<std::string> specs;
    for (const CLI::Option* option : ShownOptions(app)) {
        const std::string value = option->get_type_name();
        // A required positional gets ":NAME:action" and an optional one "::NAME:action". The
        // action comes from the positional's own name, so a positional called FILE or DIR
        // completes paths.
        if (option->get_positional()) {
            const std::string name = option->get_name(true);
            specs.push_back(Quoted((option->get_required() ? ":" : "::") + ZshEscaped(name, ":") +
                                   ":" + ZshAction(name)));
            continue;
        }
        const std::string help = "[" + ZshEscaped(option->get_description(), "[]") + "]";
        for (const std::string& name : Names(*option)) {
            if (value.empty()) {
                specs.push_back(Quoted(name + help));
            } else {
                // Gives, for example, "--format=[help]:FORMAT:(table csv json)". The '=' lets the
                // value follow either as the next word or in the same word after an equals sign.
                specs.push_back(Quoted(name + "=" + help + ":" + ZshEscaped(value, ":") + ":" +
                                       ZshAction(value)));
            }
        }
    }
    return specs;
}

std::string ZshArray(const std::string& name, const std::vector<std::string>& words) {
    std::string text = "    local -a " + name + "=(\n";
    for (const std::string& word : words) {
        text += "        " + word + "\n";
    }
    return text + "    )\n";
}

}  // namespace

std::string BashCompletion(const CLI::App& program) {
    const std::string name = program.get_name();
    const std::string function = FunctionName(name);
    const auto global = NamedOptions(program);
    std::string commandCases;
    for (const CLI::App* command : ShownCommands(program)) {
        commandCases += "        " + command->get_name() +
                        ") words=" + WordList(NamedOptions(*command)) + " ;;\n";
    }
    // When prev is "=", because bash splits "--format=" into "--format" and "=", the word two back
    // is used so the option's values are still offered. Before a command word, the script offers
    // program options and command names. After one, it offers the command's and the program's
    // options, but only for a word starting with '-'. "$words " and the quoted global list touch,
    // so compgen -W gets them as one word. -o default falls back to filename completion when
    // nothing is offered.
    return "# bash completion for " + name + ", made by '" + name + " --completion bash'.\n" +
           function +
           "() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    if [[ $prev == = && $COMP_CWORD -ge 2 ]]; then\n"
           "        prev=${COMP_WORDS[COMP_CWORD-2]}\n"
           "    fi\n"
           "    local command= words= i\n" +
           BashValueCase(program) +
           "    if [[ -z $command ]]; then\n"
           "        COMPREPLY=($(compgen -W " +
           WordList(global, ShownCommands(program)) +
           " -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    case $command in\n" +
           commandCases +
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$words \"" +
           WordList(global) +
           " -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -o default -F " +
           function + " " + name + "\n";
}

// The first _arguments call sends the first word after the program's options to the command state,
// which _describe fills from the commands array. All later words go to the arguments state. The
// '*::' form narrows $words so $words[1] is the command word, which picks the arm that runs
// _arguments with the program's specs and that command's specs.
std::string ZshCompletion(const CLI::App& program) {
    const std::string name = program.get_name();
    const std::string function = FunctionName(name);
    std::vector<std::string> commands;
    std::string commandCases;
    for (const CLI::App* command : ShownCommands(program)) {
        // Each _describe entry is "name:description", so a ':' in the name is escaped and the
        // description is kept on one line.
        commands.push_back(Quoted(ZshEscaped(command->get_name(), ":") + ":" +
                                  OneLine(command->get_description())));
        std::string specs;
        for (const std::string& spec : ZshSpecs(*command)) {
            specs += " \\\n                    " + spec;
        }
        commandCases += "                " + command->get_name() +
                        ")\n                    _arguments $global" + specs + " ;;\n";
    }
    return "#compdef " + name + "\n# zsh completion for " + name + ", made by '" + name +
           " --completion zsh'.\n\n" + function + "() {\n" + ZshArray("global", ZshSpecs(program)) +
           ZshArray("commands", commands) +
           "    local curcontext=$curcontext state line\n"
           "    _arguments -C $global ': :->command' '*:: :->arguments'\n"
           "    case $state in\n"
           "        command)\n"
           "            _describe -t commands command commands ;;\n"
           "        arguments)\n"
           "            case $words[1] in\n" +
           commandCases +
           "            esac ;;\n"
           "    esac\n"
           "}\n\n" +
           function + " \"$@\"\n";
}

}  // namespace reduzer
