// The controlling terminal: prompts, with or without echo.
#pragma once

#include <optional>
#include <string>

namespace reduzer {

// True when standard output is a terminal (the spinner is shown only then).
bool StdoutIsTerminal();

// Asks on the terminal (/dev/tty) with echo off; nullopt when there is no terminal or the
// input ends.
std::optional<std::string> ReadSecret(const std::string& prompt);

// Asks on the terminal with echo on.
std::optional<std::string> ReadLine(const std::string& prompt);

// A y/N question on standard error, answered from standard input (No when it ends).
bool AskYesNo(const std::string& question);

}  // namespace reduzer
