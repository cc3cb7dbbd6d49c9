#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <filesystem>

#include "cli/cli_app.h"

int main(int argc, char** argv) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return reduzer::RunCli(args, ec ? std::string(".") : exe.parent_path().string(), std::cout,
                           std::cerr);
}
