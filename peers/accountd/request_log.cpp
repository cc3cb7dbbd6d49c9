/*
 * Gives request log lines a writer thread of their own. A caller's thread formats its line, passes
 * the line through a token bucket per source address, and appends it to a bounded deque under one
 * mutex. A single writer thread takes the whole deque as one batch, drops the lock, and writes
 * with poll and short writes. Lines dropped because the queue was full or the writer had ended are
 * counted, and the writer reports them in a note line. Flush waits on idle until nothing is queued
 * or in flight, or the writer has ended. Destruction sets stop and a deadline, after which a stuck
 * write gives up and the rest is discarded.
 */
#include "request_log.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "log_format.h"

namespace reduzer::accountd {
namespace {

using Clock = std::chrono::steady_clock;

// How long the writer keeps trying at shutdown when the output takes nothing.
constexpr std::chrono::milliseconds kShutdownGrace{1000};
// Poll timeout, so the shutdown deadline is checked at least this often.
constexpr int kPollMs = 100;
// At most this much per write(): a pipe that polls writable takes that much without blocking.
constexpr std::size_t kWriteSlice = PIPE_BUF;
// Sources remembered for rate limiting before quiet ones are forgotten.
constexpr std::size_t kMaxSources = 4096;

std::string_view SourceOf(std::string_view peer) {
    const auto colon = peer.rfind(':');
    return colon == std::string_view::npos ? peer : peer.substr(0, colon);
}

struct Bucket {
    double tokens = 0;
    Clock::time_point last{};
    std::uint64_t suppressed = 0;
};

}  // namespace

struct RequestLog::Impl {
    Impl(int f, LogOptions o) : fd(f), options(o) {
        // With fd < 0 no writer starts, and Write, Note and Flush return at once.
        if (fd >= 0) {
            writer = std::thread([this] { Run(); });
        }
    }
    ~Impl() {
        // stop is set under the lock so the writer's wait sees it. The giveUp deadline bounds
        // WriteAll, so join returns within about kShutdownGrace plus one poll.
        if (writer.joinable()) {
            {
                std::lock_guard lock(mutex);
                stop = true;
                giveUp = Clock::now() + kShutdownGrace;
            }
            wake.notify_all();
            writer.join();
        }
    }

    std::string Format(const LogFields& fields) const {
        const std::string time = LogTimestamp();
        return options.format == LogFormat::Json ? JsonLogLine(time, fields)
                                                 : TextLogLine(time, fields);
    }
    std::string FormatNote(std::string_view text) const {
        const std::string time = LogTimestamp();
        return options.format == LogFormat::Json ? JsonNoteLine(time, text)
                                                 : TextNoteLine(time, text);
    }

    // Under the lock: false when this source has had its share of lines for now.
    bool Admit(std::string_view source) {
        const auto now = Clock::now();
        // A full table first forgets sources with nothing suppressed, which lose only their token
        // count; if every source has suppressed lines the table is cleared and those counts are
        // lost.
        if (sources.size() >= kMaxSources) {
            std::erase_if(sources, [](const auto& entry) { return entry.second.suppressed == 0; });
            if (sources.size() >= kMaxSources) {
                sources.clear();
            }
        }
        auto [it, fresh] = sources.try_emplace(std::string(source));
        Bucket& bucket = it->second;
        if (fresh) {
            // A new source starts with a full burst.
            bucket.tokens = options.sourceBurst;
        } else {
            // Refill: with rate 20 and burst 100, a source at 0 tokens that waits 0.5 s gets 10
            // back; min caps it at the burst.
            const std::chrono::duration<double> elapsed = now - bucket.last;
            bucket.tokens =
                std::min(options.sourceBurst, bucket.tokens + elapsed.count() * options.sourceRate);
        }
        bucket.last = now;
        if (bucket.tokens < 1) {
            ++bucket.suppressed;
            return false;
        }
        bucket.tokens -= 1;
        // The first admitted line after a suppressed run is preceded by a note giving how many
        // lines were suppressed.
        if (bucket.suppressed != 0) {
            Enqueue(FormatNote(std::to_string(bucket.suppressed) + " log lines from " +
                               std::string(source) + " suppressed"));
            bucket.suppressed = 0;
        }
        return true;
    }

    // Under the lock.
    void Enqueue(std::string line) {
        // Once the writer has ended nothing more is queued; such lines are counted as dropped,
        // like a full queue.
        if (queue.size() >= options.queueLines || ended) {
            ++droppedTotal;
            ++droppedUnreported;
            if (options.stats) {
                options.stats->logLinesDropped.fetch_add(1, std::memory_order_relaxed);
            }
            return;
        }
        queue.push_back(std::move(line));
        wake.notify_one();
    }

