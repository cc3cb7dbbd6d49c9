#include "cli/terminal_ui.h"

#include <ostream>

#include "cli/terminal.h"
#include "core/inert_text.h"

namespace reduzer {

std::string TerminalText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) {
            end = text.size();
        }
        const std::size_t lineEnd = end > start && text[end - 1] == '\r' && !last ? end - 1 : end;
        out += InertText(std::string_view(text).substr(start, lineEnd - start));
        if (last) {
            return out;
        }
        out += '\n';
        start = end + 1;
    }
}

TerminalUi::TerminalUi(PosixEventLoop& loop, std::ostream& out, std::ostream& err, bool spinner,
                       bool assumeYes)
    : loop_(loop), out_(out), err_(err), spinner_(spinner), assumeYes_(assumeYes) {}

TerminalUi::~TerminalUi() {
    if (timer_ != 0) {
        loop_.RemoveTimer(timer_);
    }
}

void TerminalUi::MemoClear() {
    Flush();
    memo_.clear();
    written_ = 0;
    markedLine_ = -1;
}

void TerminalUi::MemoAdd(const std::string& line) {
    memo_.push_back(line);
    WriteCompleteLines();
}

std::string TerminalUi::MemoLine(int index) const {
    return memo_.at(static_cast<std::size_t>(index));
}

void TerminalUi::MemoReplace(int index, const std::string& line) {
    memo_.at(static_cast<std::size_t>(index)) = line;
}

void TerminalUi::StartActivityMark() {
    markedLine_ = memo_.empty() ? -1 : static_cast<int>(memo_.size()) - 1;
    phase_ = 0;
    if (spinner_ && timer_ == 0) {
        timer_ = loop_.AddTimer(100, [this] { DrawSpinner(); });
    }
    DrawSpinner();
}

void TerminalUi::StopActivityMark() {
    markedLine_ = -1;
    if (timer_ != 0) {
        loop_.RemoveTimer(timer_);
        timer_ = 0;
    }
    ClearSpinner();
}

void TerminalUi::SetStatusText(const std::string& text) {
    if (text != status_ && !text.empty()) {
        ClearSpinner();
        err_ << TerminalText(text) << '\n' << std::flush;
    }
    status_ = text;
}

bool TerminalUi::Confirm(const std::string& text) {
    WriteCompleteLines();
    ClearSpinner();
    const std::string question = TerminalText(text);
    if (assumeYes_) {
        err_ << question << " yes (--yes)\n" << std::flush;
        return true;
    }
    return AskYesNo(question);
}

void TerminalUi::ShowError(const std::string& text) {
    ClearSpinner();
    err_ << "error: " << TerminalText(text) << '\n' << std::flush;
}

void TerminalUi::Flush() {
    ClearSpinner();
    for (; written_ < memo_.size(); ++written_) {
        out_ << TerminalText(memo_[written_]) << '\n';
    }
    out_ << std::flush;
}

void TerminalUi::WriteCompleteLines() {
    // A line is complete once another follows it, unless a step is still running on it.
    std::size_t end = memo_.empty() ? 0 : memo_.size() - 1;
    if (markedLine_ >= 0) {
        end = std::min(end, static_cast<std::size_t>(markedLine_));
    }
    if (written_ >= end) {
        return;
    }
    ClearSpinner();
    for (; written_ < end; ++written_) {
        out_ << TerminalText(memo_[written_]) << '\n';
    }
    out_ << std::flush;
    DrawSpinner();
}

void TerminalUi::DrawSpinner() {
    if (!spinner_ || markedLine_ < 0) {
        return;
    }
    static const char kMarks[] = {'|', '/', '-', '\\'};
    out_ << "\r\033[K" << TerminalText(memo_.at(static_cast<std::size_t>(markedLine_)))
         << kMarks[phase_] << std::flush;
    phase_ = (phase_ + 1) % 4;
    spinnerShown_ = true;
}

void TerminalUi::ClearSpinner() {
    if (spinnerShown_) {
        out_ << "\r\033[K" << std::flush;
        spinnerShown_ = false;
    }
}

}  // namespace reduzer
