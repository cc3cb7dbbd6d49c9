// The command runner: a command number that is no button's fails instead of passing for a
// success that did nothing.
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "support/command_fixture.h"
#include "support/test_keys.h"

namespace reduzer::test {
namespace {

TEST(CommandRunner, ANumberOutsideTheTableFailsAndSendsNothing) {
    CommandFixture f(1, TestKeys().publicKeys);  // nothing listens on port 1
    f.ui.status = "from the last command";
    for (const int number : {-1, 3, 7}) {
        EXPECT_FALSE(RunCommand(number, f.ctx)) << number;
        EXPECT_TRUE(f.ui.memo.empty());
        EXPECT_EQ(f.ui.status, "");
    }
}

}  // namespace
}  // namespace reduzer::test