    void Push(std::string_view source, std::string line) {
        std::lock_guard lock(mutex);
        // Notes pass an empty source and are never rate-limited.
        if (!source.empty() && !Admit(source)) {
            return;
        }
        Enqueue(std::move(line));
    }

    void Run() {
        std::unique_lock lock(mutex);
        std::string batch;
        for (;;) {
            wake.wait(lock, [&] { return stop || !queue.empty() || droppedUnreported != 0; });
            // The queue is only empty here when stop is set, so the loop ends only after
            // everything queued is written.
            if (queue.empty() && droppedUnreported == 0) {
                break;  // stopping, and everything is out
            }
            batch.clear();
            // The whole queue goes out as one batch, so callers can queue again while it is
            // written.
            for (const std::string& line : queue) {
                batch += line;
                batch += '\n';
            }
            queue.clear();
            if (droppedUnreported != 0) {
                batch += FormatNote(std::to_string(droppedUnreported) + " log lines dropped");
                batch += '\n';
                droppedUnreported = 0;
            }
            // writing tells Flush that a batch is in flight even though the queue is already
            // empty.
            writing = true;
            lock.unlock();
            const bool written = WriteAll(batch);
            lock.lock();
            writing = false;
            idle.notify_all();
            // After a failed write, lines queued in the meantime are discarded and the writer
            // ends; ended then makes Enqueue drop.
            if (!written) {
                queue.clear();  // the output is gone or stuck past shutdown
                droppedUnreported = 0;
                break;
            }
        }
        // ended releases any Flush waiting for a writer that will not run again.
        ended = true;
        idle.notify_all();
    }

    // Waits for the output with a timeout, so that a stuck one cannot hold up shutdown.
    bool WriteAll(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            {
                std::lock_guard lock(mutex);
                // The deadline only applies once stop is set; before shutdown a stuck output is
                // waited on while the queue fills and drops.
                if (stop && Clock::now() >= giveUp) {
                    return false;
                }
            }
            pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
            const int ready = ::poll(&p, 1, kPollMs);
            // A timeout or an interrupted poll just retries, which checks the deadline again.
            if (ready == 0 || (ready < 0 && errno == EINTR)) {
                continue;
            }
            if (ready < 0 || (p.revents & (POLLERR | POLLNVAL)) != 0) {
                return false;
            }
            const ssize_t n =
                ::write(fd, text.data() + done, std::min(kWriteSlice, text.size() - done));
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            // A partial write only advances done; the rest goes in the next round.
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    const int fd;
    const LogOptions options;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::string> queue;
    std::uint64_t droppedTotal = 0;
    std::uint64_t droppedUnreported = 0;
    bool stop = false;
    bool writing = false;
    bool ended = false;  // the writer has given up or finished
    Clock::time_point giveUp{};
    std::unordered_map<std::string, Bucket> sources;
    std::thread writer;  // last: starts once everything else is in place
};

RequestLog::RequestLog(int fd, LogOptions options) : impl_(std::make_unique<Impl>(fd, options)) {}

RequestLog::~RequestLog() = default;
RequestLog::RequestLog(RequestLog&&) noexcept = default;
RequestLog& RequestLog::operator=(RequestLog&&) noexcept = default;

void RequestLog::Write(std::string_view peer, std::string_view login, std::string_view request,
                       std::string_view result, std::string_view detail) const {
    if (!impl_ || impl_->fd < 0) {
        return;
    }
    // Formatting, timestamp included, happens on the caller's thread before admission, so the time
    // is when the request was handled.
    impl_->Push(SourceOf(peer), impl_->Format({peer, login, request, result, detail}));
}

void RequestLog::Note(std::string_view text) const {
    if (!impl_ || impl_->fd < 0) {
        return;
    }
    impl_->Push({}, impl_->FormatNote(text));
}

void RequestLog::Flush() const {
    if (!impl_ || impl_->fd < 0) {
        return;
    }
    std::unique_lock lock(impl_->mutex);
    impl_->idle.wait(lock, [&] {
        // Ends once the queue is empty, no drop count is pending and no batch is being written, or
        // once the writer has ended.
        return (impl_->queue.empty() && impl_->droppedUnreported == 0 && !impl_->writing) ||
               impl_->ended;
    });
}

std::uint64_t RequestLog::dropped() const {
    if (!impl_) {
        return 0;
    }
    std::lock_guard lock(impl_->mutex);
    // Counts only lines dropped at the queue; lines refused by rate limiting are not included.
    return impl_->droppedTotal;
}

}  // namespace reduzer::accountd
