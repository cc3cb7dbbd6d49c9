#include "cli/cli_options.h"

namespace reduzer {

const ProgramSpec& CliProgram() {
    static const ProgramSpec program{
        .name = "reduzer-dealer",
        .description = "The REDUZER dealer commands on a terminal.",
        .options =
            {
                {.name = "--server",
                 .value = "HOST[:PORT]",
                 .help = "account server (REDUZER_SERVER; default port 8080)"},
                {.name = "--server-keys",
                 .value = "FILE",
                 .help = "the server's two public keys, PEM (REDUZER_SERVER_KEYS)"},
                {.name = "--data-dir",
                 .value = "DIR",
                 .help = "folder of the log, serial list and Accounts.txt (REDUZER_DATA_DIR)"},
                {.name = "--box-port",
                 .value = "DEVICE",
                 .help = "use this serial device as the box (REDUZER_BOX_PORT)"},
                {.name = "--login", .value = "LOGIN", .help = "the dealer's login (REDUZER_LOGIN)"},
            },
        .optionsTitle = "Global options (also from the environment)",
        .footer =
            "The dealer's password comes from REDUZER_PASSWORD or is asked without echo.\n"
            "A negative number goes after --, as in: recharge LOGIN -- -5\n"
            "Exit status: 0 success (a declined confirmation too), 1 failure, 2 usage "
            "error, 130 stopped by Ctrl+C.\n",
        .completion = true,
    };
    return program;
}

const CliCommandSpec* FindCliCommand(const std::string& name) {
    for (const auto& spec : CliCommands()) {
        if (name == spec.name) {
            return &spec;
        }
    }
    return nullptr;
}

std::optional<CliInvocation> ParseCliArguments(const std::vector<std::string>& args,
                                               std::string& error) {
    CommandLineParser parser(CliProgram());
    parser.AddCommands(CliCommands());
    return parser.Parse(args, error);
}

}  // namespace reduzer
