#include "support/recording_ui.h"

#include <stdexcept>

namespace reduzer::test {

void RecordingUi::StartActivityMark() {
    if (markRunning) {
        throw std::logic_error("activity mark started twice");
    }
    markRunning = true;
    ++markStarts;
}

void RecordingUi::StopActivityMark() {
    markRunning = false;
}

bool RecordingUi::Confirm(const std::string& text) {
    confirmations.push_back(text);
    if (onConfirm) {
        onConfirm();
    }
    if (answers.empty()) {
        return true;
    }
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace reduzer::test
