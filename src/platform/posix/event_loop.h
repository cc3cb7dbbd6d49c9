// A small poll()-driven event loop for the front ends and tools that run without Qt: sockets
// and serial ports register their descriptors, the spinner its timer, and every wait pumps it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "core/event_pump.h"

namespace reduzer {

class PosixEventLoop final : public IEventPump {
  public:
    using Callback = std::function<void(short revents)>;

    // Watches fd for events (POLLIN, POLLOUT); returns an id for update and removal.
    int AddWatch(int fd, short events, Callback callback);
    void SetWatchEvents(int id, short events);
    void RemoveWatch(int id);

    // A repeating timer; returns an id for removal.
    int AddTimer(int intervalMs, std::function<void()> callback);
    void RemoveTimer(int id);

    // Runs callback at the next pump (used to report outcomes outside the caller's stack).
    void Post(std::function<void()> callback);

    void Pump(int maxWaitMs) override;

  private:
    struct Watch {
        int fd;
        short events;
        Callback callback;
    };
    struct Timer {
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
        std::function<void()> callback;
    };
    bool RunPosted();
    bool RunDueTimers();

    int nextId_ = 1;
    std::map<int, Watch> watches_;
    std::map<int, Timer> timers_;
    std::vector<std::function<void()>> posted_;
};

}  // namespace reduzer
