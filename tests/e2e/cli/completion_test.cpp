// The shell completion scripts of reduzer-dealer and reduzer-accountd, printed by the real
// programs: every command and option of their tables is in them, the shells accept them, the
// build made the same files, and bash offers what the parser takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli.h"
#include "cli/cli_options.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace reduzer::test {
namespace {

// Letters, digits, '-' and '_' make up a word, so "--server" inside "--server-keys" does not count
// as the word "--server".
bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
}

// The word stands alone somewhere in the script.
bool HasWord(const std::string& script, const std::string& word) {
    // Each occurrence is tried in turn, and one bordered on both sides by a non-word character or
    // an end of the script is a match; for "--server" in "--server-keys" the next character is
    // '-', so the search moves on from at + 1.
    for (auto at = script.find(word); at != std::string::npos; at = script.find(word, at + 1)) {
        const bool before = at == 0 || !IsWordChar(script[at - 1]);
        const std::size_t end = at + word.size();
        if (before && (end == script.size() || !IsWordChar(script[end]))) {
            return true;
        }
    }
    return false;
}

// Collects each command's name followed by its option names, in table order.
template <class Table>
void AddWords(const Table& table, std::vector<std::string>& words) {
    for (const auto& command : table) {
        words.push_back(command.name);
        for (const OptionSpec& option : command.options) {
            words.push_back(option.name);
        }
    }
}

struct Program {
    const char* name;
    const char* binary;
    std::vector<std::string> words;  // every command and option of its table
};

// The dealer's words are --help, --version, the program-wide options and every command with its
// options; the account daemon's list gets no program-wide options.
std::vector<Program> Programs() {
    Program dealer{"reduzer-dealer", REDUZER_DEALER_PATH, {"--help", "--version"}};
    for (const OptionSpec& option : CliProgram().options) {
        dealer.words.push_back(option.name);
    }
    AddWords(CliCommands(), dealer.words);
    Program accountd{"reduzer-accountd", REDUZER_ACCOUNTD_PATH, {"--help", "--version"}};
    AddWords(accountd::AdminCommands(), accountd.words);
    return {dealer, accountd};
}

// The shell's full path from /usr/bin or /bin, or empty when neither has it.
std::string ShellPath(const std::string& shell) {
    for (const char* dir : {"/usr/bin/", "/bin/"}) {
        if (std::filesystem::exists(dir + shell)) {
            return dir + shell;
        }
    }
    return {};
}

TEST(CompletionScripts, NameEveryCommandAndOptionAndTheShellTakesThem) {
    TempDir dir;
    for (const Program& program : Programs()) {
        for (const std::string shell : {"bash", "zsh"}) {
            SCOPED_TRACE(std::string(program.name) + " " + shell);
            const ProcessResult printed = RunProgram(program.binary, {"--completion", shell});
            ASSERT_EQ(printed.exitCode, 0) << printed.err;
            for (const std::string& word : program.words) {
                EXPECT_TRUE(HasWord(printed.out, word)) << word;
            }
            std::string offered;  // the script without its comment lines
            std::istringstream lines(printed.out);
            for (std::string line; std::getline(lines, line);) {
                // Only lines with '#' in their first column are dropped; an indented comment stays
                // in.
                if (line.rfind('#', 0) != 0) {
                    offered += line + "\n";
                }
            }
            // The programs accept this option, yet the script must not offer it anywhere outside a
            // comment.
            EXPECT_FALSE(HasWord(offered, "--completion"));  // hidden

            // The build keeps bash's script under the program's name and zsh's under that name
            // with a leading '_', each in a folder named for its shell.
            const std::string built =
                shell == "bash" ? program.name : "_" + std::string(program.name);
            EXPECT_EQ(ReadFile(std::filesystem::path(COMPLETIONS_DIR) / shell / built),
                      printed.out);

            const std::string shellPath = ShellPath(shell);
            if (shellPath.empty()) {
                continue;  // zsh need not be installed
            }
            const auto file = dir / (shell + "-" + program.name);
            std::ofstream(file) << printed.out;
            // -n makes the shell parse the script without running it, so only a syntax error fails
            // this check.
            const ProcessResult checked = RunProgram(shellPath, {"-n", file.string()});
            EXPECT_EQ(checked.exitCode, 0) << checked.err;
        }
    }
}

struct OfferCase {
    const char* name;
    const char* binary;
    const char* words;  // the command line being completed, the last word under the cursor
    const char* offered;
};

void PrintTo(const OfferCase& c, std::ostream* os) {
    *os << c.name;
}

class BashCompletion : public ::testing::TestWithParam<OfferCase> {};

TEST_P(BashCompletion, OffersWhatTheParserTakes) {
    const ProcessResult script = RunProgram(GetParam().binary, {"--completion", "bash"});
    ASSERT_EQ(script.exitCode, 0);
    TempDir dir;
    std::ofstream(dir / "script") << script.out;
    const std::string program = std::filesystem::path(GetParam().binary).filename().string();
    // The completion function's name is '_' plus the program name with each '-' turned into '_',
    // as in _reduzer_dealer.
    std::string function = "_" + program;
    std::replace(function.begin(), function.end(), '-', '_');
    // words goes into the array unquoted, so its '' yields an empty last word; COMP_CWORD points
    // at that last word, and COMPREPLY is echoed with its entries joined by spaces.
    const std::string code = "source '" + (dir / "script").string() + "'\nCOMP_WORDS=(" + program +
                             " " + GetParam().words + ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n" +
                             function + "\necho \"${COMPREPLY[*]}\"\n";
    const ProcessResult offered = RunProgram("/bin/bash", {"-c", code});
    ASSERT_EQ(offered.exitCode, 0) << offered.err;
    EXPECT_EQ(offered.out, std::string(GetParam().offered) + "\n");
}

// In DealerValueAfterEquals "=" is a word of its own, as bash makes it when COMP_WORDBREAKS holds
// '='; DealerProgramOptionsAfterTheCommand shows program options are still offered after a
// command.
INSTANTIATE_TEST_SUITE_P(
    Lines, BashCompletion,
    ::testing::Values(
        OfferCase{"DealerCommands", REDUZER_DEALER_PATH, "''",
                  "create-account recharge credits own-status extend-support add-credits read-box "
                  "--server --server-keys --data-dir --box-port --login -h --help --version"},
        OfferCase{"DealerCommandByPrefix", REDUZER_DEALER_PATH, "--login x ex", "extend-support"},
        OfferCase{"DealerOptionsOfTheCommand", REDUZER_DEALER_PATH, "extend-support --y", "--yes"},
        OfferCase{"DealerProgramOptionsAfterTheCommand", REDUZER_DEALER_PATH, "credits --serv",
                  "--server --server-keys"},
        OfferCase{"DealerFormats", REDUZER_DEALER_PATH, "own-status --format ''", "table csv json"},
        OfferCase{"DealerValueAfterEquals", REDUZER_DEALER_PATH, "own-status --format = j", "json"},
        OfferCase{"AccountdPermissions", REDUZER_ACCOUNTD_PATH, "add-dealer --permissions ''",
                  "resell validate both"},
        OfferCase{"AccountdServeOptions", REDUZER_ACCOUNTD_PATH, "serve --max",
                  "--max-connections --max-per-address"}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace reduzer::test
