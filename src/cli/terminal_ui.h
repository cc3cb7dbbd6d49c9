// The command seam on a terminal: memo lines go to standard output as they end (the last line
// and the line under the activity mark wait until they are complete), a spinner shows the
// running step when standard output is a terminal, questions are y/N prompts unless --yes,
// errors go to standard error.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "core/command_ui.h"
#include "platform/posix/event_loop.h"

namespace reduzer {

class TerminalUi final : public ICommandUi {
  public:
    TerminalUi(PosixEventLoop& loop, std::ostream& out, std::ostream& err, bool spinner,
               bool assumeYes);
    ~TerminalUi() override;

    void MemoClear() override;
    void MemoAdd(const std::string& line) override;
    int MemoCount() const override { return static_cast<int>(memo_.size()); }
    std::string MemoLine(int index) const override;
    void MemoReplace(int index, const std::string& line) override;
    void StartActivityMark() override;
    void StopActivityMark() override;
    std::string StatusText() const override { return status_; }
    void SetStatusText(const std::string& text) override;
    bool Confirm(const std::string& text) override;
    void ShowError(const std::string& text) override;

    // Writes every memo line not yet written (at the end of a command).
    void Flush();

  private:
    void WriteCompleteLines();
    void DrawSpinner();
    void ClearSpinner();

    PosixEventLoop& loop_;
    std::ostream& out_;
    std::ostream& err_;
    bool spinner_;
    bool assumeYes_;
    std::vector<std::string> memo_;
    std::size_t written_ = 0;
    int markedLine_ = -1;
    int phase_ = 0;
    int timer_ = 0;
    bool spinnerShown_ = false;
    std::string status_;
};

// Text as a terminal prints it: CR LF and LF end lines; every other control character is shown
// as "\xNN" and does nothing.
std::string TerminalText(const std::string& text);

}  // namespace reduzer
