// The command-line parser the three programs share, on a small program of its own: the forms it
// takes, the ones it refuses with a usage hint, and the help and version it prints instead.
#include "cmdline/command_line.h"

#include <gtest/gtest.h>

#include "reduzer_config.h"

namespace reduzer::test {
namespace {

// One test command: its name, summary, positional specs, option specs, and a details paragraph its
// help prints.
struct Copy {
    const char* name;
    const char* summary;
    std::vector<ArgumentSpec> positionals;
    std::vector<OptionSpec> options;
    const char* details;
};

// Both commands are built once and returned by reference. copy takes AMOUNT and SOURCE, and --list
// may replace SOURCE through orOption; it also has a --mode option with a value and a --force
// flag. mount has no positionals and a required --at.
const std::vector<Copy>& Commands() {
    static const std::vector<Copy> commands = {
        {"copy",
         "copy a file",
         {{.name = "AMOUNT"}, {.name = "SOURCE", .help = "what to copy", .orOption = "--list"}},
         {{.name = "--list", .value = "FILE", .help = "files to copy"},
          {.name = "--mode", .value = "fast|safe", .help = "how"},
          {.name = "--force", .help = "overwrite"}},
         "Copies are never partial."},
        {"mount",
         "mount a folder",
         {},
         {{.name = "--at", .value = "DIR", .help = "where", .required = true}},
         ""},
    };
    return commands;
}

// The program's own spec: a global --server option, the options title and footer its help prints,
// and completion switched on, which accepts a --completion option that the help never lists.
ProgramSpec Program() {
    return {.name = "toy",
            .description = "A toy program.",
            .options = {{.name = "--server", .value = "HOST[:PORT]", .help = "the server"}},
            .optionsTitle = "Global options",
            .footer = "Exit status: 0, 1 or 2.\n",
            .completion = true};
}

// Builds a new parser for each call, so no state carries over from one case to the next.
std::optional<ParsedCommandLine> Parse(const std::vector<std::string>& args, std::string& error) {
    CommandLineParser parser(Program());
    parser.AddCommands(Commands());
    return parser.Parse(args, error);
}

// An accepted command line and where each piece should land; options maps each option name to its
// value, which is empty for a flag.
struct TakenCase {
    const char* name;
    std::vector<std::string> args;
    const char* command;
    std::vector<std::string> positionals;
    std::map<std::string, std::string> options;
};

void PrintTo(const TakenCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineTakes : public ::testing::TestWithParam<TakenCase> {};

// An ordinary command line must leave printOnly empty; printOnly is set only when help or version
// text takes the place of a command.
TEST_P(CommandLineTakes, TheArgumentsLandWhereTheyBelong) {
    std::string error;
    const auto line = Parse(GetParam().args, error);
    ASSERT_TRUE(line.has_value()) << error;
    EXPECT_FALSE(line->printOnly.has_value());
    EXPECT_EQ(line->command, GetParam().command);
    EXPECT_EQ(line->positionals, GetParam().positionals);
    EXPECT_EQ(line->options, GetParam().options);
}

// These forms show that options may sit among the positionals or before the command, and that
// "--name=value" and "--name value" mean the same. The last repeated value wins, "--" ends option
// parsing, and --list takes the place of SOURCE. A command name counts as a value wherever a value
// is due, even before the command.
INSTANTIATE_TEST_SUITE_P(
    Forms, CommandLineTakes,
    ::testing::Values(
        TakenCase{"Plain", {"copy", "5", "a"}, "copy", {"5", "a"}, {}},
        TakenCase{"OptionsAmongPositionals",
                  {"copy", "--mode", "fast", "5", "--force", "a"},
                  "copy",
                  {"5", "a"},
                  {{"--mode", "fast"}, {"--force", ""}}},
        TakenCase{"ValueAfterEquals",
                  {"copy", "5", "a", "--mode=safe"},
                  "copy",
                  {"5", "a"},
                  {{"--mode", "safe"}}},
        TakenCase{"ProgramOptionBeforeTheCommand",
                  {"--server", "h:1", "copy", "5", "a"},
                  "copy",
                  {"5", "a"},
                  {{"--server", "h:1"}}},
        TakenCase{"ProgramOptionAfterTheCommand",
                  {"copy", "5", "a", "--server=h:1"},
                  "copy",
                  {"5", "a"},
                  {{"--server", "h:1"}}},
        TakenCase{"TheLastOfARepeatedOptionCounts",
                  {"copy", "5", "a", "--mode", "fast", "--mode", "safe"},
                  "copy",
                  {"5", "a"},
                  {{"--mode", "safe"}}},
        TakenCase{"DashesAfterTheEnd", {"copy", "--", "-5", "-a"}, "copy", {"-5", "-a"}, {}},
        TakenCase{"OptionInsteadOfAnArgument",
                  {"copy", "--list", "f", "5"},
                  "copy",
                  {"5"},
                  {{"--list", "f"}}},
        TakenCase{"ACommandNameAsAValue", {"copy", "5", "mount"}, "copy", {"5", "mount"}, {}},
        TakenCase{"CommandOptionsBeforeTheCommand",
                  {"--force", "--mode", "fast", "--server=h", "copy", "5", "a"},
                  "copy",
                  {"5", "a"},
                  {{"--force", ""}, {"--mode", "fast"}, {"--server", "h"}}},
        TakenCase{"ACommandNameAsAnOptionsValue",
                  {"--server", "copy", "mount", "--at", "d"},
                  "mount",
                  {},
                  {{"--server", "copy"}, {"--at", "d"}}},
        TakenCase{"RequiredOption", {"mount", "--at", "/mnt"}, "mount", {}, {{"--at", "/mnt"}}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A refused command line and a piece of the error text it must produce.
struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;  // part of the error, which always ends with the usage hint
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineRefuses : public ::testing::TestWithParam<RefusedCase> {};

// Each refusal must give its own reason and then, on a new line, the usage line and a pointer to
// --help.
TEST_P(CommandLineRefuses, WithTheReasonAndTheUsage) {
    std::string error;
    EXPECT_FALSE(Parse(GetParam().args, error).has_value());
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
    EXPECT_NE(error.find("\nusage: "), std::string::npos) << error;
    EXPECT_NE(error.find("--help'."), std::string::npos) << error;
}

// Among these, "-5" before "--" gets the negative-number hint, SOURCE and --list exclude each
// other, "=false" on a flag is refused, an option of another command is refused, and --completion
// accepts only bash or zsh.
INSTANTIATE_TEST_SUITE_P(
    Forms, CommandLineRefuses,
    ::testing::Values(
        RefusedCase{"NoCommand", {}, "no command given"},
        RefusedCase{"OnlyProgramOptions", {"--server", "h"}, "no command given"},
        RefusedCase{"UnknownCommand", {"move", "a"}, "unknown command 'move'"},
        RefusedCase{"MissingArgument", {"copy"}, "usage: copy AMOUNT (SOURCE | --list FILE)"},
        RefusedCase{"ExtraArgument", {"copy", "5", "a", "6"}, "6"},
        RefusedCase{"NeitherArgumentNorItsOption", {"copy", "5"}, "SOURCE or --list FILE"},
        RefusedCase{"BothArgumentAndItsOption", {"copy", "5", "a", "--list", "f"}, "excludes"},
        RefusedCase{"UnknownOption", {"copy", "5", "a", "--colour"}, "--colour"},
        RefusedCase{"AnotherCommandsOption", {"mount", "--at", "d", "--force"}, "--force"},
        RefusedCase{"OptionWithoutItsValue", {"copy", "5", "a", "--mode"}, "--mode"},
        RefusedCase{"FlagWithAValue", {"copy", "5", "a", "--force=false"}, "force"},
        RefusedCase{
            "NegativeNumberBeforeTheEnd", {"copy", "-5", "a"}, "a negative number goes after --"},
        RefusedCase{"MissingRequiredOption", {"mount"}, "--at"},
        RefusedCase{"UnknownShell", {"--completion", "fish"}, "bash or zsh"}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(CommandLine, HelpAtEveryLevelAndTheVersionArePrintedInstead) {
    std::string error;
    const auto top = Parse({"--help"}, error);
    ASSERT_TRUE(top && top->printOnly) << error;
    for (const char* text :
         {"Usage: toy [global options] COMMAND [ARGS]\nA toy program.\n", "  copy    copy a file\n",
          "Global options:\n", "  --server HOST[:PORT]", "Exit status: 0, 1 or 2.\n",
          "Run 'toy COMMAND --help'"}) {
        EXPECT_NE(top->printOnly->find(text), std::string::npos) << text << "\n" << *top->printOnly;
    }
    // Completion is switched on in the spec, yet --completion stays out of the help.
    EXPECT_EQ(top->printOnly->find("--completion"), std::string::npos);  // hidden

    // "-h" is the short form of --help, and the command is still recorded. Its usage wraps onto a
    // second line indented under the arguments, followed by the details text and the global
    // options.
    const auto copy = Parse({"copy", "-h"}, error);
    ASSERT_TRUE(copy && copy->printOnly) << error;
    EXPECT_EQ(copy->command, "copy");
    for (const char* text :
         {"Usage: toy [global options] copy AMOUNT (SOURCE | --list FILE)\n",
          "           [--mode fast|safe] [--force]\n", "copy a file.\n", "  SOURCE", "what to copy",
          "  --mode fast|safe", "Copies are never", "Global options:\n", "Exit status"}) {
        EXPECT_NE(copy->printOnly->find(text), std::string::npos) << text << "\n"
                                                                  << *copy->printOnly;
    }

    // --version after a command still prints only the program's name and version.
    const auto version = Parse({"mount", "--version"}, error);
    ASSERT_TRUE(version && version->printOnly) << error;
    EXPECT_EQ(*version->printOnly, std::string("toy ") + REDUZER_VERSION + "\n");
}

}  // namespace
}  // namespace reduzer::test
