// --version of the programs an operator runs: the name and the version the build was given,
// on standard output, exit 0, whatever command it follows.
#include <gtest/gtest.h>

#include "reduzer_config.h"
#include "support/child_process.h"

namespace reduzer::test {
namespace {

struct VersionCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    const char* expected;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ProgramVersion, PrintsNameAndVersion) {
    const ProcessResult result = RunProgram(GetParam().program, GetParam().args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, std::string(GetParam().expected) + " " REDUZER_VERSION "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramVersion,
    ::testing::Values(
        VersionCase{"Accountd", REDUZER_ACCOUNTD_PATH, {"--version"}, "reduzer-accountd"},
        VersionCase{"AccountdAfterServe",
                    REDUZER_ACCOUNTD_PATH,
                    {"serve", "--version"},
                    "reduzer-accountd"},
        VersionCase{"BoxSim", TARN_BOX_SIM_PATH, {"--version"}, "tarn-box-sim"}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace reduzer::test
