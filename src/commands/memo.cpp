#include "commands/memo.h"

namespace reduzer {

void MemoAppendToLast(ICommandUi& ui, const std::string& text) {
    const int count = ui.MemoCount();
    if (count == 0) {
        ui.MemoAdd(text);
        return;
    }
    ui.MemoReplace(count - 1, ui.MemoLine(count - 1) + text);
}

StepLine::StepLine(ICommandUi& ui, const std::string& text) : ui_(ui), index_(ui.MemoCount()) {
    ui_.MemoAdd(text);
    ui_.StartActivityMark();
}

void StepLine::Finish(bool ok) {
    ui_.StopActivityMark();
    ui_.MemoReplace(index_, ui_.MemoLine(index_) + (ok ? "OK" : "ERROR"));
}

}  // namespace reduzer
