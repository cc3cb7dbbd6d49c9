#include "cli/cli_app.h"

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "box/box_link.h"
#include "cli/cli_dialogs.h"
#include "cli/cli_options.h"
#include "cli/terminal.h"
#include "cli/terminal_ui.h"
#include "cmdline/terminal_prompt.h"
#include "commands/commands.h"
#include "commands/typed_text.h"
#include "platform/posix/event_loop.h"
#include "platform/posix/tcp_client_socket.h"

namespace reduzer {
namespace {

StopFlag* g_stop = nullptr;
volatile std::sig_atomic_t g_interrupted = 0;

// Ctrl+C stops the running command the way the Stop button does; a second one ends the program.
extern "C" void OnInterrupt(int) {
    if (g_stop != nullptr && !g_stop->load()) {
        g_interrupted = 1;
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
        g_interrupted = 0;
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
    // Whether Ctrl+C stopped the command.
    bool interrupted() const { return g_interrupted != 0; }

  private:
    struct sigaction saved_ {};
};

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

DealerCredentials DealerLogin(const CliInvocation& inv) {
    DealerCredentials credentials;
    credentials.login = inv.Has("--login") ? inv.Get("--login") : Env("REDUZER_LOGIN");
    if (credentials.login.empty()) {
        auto typed = ReadLine("Dealer login: ");
        if (!typed) {
            throw CliFailure{kExitUsage, "no login: use --login or REDUZER_LOGIN"};
        }
        credentials.login = *typed;
    }
    if (const char* password = std::getenv("REDUZER_PASSWORD"); password != nullptr) {
        credentials.password = password;
    } else {
        auto typed = ReadSecret("Password for " + credentials.login + ": ");
        if (!typed) {
            throw CliFailure{kExitUsage, "no password: set REDUZER_PASSWORD or run on a terminal"};
        }
        credentials.password = *typed;
    }
    if (std::string problem = CredentialsProblem(credentials); !problem.empty()) {
        throw CliFailure{kExitUsage, std::move(problem)};
    }
    return credentials;
}

ClientSettings Settings(const CliInvocation& inv, const std::string& executableDir) {
    const SettingsOverrides overrides{.server = inv.Get("--server"),
                                      .serverKeys = inv.Get("--server-keys"),
                                      .dataDir = inv.Get("--data-dir"),
                                      .boxPort = inv.Get("--box-port")};
    std::string error;
    auto settings = ResolveSettings(overrides, executableDir, error);
    if (!settings) {
        throw CliFailure{kExitUsage, error};
    }
    return std::move(*settings);
}

int Run(const CliInvocation& inv, const CliCommandSpec& spec, const std::string& executableDir,
        std::ostream& out, std::ostream& err) {
    const auto format = ParseOwnStatusFormat(inv.Get("--format", "table"));
    if (!format) {
        throw CliFailure{kExitUsage, "--format takes table, csv or json"};
    }
    const ClientSettings settings = Settings(inv, executableDir);

    PosixEventLoop loop;
    // Machine-readable records own standard output; the progress lines then go to stderr.
    std::ostream& memoOut = *format == OwnStatusFormat::Table ? out : err;
    TerminalUi ui(loop, memoOut, err, StdoutIsTerminal() && &memoOut == &out, inv.Has("--yes"));
    CliDialogs dialogs(ui, out, *format);
    if (spec.prepare != nullptr) {
        spec.prepare(inv, dialogs);
    }
    const DealerCredentials credentials = spec.readsBox ? DealerCredentials{} : DealerLogin(inv);

    AppFiles files = AppFiles::InFolder(settings.dataDir);
    OwnAccountData own;
    StopFlag stop{false};
    const auto box = spec.readsBox ? std::make_unique<BoxLink>(loop, stop) : nullptr;
    if (box != nullptr) {
        box->SetOpenFailureReport([&err](const std::string& why) {
            err << "reduzer-dealer: " << TerminalText(why) << '\n';
        });
    }
    CommandContext ctx{
        .ui = ui,
        .dialogs = dialogs,
        .pump = loop,
        .stop = stop,
        .settings = settings,
        .files = files,
        .makeSocket = [&loop] { return std::make_unique<PosixTcpClientSocket>(loop); },
        .credentials = [&credentials] { return credentials; },
        .ownAccounts = own,
        .box = box.get(),
        .boxSerialText = {},
    };

    if (inv.Has("--generate-password")) {
        // The generated password is shown nowhere else: the dealer gets its Accounts.txt line.
        ctx.onAccountRecorded = [&ui, &out](const std::string& accountsLine) {
            ui.Flush();
            out << accountsLine << '\n';
        };
    }

    InterruptStops interrupt(stop);
    bool ok = false;
    try {
        ok = spec.run != nullptr ? spec.run(ctx, ui, out) : RunCommand(spec.commandIndex, ctx);
    } catch (...) {
        // The step lines written so far say what was done before the error (an account exists).
        ui.Flush();
        throw;
    }
    ui.Flush();
    out << std::flush;
    if (interrupt.interrupted()) {
        return kExitInterrupted;
    }
    return ok ? kExitOk : kExitFailed;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, const std::string& executableDir,
           std::ostream& out, std::ostream& err) {
    std::string error;
    const auto inv = ParseCliArguments(args, error);
    if (!inv) {
        err << "reduzer-dealer: " << error << '\n';
        return kExitUsage;
    }
    if (inv->printOnly) {
        out << *inv->printOnly;
        return kExitOk;
    }
    const CliCommandSpec* spec = FindCliCommand(inv->command);
    if (spec == nullptr) {  // the parser knows only the table's commands
        err << "reduzer-dealer: unknown command '" << inv->command << "'\n";
        return kExitUsage;
    }
    try {
        return Run(*inv, *spec, executableDir, out, err);
    } catch (const CliFailure& failure) {
        err << "reduzer-dealer: " << TerminalText(failure.message) << '\n';
        return failure.code;
    } catch (const std::exception& e) {
        err << "reduzer-dealer: " << TerminalText(e.what()) << '\n';
        return kExitFailed;
    }
}

}  // namespace reduzer
