// One line per handled request: time, peer, dealer login, request, result and a short detail.
// Never a password, a digest or a key. Lines go through a bounded queue to a writer thread, so
// a slow or stuck output never holds a request up: when the queue is full lines are dropped
// and counted ("N log lines dropped"). A source that repeats itself is rate-limited. The text
// form is one line of fields; the JSON form one object per line for log shippers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "server_stats.h"

namespace reduzer::accountd {

enum class LogFormat { Text, Json };

struct LogOptions {
    LogFormat format = LogFormat::Text;
    std::size_t queueLines = 4096;  // lines waiting for the writer before new ones are dropped
    // Per source address: a burst of lines, then this many a second; the rest are counted
    // and reported as suppressed.
    double sourceBurst = 100;
    double sourceRate = 20;
    ServerStats* stats = nullptr;  // logLinesDropped is counted here when set
};

class RequestLog {
  public:
    explicit RequestLog(int fd, LogOptions options = {});  // fd < 0: log nothing
    // Writes what is queued, giving up after a second when the output takes nothing.
    ~RequestLog();
    RequestLog(RequestLog&&) noexcept;
    RequestLog& operator=(RequestLog&&) noexcept;

    void Write(std::string_view peer, std::string_view login, std::string_view request,
               std::string_view result, std::string_view detail) const;
    void Note(std::string_view text) const;  // a line of its own (start, stop, errors)

    // Waits until every queued line has been written (or dropped); for tests and shutdown.
    void Flush() const;
    std::uint64_t dropped() const;  // lines dropped so far because the queue was full

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace reduzer::accountd
