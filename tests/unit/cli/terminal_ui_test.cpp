// Memo lines on a terminal: each is written once it is complete, in memo order.
#include <sstream>

#include <gtest/gtest.h>

#include "cli/terminal_ui.h"
#include "commands/memo.h"

namespace reduzer::test {
namespace {

struct TerminalFixture {
    PosixEventLoop loop;
    std::ostringstream out;
    std::ostringstream err;
    // With the last flag false, the tests below never call Confirm. The tests that do call it
    // build a UI with that flag true, and there Confirm answers yes by itself.
    TerminalUi ui{loop, out, err, false, false};
};

TEST(TerminalUi, StepLinesAreWrittenWithTheirOutcome) {
    TerminalFixture t;
    StepLine connect(t.ui, "Connecting to the Server...");
    connect.Finish(true);
    StepLine step(t.ui, "Extending Subscriptions...");
    t.ui.MemoAdd("");
    t.ui.MemoAdd("5 credits are transfered to the REDUZER S/N = [x] account.");
    // An open step and every memo line added after it are held back, so only completed lines reach
    // the output, in memo order.
    EXPECT_EQ(t.out.str(), "Connecting to the Server...OK\n");  // the step is still running
    step.Finish(true);
    // Flush writes the lines still held, including the blank memo line.
    t.ui.Flush();
    EXPECT_EQ(t.out.str(),
              "Connecting to the Server...OK\nExtending Subscriptions...OK\n\n"
              "5 credits are transfered to the REDUZER S/N = [x] account.\n");
}

TEST(TerminalUi, ALineGrowingAfterItWasAddedIsWrittenWhole) {
    TerminalFixture t;
    t.ui.MemoAdd("Open serial port...");
    // MemoAppendToLast changes the line still held, so the line is written only once the next one
    // is added, and it is written whole.
    MemoAppendToLast(t.ui, "OK");
    t.ui.MemoAdd("Connecting to the TARN Box...");
    EXPECT_EQ(t.out.str(), "Open serial port...OK\n");
}

TEST(TerminalUi, ClearingWritesWhatIsLeft) {
    TerminalFixture t;
    t.ui.MemoAdd("first");
    // Clearing first writes the pending line, so nothing shown is lost.
    t.ui.MemoClear();
    t.ui.MemoAdd("second");
    t.ui.Flush();
    EXPECT_EQ(t.out.str(), "first\nsecond\n");
}

TEST(TerminalUi, StatusAndErrorsGoToStandardError) {
    TerminalFixture t;
    t.ui.SetStatusText("Waiting for the TARN Box to Appear...");
    t.ui.SetStatusText("");
    t.ui.ShowError("Cannot write\r\nthe file");
    // Only one status line appears, so the empty status writes nothing. Errors get an "error: "
    // prefix, and "\r\n" inside a message becomes "\n".
    EXPECT_EQ(t.err.str(),
              "Waiting for the TARN Box to Appear...\nerror: Cannot write\nthe file\n");
    EXPECT_TRUE(t.out.str().empty());
}

TEST(TerminalUi, AQuestionDuringAStepLeavesTheStepLineOpen) {
    PosixEventLoop loop;
    std::ostringstream out;
    std::ostringstream err;
    TerminalUi ui(loop, out, err, false, true);
    StepLine step(ui, "Extending Subscriptions...");
    // The question and its automatic answer go to the error stream. The step line on the output is
    // still completed with its outcome, with nothing written into the middle of it.
    EXPECT_TRUE(ui.Confirm("Continue?"));
    step.Finish(true);
    ui.Flush();
    EXPECT_EQ(out.str(), "Extending Subscriptions...OK\n");
}

TEST(TerminalUi, YesAnswersTheConfirmation) {
    PosixEventLoop loop;
    std::ostringstream out;
    std::ostringstream err;
    TerminalUi ui(loop, out, err, false, true);
    // The answer is written after the question on the same line, naming the option that gave it.
    EXPECT_TRUE(ui.Confirm("You have 5 credits left.\r\n\r\nContinue?"));
    EXPECT_EQ(err.str(), "You have 5 credits left.\n\nContinue? yes (--yes)\n");
}

}  // namespace
}  // namespace reduzer::test
