// What a dealer command may do to its front end: the log memo with its step lines and
// activity mark, the status panel, and modal questions. The desktop client implements it with
// its main window, the command-line front end on a terminal.
#pragma once

#include <string>

namespace reduzer {

class ICommandUi {
  public:
    virtual ~ICommandUi() = default;

    // The log memo, lines counted from 0.
    virtual void MemoClear() = 0;
    virtual void MemoAdd(const std::string& line) = 0;
    virtual int MemoCount() const = 0;
    virtual std::string MemoLine(int index) const = 0;
    virtual void MemoReplace(int index, const std::string& line) = 0;

    // The activity mark on the memo's last line; stopping restores the line's text.
    virtual void StartActivityMark() = 0;
    virtual void StopActivityMark() = 0;

    // The status panel.
    virtual std::string StatusText() const = 0;
    virtual void SetStatusText(const std::string& text) = 0;

    // A Yes/No question (true for Yes) and an error box; text uses CR LF between lines.
    virtual bool Confirm(const std::string& text) = 0;
    virtual void ShowError(const std::string& text) = 0;
};

}  // namespace reduzer
