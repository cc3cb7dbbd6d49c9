#include "sim_options.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "cmdline/command_line.h"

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

ProgramSpec SimProgram() {
    return {
        .name = "tarn-box-sim",
        .description =
            "A simulated TARN Box on a pseudo-terminal. Prints the device path, then answers the\n"
            "identity and info commands until SIGINT or SIGTERM; requests are logged on stderr.",
        .options =
            {
                {.name = "--info",
                 .value = "TEXT",
                 .help = "the information text (default \"Firmware 1.23\")"},
                {.name = "--serial",
                 .value = "TEXT",
                 .help = "the box serial number (default FF.0000:0000-0000:0000)"},
                {.name = "--bootcore",
                 .help = "BOOTCORE mode: the info reply carries no serial number"},
                {.name = "--fault",
                 .value = "KIND",
                 .help = "silent | wrong-identity | wrong-info | no-firmware | slow |\n"
                         "oversized-length | partial-serial"},
                {.name = "--link",
                 .value = "PATH",
                 .help = "also make PATH a symbolic link to the device (removed on exit)"},
            },
    };
}

}  // namespace

std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args,
                                          std::string& error) {
    CommandLineParser parser(SimProgram());
    const auto line = parser.Parse(args, error);
    if (!line) {
        return std::nullopt;
    }
    SimOptions options;
    options.printOnly = line->printOnly;
    if (options.printOnly) {
        return options;
    }
    const auto refuse = [&](const std::string& reason) {
        error = reason + "\n" + parser.UsageHint();
        return std::nullopt;
    };
    options.config.info = line->Get("--info", options.config.info);
    options.link = line->Get("--link");
    options.config.bootcore = line->Has("--bootcore");
    if (line->Has("--serial")) {
        if (options.config.bootcore) {
            return refuse("--serial and --bootcore exclude each other");
        }
        if (!ConvertStringSerialIntoBinarySerial(line->Get("--serial"), options.config.serial)) {
            return refuse("not a box serial number: " + line->Get("--serial"));
        }
    }
    if (line->Has("--fault")) {
        const std::string kind = line->Get("--fault");
        const auto known = std::find_if(std::begin(kFaults), std::end(kFaults),
                                        [&](const auto& fault) { return kind == fault.first; });
        if (known == std::end(kFaults)) {
            return refuse("unknown fault: " + kind);
        }
        options.config.fault = known->second;
    }
    return options;
}

}  // namespace reduzer::boxsim
