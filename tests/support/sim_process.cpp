/*
 * Starts tarn-box-sim with the given options and takes its first output line as the device path,
 * throwing when that line is empty.
 */
#include "support/sim_process.h"

#include <stdexcept>

namespace reduzer::test {

SimProcess::SimProcess(const std::vector<std::string>& options)
    : process_(TARN_BOX_SIM_PATH, options), path_(process_.ReadLine(10000)) {
    if (path_.empty()) {
        throw std::runtime_error("tarn-box-sim did not report its device");
    }
}

}  // namespace reduzer::test
