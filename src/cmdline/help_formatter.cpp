/*
 * Renders help pages, usage lines and synopses from a CLI11 app tree, and decides which options
 * and commands both help and completions show. make_help is the override CLI11 calls for an app's
 * help. It builds a page from UsageLine, a command table and OptionsBlock, and a command's page
 * also repeats the program's options and footer. Every table and usage line is wrapped to 80
 * columns by JoinWrapped, with WrapDescription keeping descriptions in their column.
 */
#include "cmdline/help_formatter.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace reduzer {
namespace {

// Caps the name column so that one long option name does not push every description to the right.
// Such a name gets its description on the next line instead.
constexpr std::size_t kLineWidth = 80;
constexpr std::size_t kMaxNameColumn = 40;
constexpr char kDefaultGroup[] = "Options";

using Rows = std::vector<std::pair<std::string, std::string>>;

const CLI::App& Root(const CLI::App& app) {
    const CLI::App* root = &app;
    while (root->get_parent() != nullptr) {
        root = root->get_parent();
    }
    return *root;
}

bool IsHelpOrVersion(const CLI::App& app, const CLI::Option* option) {
    return option == app.get_help_ptr() || option == app.get_version_ptr();
}

// Words that wrap as one: "[--listen ADDR:PORT]" stays on one line.
std::string JoinWrapped(const std::vector<std::string>& parts, std::size_t firstWidth,
                        std::size_t indent) {
    // Fills lines greedily, and a part that would pass the width starts a new line at indent. Only
    // the first line uses firstWidth, counted from zero. Later lines count the indent and use the
    // full 80. A part is never split, so one longer than the width stands alone on its line.
    std::string text;
    std::size_t lineLength = 0;
    std::size_t width = firstWidth;
    for (const std::string& part : parts) {
        if (lineLength > 0 && lineLength + 1 + part.size() > width) {
            text += "\n" + std::string(indent, ' ');
            lineLength = indent;
            width = kLineWidth;
        } else if (lineLength > 0) {
            text += ' ';
            ++lineLength;
        }
        text += part;
        lineLength += part.size();
    }
    return text;
}

// A description wrapped into its column; its own line breaks stay.
std::string WrapDescription(const std::string& text, std::size_t column) {
    const std::size_t width = std::max<std::size_t>(kLineWidth - column, 30);
    std::string result;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::vector<std::string> words;
        for (std::size_t i = start; i < end;) {
            const std::size_t space = std::min(text.find(' ', i), end);
            if (space > i) {
                words.push_back(text.substr(i, space - i));
            }
            i = space + 1;
        }
        // Each '\n' in the text starts a new line indented to column. Testing start > 0 keeps that
        // break even when the text begins with a newline and result is still empty.
        if (!result.empty() || start > 0) {
            result += "\n" + std::string(column, ' ');
        }
        result += JoinWrapped(words, width, column);
        start = end + 1;
    }
    return result;
}

std::string Table(const Rows& rows) {
    std::size_t longest = 0;
    for (const auto& row : rows) {
        longest = std::max(longest, row.first.size());
    }
    // Names get two spaces of indent and at least three after the longest. A longest name of 15
    // characters, such as "--format FORMAT", puts descriptions at column 20.
    const std::size_t column = std::min(2 + longest + 3, kMaxNameColumn);
    std::string text;
    for (const auto& [name, description] : rows) {
        std::string line = "  " + name;
        // This happens only under the cap. With column 40, a name of 38 characters or more leaves
        // no gap, so its description starts on the next line.
        if (line.size() + 1 > column) {
            line += "\n" + std::string(column, ' ');
        } else {
            line.resize(column, ' ');
        }
        text += line + WrapDescription(description, column) + "\n";
    }
    return text;
}

std::string UsageName(const CLI::Option& option) {
    std::string name = option.get_lnames().empty() ? "-" + option.get_snames().front()
                                                   : "--" + option.get_lnames().front();
    const std::string value = option.get_type_name();
    return value.empty() ? name : name + " " + value;
}

std::vector<std::string> SynopsisParts(const CLI::App& command) {
    std::vector<std::string> parts;
    std::vector<const CLI::Option*> alternatives;
    const auto shown = ShownOptions(command);
    for (const CLI::Option* option : shown) {
        if (!option->get_positional()) {
            continue;
        }
        const std::string name = option->get_name(true);
        const auto excludes = option->get_excludes();
        // A positional that excludes an option is shown with that option as its alternative, as in
        // "(SERIAL | --list FILE)". The option is then skipped in the loop below so it does not
        // appear twice.
        if (!excludes.empty()) {
            const CLI::Option* other = *excludes.begin();
            alternatives.push_back(other);
            parts.push_back("(" + name + " | " + UsageName(*other) + ")");
        } else {
            parts.push_back(option->get_required() ? name : "[" + name + "]");
        }
    }
    for (const CLI::Option* option : shown) {
        if (option->get_positional() || IsHelpOrVersion(command, option) ||
            std::find(alternatives.begin(), alternatives.end(), option) != alternatives.end()) {
            continue;
        }
        const std::string name = UsageName(*option);
        parts.push_back(option->get_required() ? name : "[" + name + "]");
    }
    return parts;
}

