// The poll() event loop: a pump returns as soon as something happened, and waits its full
// slice otherwise.
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "platform/posix/event_loop.h"

namespace reduzer::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Owns both ends of an anonymous pipe for the length of one test; a byte written to it makes the
// read end readable, which is what a POLLIN watch waits for.
class Pipe {
  public:
    Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
    ~Pipe() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    int readEnd() const { return fds_[0]; }
    void write() { EXPECT_EQ(::write(fds_[1], "x", 1), 1); }

  private:
    int fds_[2];
};

TEST(PosixEventLoop, APumpWithDataWaitingReturnsAtOnce) {
    PosixEventLoop loop;
    Pipe pipe;
    int calls = 0;
    loop.AddWatch(pipe.readEnd(), POLLIN, [&](short) {
        char c;
        // Reads the byte back so the pipe is empty again once the callback has run.
        EXPECT_EQ(::read(pipe.readEnd(), &c, 1), 1);
        ++calls;
    });
    pipe.write();
    const auto start = Clock::now();
    loop.Pump(1000);
    // The limit is 5 ms against a 1000 ms slice, so the pump has to return as soon as the ready
    // watch has been served.
    EXPECT_LT(Clock::now() - start, milliseconds(5));
    EXPECT_EQ(calls, 1);
}

TEST(PosixEventLoop, AnIdlePumpWaitsItsSlice) {
    PosixEventLoop loop;
    const auto start = Clock::now();
    loop.Pump(20);
    const auto elapsed = Clock::now() - start;
    // The lower bound is one millisecond under the 20 ms slice. The upper bound only catches a
    // pump that hangs far longer.
    EXPECT_GE(elapsed, milliseconds(19));
    EXPECT_LT(elapsed, milliseconds(200));
}

TEST(PosixEventLoop, TimersAndPostedCallbacksRunInsidePumps) {
    PosixEventLoop loop;
    int ticks = 0;
    bool posted = false;
    const int timer = loop.AddTimer(5, [&] { ++ticks; });
    loop.Post([&] { posted = true; });
    const auto until = Clock::now() + milliseconds(500);
    // Pumps until the 5 ms timer has fired three times. The 500 ms deadline keeps a timer that
    // never fires from hanging the test.
    while (ticks < 3 && Clock::now() < until) {
        loop.Pump(50);
    }
    EXPECT_TRUE(posted);
    EXPECT_GE(ticks, 3);
    loop.RemoveTimer(timer);
    const int before = ticks;
    // A 20 ms pump spans four 5 ms periods, so any firing left over after RemoveTimer would show
    // as a new tick.
    loop.Pump(20);
    EXPECT_EQ(ticks, before);
}

TEST(PosixEventLoop, ACallbackMayRemoveItsOwnWatch) {
    PosixEventLoop loop;
    Pipe pipe;
    int id = 0;
    int calls = 0;
    // id is captured by reference, so the callback sees the value AddWatch returned here, because
    // that assignment happens before any pump runs.
    id = loop.AddWatch(pipe.readEnd(), POLLIN, [&](short) {
        ++calls;
        loop.RemoveWatch(id);
    });
    pipe.write();
    loop.Pump(10);
    // The byte is never read and the pipe stays readable, so only the removed watch keeps this
    // second pump from calling again.
    loop.Pump(10);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace reduzer::test
