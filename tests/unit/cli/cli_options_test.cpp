// The command line of reduzer-dealer: what parses, and the exit codes of usage errors.
#include <sstream>

#include <gtest/gtest.h>

#include "cli/cli_app.h"
#include "cli/cli_options.h"
#include "reduzer_config.h"

namespace reduzer::test {
namespace {

// A command line, whether it should parse, and on success the expected command and number of
// positionals.
struct ParseCase {
    std::vector<std::string> args;
    bool ok;
    const char* command;
    std::size_t positionals;
};

class CliArguments : public ::testing::TestWithParam<ParseCase> {};

// A refusal must still leave an error message, and a success is checked for its command and
// positional count.
TEST_P(CliArguments, Parse) {
    std::string error;
    const auto inv = ParseCliArguments(GetParam().args, error);
    ASSERT_EQ(inv.has_value(), GetParam().ok) << error;
    if (inv) {
        EXPECT_EQ(inv->command, GetParam().command);
        EXPECT_EQ(inv->positionals.size(), GetParam().positionals);
    } else {
        EXPECT_FALSE(error.empty());
    }
}

// Accepted forms: global options before or after the command, "--" letting "-5" through, --list in
// place of a serial, and --help with or without a command. Refused forms: no arguments, an unknown
// command, a missing or extra positional, --format on credits, --password on recharge, --server
// without a value, "-5" before "--", extend-support with neither a serial nor a list, and a value
// on the --yes flag.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliArguments,
    ::testing::Values(
        ParseCase{{"credits"}, true, "credits", 0},
        ParseCase{{"--server", "h:1", "--login=d", "credits"}, true, "credits", 0},
        ParseCase{{"credits", "--server", "h:1"}, true, "credits", 0},
        ParseCase{
            {"create-account", "new", "25", "--permissions", "resell"}, true, "create-account", 2},
        ParseCase{
            {"create-account", "new", "--generate-password", "25"}, true, "create-account", 2},
        ParseCase{{"recharge", "sub", "--", "-5"}, true, "recharge", 2},
        ParseCase{{"extend-support", "--list", "f.txt", "--yes"}, true, "extend-support", 0},
        ParseCase{{"extend-support", "FF.0000:0000-0000:0000"}, true, "extend-support", 1},
        ParseCase{{"own-status", "--format=json"}, true, "own-status", 0},
        ParseCase{{"--format", "json", "own-status"}, true, "own-status", 0},
        ParseCase{{"--help"}, true, "", 0}, ParseCase{{"recharge", "--help"}, true, "recharge", 0},
        ParseCase{{}, false, "", 0}, ParseCase{{"transfer"}, false, "", 0},
        ParseCase{{"recharge", "sub"}, false, "", 0}, ParseCase{{"credits", "extra"}, false, "", 0},
        ParseCase{{"credits", "--format", "json"}, false, "", 0},
        ParseCase{{"recharge", "sub", "5", "--password", "x"}, false, "", 0},
        ParseCase{{"credits", "--server"}, false, "", 0},
        ParseCase{{"recharge", "sub", "-5"}, false, "", 0},
        ParseCase{{"extend-support"}, false, "", 0},
        ParseCase{{"extend-support", "--yes=false", "--list", "f.txt"}, false, "", 0}));

// Runs the whole program on args with "/nonexistent" as RunCli's second argument, and captures
// stdout and stderr into out and err.
int Cli(const std::vector<std::string>& args, std::string& out, std::string& err) {
    std::ostringstream o;
    std::ostringstream e;
    const int code = RunCli(args, "/nonexistent", o, e);
    out = o.str();
    err = e.str();
    return code;
}

// The top-level help must name every command and exit with kExitOk. Each command's own help must
// show its usage line under the shared prefix with the global options.
TEST(RunCli, HelpAtEveryLevel) {
    std::string out;
    std::string err;
    EXPECT_EQ(Cli({"--help"}, out, err), kExitOk);
    for (const auto& spec : CliCommands()) {
        EXPECT_NE(out.find(spec.name), std::string::npos) << spec.name;
        std::string commandOut;
        EXPECT_EQ(Cli({spec.name, "--help"}, commandOut, err), kExitOk);
        EXPECT_NE(commandOut.find(std::string("reduzer-dealer [global options] ") + spec.name),
                  std::string::npos);
    }
}

// Both the top-level help and the help of recharge must carry the hint about negative numbers.
TEST(RunCli, HelpSaysWhereANegativeNumberGoes) {
    std::string out;
    std::string err;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"recharge", "--help"}}) {
        EXPECT_EQ(Cli(args, out, err), kExitOk);
        EXPECT_NE(out.find("A negative number goes after --, as in: recharge LOGIN -- -5"),
                  std::string::npos)
            << out;
    }
}

// The version line is built from the version the build defines, followed by a newline.
TEST(RunCli, VersionFromTheBuild) {
    std::string out;
    std::string err;
    EXPECT_EQ(Cli({"--version"}, out, err), kExitOk);
    EXPECT_EQ(out, "reduzer-dealer " REDUZER_VERSION "\n");
}

// Each case must exit with kExitUsage, print a message on stderr and print nothing on stdout. The
// cases are an unknown format, a bad server port, an unknown permission, and a serial given
// together with --list.
TEST(RunCli, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"nonsense"},
        {"recharge", "only-login"},
        {"own-status", "--format", "xml"},
        {"--server", "bad:port", "credits"},
        {"create-account", "n", "5", "--permissions", "admin"},
        {"extend-support", "FF.0000:0000-0000:0000", "--list", "x.txt"},
    };
    for (const auto& args : cases) {
        std::string out;
        std::string err;
        // The first argument labels a failing case, and the empty case gets no label.
        EXPECT_EQ(Cli(args, out, err), kExitUsage) << (args.empty() ? "" : args[0]);
        EXPECT_FALSE(err.empty());
        EXPECT_TRUE(out.empty());
    }
}

// These inputs parse, but their values are bad, so they end with kExitFailed rather than
// kExitUsage, and each message is compared exactly.
TEST(RunCli, BadBoxInputFailsBeforeConnecting) {
    std::string out;
    std::string err;
    EXPECT_EQ(Cli({"add-credits", "FF.0000", "5"}, out, err), kExitFailed);
    EXPECT_EQ(err, "reduzer-dealer: Invalid Serial Number: \n[FF.0000]\n");
    EXPECT_EQ(Cli({"add-credits", "FF.0000:0000-0000:0000", "5x"}, out, err), kExitFailed);
    EXPECT_EQ(err,
              "reduzer-dealer: Invalid decimal Number in the Quantity of Credits to Add field.\n");
    EXPECT_EQ(Cli({"extend-support", "--list", "/nonexistent/list.txt"}, out, err), kExitFailed);
    EXPECT_EQ(err,
              "reduzer-dealer: The specified list file is not found: \n[/nonexistent/list.txt]\n");
}

}  // namespace
}  // namespace reduzer::test
