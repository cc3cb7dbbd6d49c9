#include "sim_options.h"

#include <utility>

namespace reduzer::boxsim {
namespace {

const std::pair<const char*, Fault> kFaults[] = {
    {"silent", Fault::Silent},
    {"wrong-identity", Fault::WrongIdentity},
    {"wrong-info", Fault::WrongInfo},
    {"no-firmware", Fault::NoFirmware},
    {"slow", Fault::Slow},
    {"oversized-length", Fault::OversizedLength},
    {"partial-serial", Fault::PartialSerial},
};

}  // namespace

const char* const kUsage =
    "usage: tarn-box-sim [--info TEXT] [--serial FF.0000:0000-0000:0000 | --bootcore]\n"
    "                    [--fault KIND] [--link PATH]\n"
    "A simulated TARN Box on a pseudo-terminal. Prints the device path, then answers the\n"
    "identity and info commands until SIGINT or SIGTERM; requests are logged on stderr.\n"
    "  --info TEXT      the information text (default \"Firmware 1.23\")\n"
    "  --serial TEXT    the box serial number (default FF.0000:0000-0000:0000)\n"
    "  --bootcore       BOOTCORE mode: the info reply carries no serial number\n"
    "  --fault KIND     silent | wrong-identity | wrong-info | no-firmware | slow |\n"
    "                   oversized-length | partial-serial\n"
    "  --link PATH      also make PATH a symbolic link to the device (removed on exit)\n"
    "  --help           this text\n";

std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args,
                                          std::string& error) {
    SimOptions options;
    bool serialGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            options.help = true;
        } else if (a == "--info") {
            if (!value(options.config.info)) {
                return std::nullopt;
            }
        } else if (a == "--serial") {
            if (!value(v)) {
                return std::nullopt;
            }
            if (!ConvertStringSerialIntoBinarySerial(v, options.config.serial)) {
                error = "not a box serial number: " + v;
                return std::nullopt;
            }
            serialGiven = true;
        } else if (a == "--bootcore") {
            options.config.bootcore = true;
        } else if (a == "--fault") {
            if (!value(v)) {
                return std::nullopt;
            }
            bool known = false;
            for (const auto& [name, fault] : kFaults) {
                if (v == name) {
                    options.config.fault = fault;
                    known = true;
                }
            }
            if (!known) {
                error = "unknown fault: " + v;
                return std::nullopt;
            }
        } else if (a == "--link") {
            if (!value(options.link)) {
                return std::nullopt;
            }
        } else {
            error = "unknown option: " + a;
            return std::nullopt;
        }
    }
    if (serialGiven && options.config.bootcore) {
        error = "--serial and --bootcore exclude each other";
        return std::nullopt;
    }
    return options;
}

}  // namespace reduzer::boxsim
