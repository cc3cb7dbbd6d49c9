// The event loop seen from a waiting operation. Every wait runs on the front end's one thread
// and keeps it alive by pumping: socket notifications, clicks and timers are handled inside.
#pragma once

namespace reduzer {

class IEventPump {
  public:
    virtual ~IEventPump() = default;
    // Handles the events that are pending; when there are none, waits up to maxWaitMs for one
    // and handles it. Returns as soon as something was handled (or the time is up).
    virtual void Pump(int maxWaitMs) = 0;
};

}  // namespace reduzer
