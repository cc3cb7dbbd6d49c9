// The command line of tarn-box-sim.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim_box.h"

namespace reduzer::boxsim {

struct SimOptions {
    SimConfig config;
    std::string link;  // a symlink to make to the pty, if any
    // The help page or version to print instead of simulating a box.
    std::optional<std::string> printOnly;
};

// nullopt and error set (the reason and the usage) on a bad command line.
std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace reduzer::boxsim
