#include "platform/qt/qt_event_pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace reduzer {

// The dispatchers' own "something was processed" answer leaves out posted events (queued
// signals, host lookup results), so the pump counts every event the application delivers.
class QtEventPump::Counter : public QObject {
  public:
    std::uint64_t seen = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        ++seen;
        return QObject::eventFilter(watched, event);
    }
};

QtEventPump::QtEventPump() : counter_(new Counter) {
    if (auto* app = QCoreApplication::instance()) {
        app->installEventFilter(counter_);
    }
}

QtEventPump::~QtEventPump() {
    delete counter_;  // removes itself from the application's filters
}

std::uint64_t QtEventPump::eventsSeen() const {
    return counter_->seen;
}

void QtEventPump::Pump(int maxWaitMs) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher == nullptr) {
        return;
    }
    const std::uint64_t before = counter_->seen;
    const bool processed = dispatcher->processEvents(QEventLoop::AllEvents);
    if (processed || counter_->seen != before || maxWaitMs <= 0) {
        return;
    }
    // Nothing was waiting: block until the next event, at the latest the wake-up timer.
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.setTimerType(Qt::PreciseTimer);
    wakeUp.start(maxWaitMs);
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace reduzer
