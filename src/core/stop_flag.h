// The one stop flag of the program: set when the dealer stops the running command (the Stop
// button, or Ctrl+C in the terminal); every wait reads it after each pump.
#pragma once

#include <atomic>

namespace reduzer {

using StopFlag = std::atomic<bool>;

}  // namespace reduzer
