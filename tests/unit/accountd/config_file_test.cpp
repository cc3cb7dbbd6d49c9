// The serve command's configuration file: what it takes, what it refuses with the line that is
// wrong, and that the command line wins; and serve refusing a bad file as a usage error.
#include "config_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "cli.h"
#include "support/temp_dir.h"

namespace reduzer::accountd {
namespace {

const std::vector<OptionSpec> kOptions = {
    {.name = "--config", .value = "FILE"},
    {.name = "--db", .value = "FILE"},
    {.name = "--listen", .value = "ADDR:PORT"},
    {.name = "--verbose"},
};

TEST(ConfigFile, TakesKeysValuesCommentsAndFlags) {
    std::string error;
    const auto values = ParseConfigText(
        "# the database\n"
        "  db = /var/lib/x/accounts.db  \r\n"
        "\n"
        "listen=[::1]:8080\n"
        "   # indented comment\n"
        "verbose = true\n",
        kOptions, "--config", error);
    ASSERT_TRUE(values) << error;
    EXPECT_EQ(*values, (std::map<std::string, std::string>{{"--db", "/var/lib/x/accounts.db"},
                                                           {"--listen", "[::1]:8080"},
                                                           {"--verbose", ""}}));
    const auto off = ParseConfigText("verbose = false\n", kOptions, "--config", error);
    ASSERT_TRUE(off) << error;
    EXPECT_TRUE(off->empty());
}

struct BadConfig {
    const char* name;
    const char* text;
    const char* error;
};

void PrintTo(const BadConfig& c, std::ostream* os) {
    *os << c.name;
}

class ConfigFileRefuses : public ::testing::TestWithParam<BadConfig> {};

TEST_P(ConfigFileRefuses, NamingTheLine) {
    std::string error;
    EXPECT_FALSE(ParseConfigText(GetParam().text, kOptions, "--config", error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigFileRefuses,
    ::testing::Values(
        BadConfig{"UnknownKey", "db = a\nthreads = 4\n", "line 2: unknown key 'threads'"},
        BadConfig{"KeyWithDashes", "--db = a\n", "line 1: unknown key '--db'"},
        BadConfig{"ItsOwnKey", "config = other.conf\n", "line 1: unknown key 'config'"},
        BadConfig{"NoEquals", "# ok\ndb /x\n", "line 2: not key = value: db /x"},
        BadConfig{"NoKey", " = x\n", "line 1: unknown key ''"},
        BadConfig{"NoValue", "listen =\n", "line 1: listen has no value"},
        BadConfig{"Twice", "db = a\ndb = b\n", "line 2: db given twice"},
        BadConfig{"FlagNotBoolean", "verbose = 1\n", "line 1: verbose is true or false"}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(ConfigFile, CommandLineWins) {
    test::TempDir dir;
    const auto path = (dir.path() / "accountd.conf").string();
    std::ofstream(path) << "db = from-file.db\nlisten = 127.0.0.1:9\n";
    ParsedCommandLine line;
    line.options = {{"--config", path}, {"--listen", "127.0.0.1:0"}};
    std::string error;
    ASSERT_TRUE(ApplyConfigFile(line, kOptions, "--config", error)) << error;
    EXPECT_EQ(line.Get("--listen"), "127.0.0.1:0");
    EXPECT_EQ(line.Get("--db"), "from-file.db");

    line.options["--config"] = (dir.path() / "missing.conf").string();
    EXPECT_FALSE(ApplyConfigFile(line, kOptions, "--config", error));
    EXPECT_NE(error.find("missing.conf"), std::string::npos) << error;
}

TEST(ConfigFile, ServeRefusesABadFileAsAUsageError) {
    test::TempDir dir;
    const auto path = (dir.path() / "accountd.conf").string();
    std::ofstream(path) << "keys = k\nlisen = 127.0.0.1:8080\n";
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunAccountd({"serve", "--config", path}, out, err), kExitUsage);
    EXPECT_NE(err.str().find(path + ": line 2: unknown key 'lisen'"), std::string::npos)
        << err.str();
    EXPECT_EQ(RunAccountd({"serve", "--config", (dir.path() / "none.conf").string()}, out, err),
              kExitUsage);
}

// Every setting the package's file offers, commented out or not, is one serve takes.
TEST(ConfigFile, ShippedFileOffersOnlyKeysServeTakes) {
    std::ifstream in(SHIPPED_ACCOUNTD_CONF);
    ASSERT_TRUE(in);
    std::string text;
    int offered = 0;
    for (std::string line; std::getline(in, line);) {
        const bool setting = line.size() > 1 && line[0] == '#' &&
                             std::islower(static_cast<unsigned char>(line[1])) &&
                             line.find(" = ") != std::string::npos;
        if (setting) {
            line.erase(0, 1);
        }
        offered += setting || (!line.empty() && line[0] != '#');
        text += line + "\n";
    }
    const std::vector<OptionSpec>* serve = nullptr;
    for (const AdminCommand& command : AdminCommands()) {
        if (std::string(command.name) == "serve") {
            serve = &command.options;
        }
    }
    ASSERT_NE(serve, nullptr);
    std::string error;
    const auto values = ParseConfigText(text, *serve, "--config", error);
    ASSERT_TRUE(values) << error;
    EXPECT_EQ(values->size(), static_cast<std::size_t>(offered));
    EXPECT_EQ(values->at("--db"), "/var/lib/reduzer-accountd/accounts.db");
}

}  // namespace
}  // namespace reduzer::accountd
