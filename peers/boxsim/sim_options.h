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
    bool help = false;
};

extern const char* const kUsage;

// nullopt and error set on a bad command line.
std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace reduzer::boxsim
