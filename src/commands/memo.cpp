#include "commands/memo.h"

namespace reduzer {

void MemoAppendToLast(ICommandUi& ui, const std::string& text) {
    const int count = ui.memoCount();
    if (count == 0) {
        ui.memoAdd(text);
        return;
    }
    ui.memoReplace(count - 1, ui.memoLine(count - 1) + text);
}

StepLine::StepLine(ICommandUi& ui, const std::string& text) : ui_(ui), index_(ui.memoCount()) {
    ui_.memoAdd(text);
    ui_.startActivityMark();
}

void StepLine::finish(bool ok) {
    ui_.stopActivityMark();
    ui_.memoReplace(index_, ui_.memoLine(index_) + (ok ? "OK" : "ERROR"));
}

}  // namespace reduzer
