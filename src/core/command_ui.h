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
    virtual void memoClear() = 0;
    virtual void memoAdd(const std::string& line) = 0;
    virtual int memoCount() const = 0;
    virtual std::string memoLine(int index) const = 0;
    virtual void memoReplace(int index, const std::string& line) = 0;

    // The activity mark on the memo's last line; stopping restores the line's text.
    virtual void startActivityMark() = 0;
    virtual void stopActivityMark() = 0;

    // The status panel.
    virtual std::string statusText() const = 0;
    virtual void setStatusText(const std::string& text) = 0;

    // A Yes/No question (true for Yes) and an error box; text uses CR LF between lines.
    virtual bool confirm(const std::string& text) = 0;
    virtual void showError(const std::string& text) = 0;
};

}  // namespace reduzer
