#include "cli/cli_app.h"

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "box/box_link.h"
#include "cli/cli_dialogs.h"
#include "cli/cli_options.h"
#include "cli/terminal.h"
#include "cli/terminal_ui.h"
#include "commands/commands.h"
#include "core/box_serial.h"
#include "core/credits.h"
#include "core/password_gen.h"
#include "core/serial_list_file.h"
#include "platform/posix/event_loop.h"
#include "platform/posix/tcp_client_socket.h"
#include "reduzer_config.h"

namespace reduzer {
namespace {

StopFlag* g_stop = nullptr;

// Ctrl+C stops the running command the way the Stop button does; a second one ends the program.
extern "C" void OnInterrupt(int) {
    if (g_stop != nullptr && !g_stop->load()) {
        g_stop->store(true);
        return;
    }
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
}

class InterruptStops {
  public:
    explicit InterruptStops(StopFlag& stop) {
        g_stop = &stop;
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: a waiting poll() returns at once
        sigaction(SIGINT, &action, &saved_);
    }
    ~InterruptStops() {
        sigaction(SIGINT, &saved_, nullptr);
        g_stop = nullptr;
    }

  private:
    struct sigaction saved_ {};
};

std::string Option(const CliInvocation& inv, const std::string& name) {
    const auto it = inv.options.find(name);
    return it == inv.options.end() ? std::string() : it->second;
}

bool Has(const CliInvocation& inv, const std::string& name) {
    return inv.options.count(name) != 0;
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

struct Failure {
    int code;
    std::string message;
};

DealerCredentials DealerLogin(const CliInvocation& inv) {
    DealerCredentials credentials;
    credentials.login = Has(inv, "--login") ? Option(inv, "--login") : Env("REDUZER_LOGIN");
    if (credentials.login.empty()) {
        auto typed = ReadLine("Dealer login: ");
        if (!typed) {
            throw Failure{kExitUsage, "no login: use --login or REDUZER_LOGIN"};
        }
        credentials.login = *typed;
    }
    if (const char* password = std::getenv("REDUZER_PASSWORD"); password != nullptr) {
        credentials.password = password;
    } else {
        auto typed = ReadSecret("Password for " + credentials.login + ": ");
        if (!typed) {
            throw Failure{kExitUsage, "no password: set REDUZER_PASSWORD or run on a terminal"};
        }
        credentials.password = *typed;
    }
    return credentials;
}

std::string NewAccountPassword(const CliInvocation& inv) {
    if (Has(inv, "--generate-password")) {
        return GeneratePassword();
    }
    if (const char* password = std::getenv("REDUZER_NEW_PASSWORD"); password != nullptr) {
        return password;
    }
    auto first = ReadSecret("Password for the new account: ");
    auto second = first ? ReadSecret("Repeat the password: ") : std::nullopt;
    if (!first || !second) {
        throw Failure{kExitUsage,
                      "no password for the new account: use --generate-password, "
                      "REDUZER_NEW_PASSWORD or a terminal"};
    }
    if (*first != *second) {
        throw Failure{kExitFailed, "the two passwords differ"};
    }
    return *first;
}

Permissions ParsePermissions(const std::string& text) {
    if (text.empty() || text == "both") {
        return Permissions::Both;
    }
    if (text == "resell") {
        return Permissions::ResellOnly;
    }
    if (text == "validate") {
        return Permissions::ValidateOnly;
    }
    throw Failure{kExitUsage, "--permissions takes resell, validate or both"};
}

BoxSerial SerialArgument(const std::string& text) {
    BoxSerial serial{};
    if (!ConvertStringSerialIntoBinarySerial(text, serial)) {
        throw Failure{kExitFailed, "Invalid Serial Number: \r\n[" + text + "]"};
    }
    return serial;
}

// Gathers what the command's dialog would ask for.
void PrepareInputs(const CliInvocation& inv, CliDialogs& dialogs) {
    const auto& args = inv.positionals;
    if (inv.command == "create-account") {
        const Permissions permissions = ParsePermissions(Option(inv, "--permissions"));
        dialogs.newAccount =
            NewAccountInput{args[0], NewAccountPassword(inv), args[1], permissions};
    } else if (inv.command == "recharge") {
        dialogs.recharge = RechargeInput{args[0], args[1]};
    } else if (inv.command == "extend-support") {
        if (Has(inv, "--list") == !args.empty()) {
            throw Failure{kExitUsage, "extend-support takes either SERIAL or --list FILE"};
        }
        ExtendSupportInput input;
        if (Has(inv, "--list")) {
            SerialListResult list = ReadSerialListFile(Option(inv, "--list"));
            if (list.kind != SerialListResult::Kind::Ok) {
                throw Failure{kExitFailed, list.message};
            }
            input.serials = std::move(list.serials);
        } else {
            input.serials.push_back(SerialArgument(args[0]));
        }
        dialogs.extendSupport = std::move(input);
    } else if (inv.command == "add-credits") {
        const BoxSerial serial = SerialArgument(args[0]);
        const auto credits = ParseCredits(args[1]);
        if (!credits) {
            throw Failure{kExitFailed,
                          "Invalid decimal Number in the Quantity of Credits to Add field."};
        }
        dialogs.addCredits = AddCreditsInput{serial, *credits};
    }
}

int CommandIndexOf(const std::string& command) {
    if (command == "create-account")
        return kCreateAccount;
    if (command == "recharge")
        return kRechargeAccount;
    if (command == "own-status")
        return kOwnAccountStatus;
    if (command == "extend-support")
        return kExtendSupport;
    if (command == "add-credits")
        return kAddCreditsToBox;
    if (command == "read-box")
        return kReadBoxSerial;
    return -1;
}

int Run(const CliInvocation& inv, const std::string& executableDir, std::ostream& out,
        std::ostream& err) {
    const auto format =
        ParseOwnStatusFormat(Has(inv, "--format") ? Option(inv, "--format") : "table");
    if (!format) {
        throw Failure{kExitUsage, "--format takes table, csv or json"};
    }
    SettingsOverrides overrides{Option(inv, "--server"), Option(inv, "--server-keys"),
                                Option(inv, "--data-dir"), Option(inv, "--box-port")};
    std::string error;
    const auto settings = ResolveSettings(overrides, executableDir, error);
    if (!settings) {
        throw Failure{kExitUsage, error};
    }

    PosixEventLoop loop;
    // Machine-readable records own standard output; the progress lines then go to stderr.
    std::ostream& memoOut = *format == OwnStatusFormat::Table ? out : err;
    TerminalUi ui(loop, memoOut, err, StdoutIsTerminal() && &memoOut == &out, Has(inv, "--yes"));
    CliDialogs dialogs(ui, out, *format);
    PrepareInputs(inv, dialogs);
    const DealerCredentials credentials =
        inv.command == "read-box" ? DealerCredentials{} : DealerLogin(inv);

    AppFiles files = AppFiles::InFolder(settings->dataDir);
    OwnAccountData own;
    StopFlag stop{false};
    CommandContext ctx{ui,
                       dialogs,
                       loop,
                       stop,
                       *settings,
                       files,
                       [&loop] { return std::make_unique<PosixTcpClientSocket>(loop); },
                       [&credentials] { return credentials; },
                       own,
                       nullptr,
                       {}};
    std::unique_ptr<BoxLink> box;
    if (inv.command == "read-box") {
        box = std::make_unique<BoxLink>(loop, stop);
        box->SetOpenFailureReport(
            [&err](const std::string& why) { err << "reduzer-dealer: " << why << '\n'; });
        ctx.box = box.get();
    }

    InterruptStops interrupt(stop);
    bool ok = false;
    if (inv.command == "credits") {
        std::int32_t credits = 0;
        ok = RunStoppable(ctx, [&] { return DealerCreditsCommand(ctx, credits); });
        ui.flush();
        if (ok) {
            out << "Credits count: " << credits << '\n';
        }
    } else {
        ok = RunCommand(CommandIndexOf(inv.command), ctx);
        ui.flush();
    }
    out << std::flush;
    return ok ? kExitOk : kExitFailed;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, const std::string& executableDir,
           std::ostream& out, std::ostream& err) {
    std::string error;
    const auto inv = ParseCliArguments(args, error);
    if (!inv) {
        err << "reduzer-dealer: " << error << "\nTry 'reduzer-dealer --help'.\n";
        return kExitUsage;
    }
    if (inv->version) {
        out << "reduzer-dealer " REDUZER_VERSION "\n";
        return kExitOk;
    }
    if (inv->help) {
        const CliCommandSpec* spec = FindCliCommand(inv->command);
        out << (spec != nullptr ? CliCommandUsage(*spec) : CliUsage());
        return kExitOk;
    }
    try {
        return Run(*inv, executableDir, out, err);
    } catch (const Failure& failure) {
        err << "reduzer-dealer: " << TerminalText(failure.message) << '\n';
        return failure.code;
    } catch (const std::exception& e) {
        err << "reduzer-dealer: " << e.what() << '\n';
        return kExitFailed;
    }
}

}  // namespace reduzer
