// The terminal seen from the command line: is standard output one, and y/N questions. Prompts
// on the controlling terminal are in cmdline/terminal_prompt.h.
#pragma once

#include <string>

namespace reduzer {

// True when standard output is a terminal (the spinner is shown only then).
bool StdoutIsTerminal();

// A y/N question on standard error, answered from standard input (No when it ends).
bool AskYesNo(const std::string& question);

}  // namespace reduzer
