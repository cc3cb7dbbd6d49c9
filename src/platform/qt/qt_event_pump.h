// The wait slice of the desktop client: handles the events that are pending and, when there are
// none, blocks in the Qt event dispatcher until one comes or the slice is over.
#pragma once

#include <QObject>

#include <cstdint>

#include "core/event_pump.h"

namespace reduzer {

class QtEventPump : public IEventPump {
  public:
    QtEventPump();
    ~QtEventPump() override;
    QtEventPump(const QtEventPump&) = delete;
    QtEventPump& operator=(const QtEventPump&) = delete;

    void Pump(int maxWaitMs) override;

    // Events delivered on the GUI thread since construction (what Pump() counts as "handled").
    std::uint64_t eventsSeen() const;

  private:
    class Counter;
    Counter* counter_;
};

}  // namespace reduzer
