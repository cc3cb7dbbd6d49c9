// Answering modal windows from a test: the handler runs once a modal widget other than the one
// that was active when it was armed shows up (polled on the event loop, a few seconds at most).
// The returned watch disarms the handler when it goes out of scope, so a handler whose window
// never came cannot catch a later test's window.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace reduzer::test {

class [[nodiscard]] ModalWatch {
  public:
    explicit ModalWatch(std::shared_ptr<bool> armed) : armed_(std::move(armed)) {}
    ~ModalWatch() { *armed_ = false; }
    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;

  private:
    std::shared_ptr<bool> armed_;
};

ModalWatch WhenModalShows(std::function<void(QWidget* modal)> handler);

// Records the text of the next message box (other modal windows are left alone) and presses the
// button with buttonText, or the default button.
ModalWatch AnswerNextMessageBox(QString* text, const QString& buttonText = {});

}  // namespace reduzer::test