bool HasGlobalOptions(const CLI::App& root) {
    for (const CLI::Option* option : ShownOptions(root)) {
        if (!option->get_positional() && !IsHelpOrVersion(root, option)) {
            return true;
        }
    }
    return false;
}

// A program without commands shows its own synopsis at the root. Otherwise the root shows COMMAND
// [ARGS] and a command shows its name and synopsis. Both follow "[global options]" when the
// program has options besides help and version.
std::vector<std::string> UsageParts(const CLI::App& app) {
    const CLI::App& root = Root(app);
    std::vector<std::string> parts{root.get_name()};
    if (&app == &root && ShownCommands(root).empty()) {
        const auto synopsis = SynopsisParts(root);
        parts.insert(parts.end(), synopsis.begin(), synopsis.end());
        return parts;
    }
    if (HasGlobalOptions(root)) {
        parts.push_back("[global options]");
    }
    if (&app == &root) {
        parts.push_back("COMMAND");
        parts.push_back("[ARGS]");
        return parts;
    }
    parts.push_back(app.get_name());
    const auto synopsis = SynopsisParts(app);
    parts.insert(parts.end(), synopsis.begin(), synopsis.end());
    return parts;
}

// The options and positionals that have something to say, under their group's heading.
std::string OptionsBlock(const CLI::App& app) {
    std::string text;
    std::vector<std::string> groups;
    for (const CLI::Option* option : ShownOptions(app)) {
        if (std::find(groups.begin(), groups.end(), option->get_group()) == groups.end()) {
            groups.push_back(option->get_group());
        }
    }
    for (const std::string& group : groups) {
        Rows rows;
        for (const CLI::Option* option : ShownOptions(app)) {  // the positionals first
            // Positionals without a description are left out, while named options are listed even
            // with empty help.
            if (option->get_group() == group && option->get_positional() &&
                !option->get_description().empty()) {
                rows.emplace_back(option->get_name(true), option->get_description());
            }
        }
        for (const CLI::Option* option : ShownOptions(app)) {
            if (option->get_group() == group && !option->get_positional()) {
                const std::string value = option->get_type_name();
                rows.emplace_back(OptionNames(*option) + (value.empty() ? "" : " " + value),
                                  option->get_description());
            }
        }
        if (rows.empty()) {
            continue;
        }
        text += "\n";
        if (group != kDefaultGroup) {
            text += group + ":\n";
        }
        text += Table(rows);
    }
    return text;
}

std::string Paragraph(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    // Adds a blank line before the text and makes sure it ends with exactly one newline of its
    // own.
    return "\n" + text + (text.back() == '\n' ? "" : "\n");
}

}  // namespace

std::vector<const CLI::Option*> ShownOptions(const CLI::App& app) {
    // An empty group is how CLI11 marks an option hidden. The help-pointer test applies only below
    // the root, so the program's own help option is still shown.
    return app.get_options([&app](const CLI::Option* option) {
        return !option->get_group().empty() &&
               !(app.get_parent() != nullptr && option == app.get_help_ptr());
    });
}

std::vector<const CLI::App*> ShownCommands(const CLI::App& app) {
    return app.get_subcommands(
        [](const CLI::App* command) { return !command->get_group().empty(); });
}

std::string OptionNames(const CLI::Option& option) {
    std::string names;
    for (const std::string& name : option.get_snames()) {
        names += (names.empty() ? "-" : ", -") + name;
    }
    for (const std::string& name : option.get_lnames()) {
        names += (names.empty() ? "--" : ", --") + name;
    }
    return names;
}

std::string CommandSynopsis(const CLI::App& command) {
    std::string text = command.get_name();
    for (const std::string& part : SynopsisParts(command)) {
        text += " " + part;
    }
    return text;
}

std::string UsageLine(const CLI::App& app) {
    const auto parts = UsageParts(app);
    // "Usage: " is 7 characters, so the first line has 73 columns. Later lines indent past "Usage:
    // ", the program name and a space, which is 22 columns for reduzer-dealer.
    return JoinWrapped(parts, kLineWidth - 7, 7 + parts.front().size() + 1);
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string /*name*/,
                                     CLI::AppFormatMode /*mode*/) const {
    const CLI::App& root = Root(*app);
    std::string description = app->get_description();
    // The same description serves as the summary in the program's command table. It gets a closing
    // period only on the command's own page.
    if (app != &root && !description.empty() && description.back() != '.') {
        description += '.';
    }
    std::string text = "Usage: " + UsageLine(*app) + "\n" + description + "\n";
    const auto commands = ShownCommands(*app);
    if (!commands.empty()) {
        Rows rows;
        for (const CLI::App* command : commands) {
            rows.emplace_back(command->get_name(), command->get_description());
        }
        text += "\nCommands:\n" + Table(rows);
    }
    text += OptionsBlock(*app);
    text += Paragraph(app->get_footer());
    // A command's page ends with the program's options and footer, which its usage line refers to
    // as [global options].
    if (app != &root) {
        text += OptionsBlock(root) + Paragraph(root.get_footer());
    }
    if (!commands.empty()) {
        text += "\nRun '" + root.get_name() + " COMMAND --help' for the arguments of a command.\n";
    }
    return text;
}

}  // namespace reduzer
