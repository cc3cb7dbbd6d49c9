// The request log: its line formats, and that a stuck output or a chatty source never holds
// a request up.
#include "request_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "log_format.h"

namespace reduzer::accountd {
namespace {

using Clock = std::chrono::steady_clock;

// Fields are joined by single spaces, and an empty inner field is written as "-". An empty last
// field is left out, as the second line shows. Each control character, including DEL, becomes '?',
// so one entry never spans two lines.
TEST(LogFormatTest, TextLinesKeepTheirFieldsAndLoseControlCharacters) {
    EXPECT_EQ(TextLogLine("T", {"1.2.3.4:5", "", "CmdLogin", "StatusOk", "dealer"}),
              "T 1.2.3.4:5 - CmdLogin StatusOk dealer");
    EXPECT_EQ(TextLogLine("T", {"p", "de\naler", "r", "s", ""}), "T p de?aler r s");
    EXPECT_EQ(TextNoteLine("T", "stop\r\x7F"), "T stop??");
}

TEST(LogFormatTest, JsonLinesAreOneValidObjectWhateverTheBytes) {
    struct Case {
        const char* name;
        std::string login;
        std::string expected;  // the login field's JSON text
    };
    const Case cases[] = {
        {"plain", "dealer", "\"dealer\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"newline forges nothing", "x\n{\"y\":1}", "\"x\\u000a{\\\"y\\\":1}\""},
        {"valid UTF-8 passes", "J\xC3\xBCrgen", "\"J\xC3\xBCrgen\""},
        {"8-bit code page byte", "J\xFCrgen", "\"J\xEF\xBF\xBDrgen\""},
        {"cut sequence at the end", "a\xE2\x82", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"overlong form", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonLogLine("T", {"1.2.3.4:5", c.login, "CmdLogin", "StatusAccessDenied", "d"}),
                  "{\"time\":\"T\",\"peer\":\"1.2.3.4:5\",\"login\":" + c.expected +
                      ",\"request\":\"CmdLogin\",\"result\":\"StatusAccessDenied\",\"detail\":"
                      "\"d\"}")
            << c.name;
    }
    EXPECT_EQ(JsonNoteLine("T", "listening"), "{\"time\":\"T\",\"note\":\"listening\"}");
}

// Owns both ends of a pipe, created with O_CLOEXEC. The write end is set to -1 once closed, so
// CloseWrite may be called twice and the destructor closes each end only once.
class Pipe {
  public:
    Pipe() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
    ~Pipe() {
        CloseWrite();
        close(fds_[0]);
    }
    int read() const { return fds_[0]; }
    int write() const { return fds_[1]; }
    void CloseWrite() {
        if (fds_[1] >= 0) {
            close(fds_[1]);
            fds_[1] = -1;
        }
    }
    // Reads until end of file, which comes only after every write end is closed. A caller must
    // therefore close the write end, or read from another thread, or this blocks.
    std::string ReadAll() {
        std::string all;
        char buffer[65536];
        ssize_t n = 0;
        while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) {
            all.append(buffer, static_cast<std::size_t>(n));
        }
        return all;
    }

  private:
    int fds_[2] = {-1, -1};
};

TEST(RequestLogTest, AStuckOutputDropsAndCountsLinesWithoutHoldingAnyoneUp) {
    Pipe pipe;
    ServerStats stats;
    std::uint64_t dropped = 0;
    std::string output;
    std::thread reader;
    {
        // The huge burst keeps the per-source limit out of the way, so every drop here comes from
        // the full 64-line queue.
        RequestLog log(pipe.write(), {.queueLines = 64, .sourceBurst = 1e9, .stats = &stats});
        // Nobody reads the pipe: 64 KiB fill it, the queue fills, the rest are dropped.
        const auto start = Clock::now();
        for (int i = 0; i < 20'000; ++i) {
            log.Write("10.0.0.1:4000", "dealer", "CmdCreditsCount", "StatusOk",
                      std::to_string(i) + " credits");
        }
        // 20,000 writes finishing in under two seconds shows that Write returns without waiting
        // for the blocked pipe.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        dropped = log.dropped();
        // With only 64 queued lines and the filled pipe, most of the 20,000 lines must be dropped.
        EXPECT_GT(dropped, 10'000u);
        EXPECT_EQ(stats.logLinesDropped.load(), dropped);
        // Once the output takes lines again, the count of the dropped ones is written too.
        reader = std::thread([&] { output = pipe.ReadAll(); });
        log.Flush();
        log.Note("after the jam");
        log.Flush();
    }
    // The log has been destroyed by now. Closing the last write end lets ReadAll see end of file
    // and the reader thread return.
    pipe.CloseWrite();
    reader.join();
    std::uint64_t reported = 0;
    // The dropped count may be reported in several notes, so their numbers are summed and must
    // equal the total.
    const std::regex note("(\\d+) log lines dropped");
    for (std::sregex_iterator it(output.begin(), output.end(), note), end; it != end; ++it) {
        reported += std::stoull((*it)[1]);
    }
    EXPECT_EQ(reported, dropped);
    EXPECT_NE(output.find(" after the jam\n"), std::string::npos);
}

// No one reads the pipe, and about 250 KB of notes exceed what it holds. The destructor must still
// return within five seconds.
TEST(RequestLogTest, ShutdownGivesUpOnAnOutputThatTakesNothing) {
    Pipe pipe;
    const auto start = Clock::now();
    {
        RequestLog log(pipe.write(), {.queueLines = 100'000, .sourceBurst = 1e9});
        for (int i = 0; i < 5'000; ++i) {
            log.Note("line " + std::to_string(i) + std::string(40, '.'));
        }
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(RequestLogTest, AChattySourceIsCutShortAndOthersAreNot) {
    Pipe pipe;
    {
        // A burst of 5 with a rate near zero gives each source five lines and no refill during the
        // test.
        RequestLog log(pipe.write(), {.sourceBurst = 5, .sourceRate = 1e-9});
        for (int i = 0; i < 50; ++i) {
            log.Write("10.0.0.1:" + std::to_string(1000 + i), "", "-",
                      "refused: too many connections", "");
        }
        for (int i = 0; i < 3; ++i) {
            log.Write("10.0.0.2:4000", "dealer", "CmdCreditsCount", "StatusOk", "");
        }
        log.Note("done");
        log.Flush();
    }
    pipe.CloseWrite();
    const std::string output = pipe.ReadAll();
    const auto count = [&](const std::string& text) {
        std::size_t n = 0;
        // The search restarts one byte past each match, so it also counts matches that overlap.
        for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count(" 10.0.0.1:"), 5u);
    EXPECT_EQ(count(" 10.0.0.2:4000 "), 3u);
    EXPECT_EQ(count(" done\n"), 1u);
}

}  // namespace
}  // namespace reduzer::accountd
