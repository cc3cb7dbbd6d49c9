#include "cli/cli_options.h"

#include <algorithm>

namespace reduzer {
namespace {

const std::vector<std::string> kGlobalValueOptions = {"--server", "--server-keys", "--data-dir",
                                                      "--box-port", "--login"};

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

const char kGlobalHelp[] =
    "Global options (also from the environment):\n"
    "  --server HOST[:PORT]     account server (REDUZER_SERVER; default port 8080)\n"
    "  --server-keys FILE       the server's two public keys, PEM (REDUZER_SERVER_KEYS)\n"
    "  --data-dir DIR           folder of the log, serial list and Accounts.txt\n"
    "                           (REDUZER_DATA_DIR)\n"
    "  --box-port DEVICE        use this serial device as the box (REDUZER_BOX_PORT)\n"
    "  --login LOGIN            the dealer's login (REDUZER_LOGIN)\n"
    "  -h, --help               show help (also after a command)\n"
    "  --version                show the version\n"
    "\n"
    "The dealer's password comes from REDUZER_PASSWORD or is asked without echo.\n"
    "Exit status: 0 success (a declined confirmation too), 1 failure, 2 usage error.\n";

}  // namespace

const std::vector<CliCommandSpec>& CliCommands() {
    static const std::vector<CliCommandSpec> commands = {
        {"create-account",
         "NEW_LOGIN CREDITS",
         "create a sub-account with credits",
         2,
         2,
         {"--permissions"},
         {"--generate-password"},
         "  --permissions resell|validate|both   what the account may do (default: both)\n"
         "  --generate-password                  make a random password; otherwise it comes\n"
         "                                       from REDUZER_NEW_PASSWORD or is asked twice\n"
         "The new login and password are appended to Accounts.txt in the data folder.\n"},
        {"recharge", "LOGIN CREDITS", "add credits to one of your sub-accounts", 2, 2, {}, {}, ""},
        {"credits", "", "print your credit balance", 0, 0, {}, {}, ""},
        {"own-status",
         "",
         "list your sub-accounts with their credits and permissions",
         0,
         0,
         {"--format"},
         {},
         "  --format table|csv|json   output format (default: table); with csv and json the\n"
         "                            progress lines go to standard error\n"},
        {"extend-support",
         "(SERIAL | --list FILE)",
         "extend the support term of a box serial number or of every serial in a list file",
         0,
         1,
         {"--list"},
         {"--yes"},
         "  SERIAL          a box serial number such as FF.0000:0000-0000:0000\n"
         "  --list FILE     a text file with one serial number per line\n"
         "  --yes           accept the cost without asking\n"},
        {"add-credits",
         "SERIAL CREDITS",
         "move credits to a box serial number's account",
         2,
         2,
         {},
         {},
         ""},
        {"read-box",
         "",
         "read the firmware version and serial number of the connected box",
         0,
         0,
         {},
         {},
         ""},
    };
    return commands;
}

const CliCommandSpec* FindCliCommand(const std::string& name) {
    for (const auto& spec : CliCommands()) {
        if (name == spec.name) {
            return &spec;
        }
    }
    return nullptr;
}

std::string CliUsage() {
    std::string text =
        "Usage: reduzer-dealer [global options] COMMAND [ARGS]\n"
        "The REDUZER dealer commands on a terminal.\n\nCommands:\n";
    for (const auto& spec : CliCommands()) {
        std::string head = std::string("  ") + spec.name;
        head.resize(18, ' ');
        text += head + spec.summary + "\n";
    }
    return text + "\n" + kGlobalHelp +
           "\nRun 'reduzer-dealer COMMAND --help' for the arguments of a command.\n";
}

std::string CliCommandUsage(const CliCommandSpec& spec) {
    std::string text = std::string("Usage: reduzer-dealer [global options] ") + spec.name;
    if (spec.arguments[0] != '\0') {
        text += std::string(" ") + spec.arguments;
    }
    text += std::string("\n") + spec.summary + ".\n";
    if (spec.details[0] != '\0') {
        text += std::string("\n") + spec.details;
    }
    return text + "\n" + kGlobalHelp;
}

std::optional<CliInvocation> ParseCliArguments(const std::vector<std::string>& args,
                                               std::string& error) {
    CliInvocation inv;
    // Commands are found first so that their own options are known wherever they stand.
    const CliCommandSpec* spec = nullptr;
    for (std::size_t i = 0; i < args.size() && spec == nullptr; ++i) {
        if (args[i] == "--") {
            break;
        }
        if (args[i].rfind("-", 0) == 0) {
            if (Contains(kGlobalValueOptions, args[i])) {
                ++i;  // skip its value
            }
            continue;
        }
        spec = FindCliCommand(args[i]);
        if (spec == nullptr) {
            error = "unknown command '" + args[i] + "'";
            return std::nullopt;
        }
        inv.command = args[i];
    }

    bool commandSeen = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (!commandSeen && arg == inv.command) {
                commandSeen = true;
            } else {
                inv.positionals.push_back(arg);
            }
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            inv.help = true;
            continue;
        }
        if (arg == "--version") {
            inv.version = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        const bool takesValue = Contains(kGlobalValueOptions, arg) ||
                                (spec != nullptr && Contains(spec->valueOptions, arg));
        const bool isFlag = spec != nullptr && Contains(spec->flagOptions, arg);
        if (takesValue) {
            if (!hasValue) {
                if (i + 1 >= args.size()) {
                    error = "option " + arg + " needs a value";
                    return std::nullopt;
                }
                value = args[++i];
            }
            inv.options[arg] = value;
        } else if (isFlag && !hasValue) {
            inv.options[arg] = "";
        } else {
            error = "unknown option " + arg + (spec ? std::string(" for ") + spec->name : "");
            return std::nullopt;
        }
    }
    if (inv.help || inv.version) {
        return inv;
    }
    if (spec == nullptr) {
        error = "no command given";
        return std::nullopt;
    }
    if (inv.positionals.size() < spec->minPositionals ||
        inv.positionals.size() > spec->maxPositionals) {
        error = std::string("wrong arguments for ") + spec->name + "; usage: " + spec->name + " " +
                spec->arguments;
        return std::nullopt;
    }
    return inv;
}

}  // namespace reduzer
