#include "cli/terminal.h"

#include <unistd.h>

#include <iostream>

namespace reduzer {

bool StdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

bool AskYesNo(const std::string& question) {
    std::cerr << question << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        std::cerr << '\n';
        return false;
    }
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

}  // namespace reduzer
