#include "platform/posix/event_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace reduzer {

int PosixEventLoop::AddWatch(int fd, short events, Callback callback) {
    const int id = nextId_++;
    watches_.emplace(id, Watch{fd, events, std::move(callback)});
    return id;
}

void PosixEventLoop::SetWatchEvents(int id, short events) {
    if (auto it = watches_.find(id); it != watches_.end()) {
        it->second.events = events;
    }
}

void PosixEventLoop::RemoveWatch(int id) {
    watches_.erase(id);
}

int PosixEventLoop::AddTimer(int intervalMs, std::function<void()> callback) {
    const int id = nextId_++;
    const auto interval = std::chrono::milliseconds(std::max(1, intervalMs));
    timers_.emplace(
        id, Timer{interval, std::chrono::steady_clock::now() + interval, std::move(callback)});
    return id;
}

void PosixEventLoop::RemoveTimer(int id) {
    timers_.erase(id);
}

void PosixEventLoop::Post(std::function<void()> callback) {
    posted_.push_back(std::move(callback));
}

bool PosixEventLoop::RunPosted() {
    if (posted_.empty()) {
        return false;
    }
    auto batch = std::move(posted_);
    posted_.clear();
    for (auto& callback : batch) {
        callback();
    }
    return true;
}

bool PosixEventLoop::RunDueTimers() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<int> due;
    for (const auto& [id, timer] : timers_) {
        if (timer.due <= now) {
            due.push_back(id);
        }
    }
    for (int id : due) {
        auto it = timers_.find(id);
        if (it == timers_.end()) {
            continue;  // removed by an earlier callback
        }
        it->second.due = now + it->second.interval;
        auto callback = it->second.callback;  // the callback may remove its own timer
        callback();
    }
    return !due.empty();
}

void PosixEventLoop::Pump(int maxWaitMs) {
    if (RunPosted() | RunDueTimers()) {
        maxWaitMs = 0;  // something was handled: only collect what is already waiting
    }
    int timeout = std::max(0, maxWaitMs);
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [id, timer] : timers_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(timer.due - now).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, timeout));
    }

    std::vector<pollfd> fds;
    std::vector<int> ids;
    fds.reserve(watches_.size());
    for (const auto& [id, watch] : watches_) {
        fds.push_back(pollfd{watch.fd, watch.events, 0});
        ids.push_back(id);
    }
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready > 0) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            auto it = watches_.find(ids[i]);
            if (it == watches_.end()) {
                continue;  // removed by an earlier callback of this pass
            }
            auto callback = it->second.callback;
            callback(fds[i].revents);
        }
    }
    RunDueTimers();
    RunPosted();
}

}  // namespace reduzer
