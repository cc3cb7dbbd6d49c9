// Step lines on the log memo: a line that names a step, carries the activity mark while the
// step runs, and receives "OK" or "ERROR" when it ends.
#pragma once

#include <string>

#include "core/command_ui.h"

namespace reduzer {

// Appends text to the memo's last line (adds a line to an empty memo).
void MemoAppendToLast(ICommandUi& ui, const std::string& text);

class StepLine {
  public:
    // Adds the line and starts the activity mark on it.
    StepLine(ICommandUi& ui, const std::string& text);
    // Stops the mark and appends "OK" or "ERROR" to the line.
    void Finish(bool ok);

  private:
    ICommandUi& ui_;
    int index_;
};

}  // namespace reduzer
