#include "cli.h"

#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "core/box_serial.h"
#include "core/codepage.h"
#include "core/sha1.h"
#include "server.h"
#include "server_keys.h"
#include "storage.h"

namespace reduzer::accountd {
namespace {

constexpr std::size_t kMaxLoginBytes = 63;  // what a create or recharge record can carry

const char* const kUsage =
    "usage: reduzer-accountd COMMAND [ARGS]\n"
    "  keygen DIR [--force]\n"
    "      write two fresh RSA key pairs to DIR and DIR/client-keys.pem for the clients\n"
    "  serve --db FILE --keys DIR [--listen ADDR:PORT] [--threads N]\n"
    "        [--idle-timeout SECONDS] [--max-connections N] [--hash-iterations N]\n"
    "  add-dealer LOGIN [--credits N] [--permissions resell|validate|both] [--parent LOGIN]\n"
    "        [--hash-iterations N]   (password from REDUZER_NEW_PASSWORD or a prompt)\n"
    "  add-box SERIAL [--expired]\n"
    "  set-credits LOGIN N\n"
    "  set-price N\n"
    "  list\n"
    "The database comes from --db FILE or REDUZER_ACCOUNTD_DB.\n";

struct UsageError {
    std::string text;
};

// Positional arguments and --options of one subcommand.
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // flags map to ""

    bool Has(const std::string& name) const { return options.count(name) != 0; }
    std::string Get(const std::string& name, std::string fallback = {}) const {
        const auto it = options.find(name);
        return it == options.end() ? fallback : it->second;
    }
};

Arguments Parse(const std::vector<std::string>& args, const std::set<std::string>& valued,
                const std::set<std::string>& flags) {
    Arguments result;
    bool onlyPositional = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlyPositional || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            result.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPositional = true;
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (valued.count(name)) {
            if (!value) {
                if (i + 1 >= args.size()) {
                    throw UsageError{"--" + name + " needs a value"};
                }
                value = args[++i];
            }
            result.options[name] = *value;
        } else if (flags.count(name) && !value) {
            result.options[name] = "";
        } else {
            throw UsageError{"unknown option --" + name + " for " + args[0]};
        }
    }
    return result;
}

void ExpectPositional(const Arguments& a, std::size_t count, const char* what) {
    if (a.positional.size() != count) {
        throw UsageError{std::string("expected ") + what};
    }
}

std::int64_t ParseNumber(const std::string& text, std::int64_t min, std::int64_t max,
                         const char* what) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        throw UsageError{std::string(what) + " must be a whole number from " + std::to_string(min) +
                         " to " + std::to_string(max) + ": " + text};
    }
    return value;
}

std::string DatabasePath(const Arguments& a) {
    if (a.Has("db")) {
        return a.Get("db");
    }
    if (const char* env = std::getenv("REDUZER_ACCOUNTD_DB"); env && *env) {
        return env;
    }
    throw UsageError{"no database: give --db FILE or set REDUZER_ACCOUNTD_DB"};
}

// The login as it travels: 8-bit code page bytes.
std::string WireLogin(const std::string& utf8) {
    const std::string login = Utf8ToAnsi(utf8);
    if (login.empty() || login.size() > kMaxLoginBytes || login.find('\0') != std::string::npos) {
        throw UsageError{"a login has 1 to " + std::to_string(kMaxLoginBytes) + " characters"};
    }
    return login;
}

int PermissionsFrom(const std::string& text) {
    if (text == "resell") {
        return PermResell;
    }
    if (text == "validate") {
        return PermValidate;
    }
    if (text == "both") {
        return PermBoth;
    }
    throw UsageError{"--permissions is resell, validate or both"};
}

std::optional<std::string> ReadHidden(const char* prompt, std::ostream& err) {
    err << prompt << std::flush;
    termios old{};
    const bool tty = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        err << '\n';
    }
    if (!ok) {
        return std::nullopt;
    }
    return line;
}

// The new dealer's password, UTF-8, from the environment or typed twice without echo.
std::optional<std::string> NewPassword(std::ostream& err) {
    if (const char* env = std::getenv("REDUZER_NEW_PASSWORD")) {
        return std::string(env);
    }
    if (!::isatty(STDIN_FILENO)) {
        throw UsageError{"set REDUZER_NEW_PASSWORD or run on a terminal to type the password"};
    }
    const auto first = ReadHidden("New password: ", err);
    const auto second = first ? ReadHidden("Repeat the password: ", err) : std::nullopt;
    if (!first || !second) {
        err << "reduzer-accountd: no password given\n";
        return std::nullopt;
    }
    if (*first != *second) {
        err << "reduzer-accountd: the passwords differ\n";
        return std::nullopt;
    }
    return first;
}

std::string TimeText(std::int64_t unixTime) {
    const std::time_t t = static_cast<std::time_t>(unixTime);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%SZ", &tm);
    return text;
}

const char* PermissionWord(int code) {
    switch (code) {
        case PermResell:
            return "resell";
        case PermValidate:
            return "validate";
        case PermBoth:
            return "both";
        default:
            return "none";
    }
}

int Report(Outcome outcome, const std::string& what, std::ostream& out, std::ostream& err) {
    switch (outcome) {
        case Outcome::Ok:
            out << what << '\n';
            return kExitOk;
        case Outcome::LoginExists:
            err << "reduzer-accountd: the login is already registered\n";
            break;
        case Outcome::SerialExists:
            err << "reduzer-accountd: the serial number is already registered\n";
            break;
        case Outcome::UnknownDealer:
            err << "reduzer-accountd: no such dealer\n";
            break;
        case Outcome::OutOfRange:
            err << "reduzer-accountd: credits must lie between 0 and 2147483647\n";
            break;
        default:
            err << "reduzer-accountd: refused\n";
            break;
    }
    return kExitFailure;
}

int Keygen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments a = Parse(args, {}, {"force"});
    ExpectPositional(a, 1, "keygen DIR");
    std::string error;
    if (!GenerateServerKeys(a.positional[0], a.Has("force"), error)) {
        err << "reduzer-accountd: " << error << '\n';
        return kExitFailure;
    }
    out << "keys written to " << a.positional[0] << "; give clients "
        << (std::filesystem::path(a.positional[0]) / kClientKeysFile).string()
        << " with --server-keys\n";
    return kExitOk;
}

int Serve(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments a = Parse(
        args,
        {"db", "keys", "listen", "threads", "idle-timeout", "max-connections", "hash-iterations"},
        {});
    ExpectPositional(a, 0, "no arguments besides the options");
    if (!a.Has("keys")) {
        throw UsageError{"serve needs --keys DIR"};
    }
    ServerConfig config;
    config.handleSignals = true;
    if (a.Has("listen")) {
        const std::string listen = a.Get("listen");
        const auto colon = listen.rfind(':');
        if (colon == std::string::npos || colon == 0) {
            throw UsageError{"--listen is ADDRESS:PORT"};
        }
        std::string host = listen.substr(0, colon);
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
        }
        config.address = host;
        config.port =
            static_cast<std::uint16_t>(ParseNumber(listen.substr(colon + 1), 0, 65535, "the port"));
    }
    if (a.Has("threads")) {
        config.threads = static_cast<unsigned>(ParseNumber(a.Get("threads"), 1, 256, "--threads"));
    }
    if (a.Has("idle-timeout")) {
        char* end = nullptr;
        const std::string text = a.Get("idle-timeout");
        const double seconds = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0' || !(seconds > 0) || seconds > 86400) {
            throw UsageError{"--idle-timeout is a number of seconds up to 86400"};
        }
        config.idleTimeout = std::chrono::milliseconds(std::llround(seconds * 1000));
    }
    if (a.Has("max-connections")) {
        config.maxConnections = static_cast<std::size_t>(
            ParseNumber(a.Get("max-connections"), 1, 1'000'000, "--max-connections"));
    }
    if (a.Has("hash-iterations")) {
        config.hashIterations = static_cast<std::uint32_t>(
            ParseNumber(a.Get("hash-iterations"), 1, 100'000'000, "--hash-iterations"));
    }
    const std::string dbPath = DatabasePath(a);

    std::string error;
    const auto keys = LoadServerKeys(a.Get("keys"), error);
    if (!keys) {
        err << "reduzer-accountd: " << error << '\n';
        return kExitFailure;
    }
    Storage storage(dbPath);
    const RequestLog log(STDERR_FILENO);
    AccountServer server(config, storage, *keys, log);
    if (!server.Listen(error)) {
        err << "reduzer-accountd: " << error << '\n';
        return kExitFailure;
    }
    out << "listening on " << config.address << ':' << server.port() << std::endl;
    log.Note("listening on " + config.address + ":" + std::to_string(server.port()));
    server.Run();
    log.Note("stopped");
    return kExitOk;
}

int AddDealer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments a =
        Parse(args, {"db", "credits", "permissions", "parent", "hash-iterations"}, {});
    ExpectPositional(a, 1, "add-dealer LOGIN");
    const std::string login = WireLogin(a.positional[0]);
    const std::int64_t credits =
        a.Has("credits") ? ParseNumber(a.Get("credits"), 0, INT32_MAX, "--credits") : 0;
    const int permissions = PermissionsFrom(a.Get("permissions", "both"));
    const std::string parent = a.Has("parent") ? WireLogin(a.Get("parent")) : std::string();
    const auto iterations = static_cast<std::uint32_t>(
        a.Has("hash-iterations")
            ? ParseNumber(a.Get("hash-iterations"), 1, 100'000'000, "--hash-iterations")
            : kDefaultHashIterations);
    const std::string dbPath = DatabasePath(a);
    const auto password = NewPassword(err);
    if (!password) {
        return kExitFailure;
    }
    const PasswordHash hash = HashPasswordDigest(PasswordDigest(Utf8ToAnsi(*password)), iterations);
    Storage storage(dbPath);
    return Report(storage.AddDealer(login, hash, credits, permissions, parent),
                  "dealer " + a.positional[0] + " added", out, err);
}

int AddBox(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments a = Parse(args, {"db"}, {"expired"});
    ExpectPositional(a, 1, "add-box SERIAL");
    BoxSerial serial{};
    if (!ConvertStringSerialIntoBinarySerial(a.positional[0], serial)) {
        throw UsageError{"a serial number looks like FF.0000:0000-0000:0000"};
    }
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const std::int64_t end = a.Has("expired") ? now - 86400 : AddOneYear(now);
    Storage storage(DatabasePath(a));
    return Report(storage.AddBox(serial, end),
                  "box " + ConvertBinarySerialIntoStringSerial(serial) + " added, support until " +
                      TimeText(end),
                  out, err);
}

int SetCredits(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments a = Parse(args, {"db"}, {});
    ExpectPositional(a, 2, "set-credits LOGIN N");
    const std::string login = WireLogin(a.positional[0]);
    const std::int64_t credits = ParseNumber(a.positional[1], 0, INT32_MAX, "the credits");
    Storage storage(DatabasePath(a));
    return Report(storage.SetCredits(login, credits),
                  "credits total of " + a.positional[0] + " set to " + std::to_string(credits), out,
                  err);
}

int SetPrice(const std::vector<std::string>& args, std::ostream& out, std::ostream& /*err*/) {
    const Arguments a = Parse(args, {"db"}, {});
    ExpectPositional(a, 1, "set-price N");
    const std::int64_t price = ParseNumber(a.positional[0], 0, INT32_MAX, "the price");
    Storage storage(DatabasePath(a));
    storage.SetPrice(price);
    out << "support extension price set to " << price << '\n';
    return kExitOk;
}

int List(const std::vector<std::string>& args, std::ostream& out, std::ostream& /*err*/) {
    const Arguments a = Parse(args, {"db"}, {});
    ExpectPositional(a, 0, "no arguments besides --db");
    Storage storage(DatabasePath(a));
    out << "support extension price: " << storage.Price() << '\n';
    out << "dealers:\n";
    out << "  " << std::left << std::setw(24) << "LOGIN" << std::setw(10) << "RIGHTS" << std::right
        << std::setw(12) << "TOTAL" << std::setw(12) << "USED" << std::setw(12) << "BALANCE"
        << "  PARENT\n";
    for (const DealerInfo& d : storage.Dealers()) {
        out << "  " << std::left << std::setw(24) << AnsiToUtf8(d.login) << std::setw(10)
            << PermissionWord(d.permissions) << std::right << std::setw(12) << d.creditsTotal
            << std::setw(12) << d.creditsUsed << std::setw(12) << d.balance() << "  "
            << (d.parentId ? AnsiToUtf8(d.parentLogin) : "-") << '\n';
    }
    out << "boxes:\n";
    out << "  " << std::left << std::setw(24) << "SERIAL" << std::right << std::setw(12)
        << "CREDITS" << std::setw(14) << "SUPPORT PAID"
        << "  SUPPORT UNTIL\n";
    for (const BoxInfo& b : storage.Boxes()) {
        out << "  " << std::left << std::setw(24) << ConvertBinarySerialIntoStringSerial(b.serial)
            << std::right << std::setw(12) << b.credits << std::setw(14) << b.supportCredits << "  "
            << TimeText(b.supportEnd) << '\n';
    }
    const LedgerAudit audit = storage.Audit();
    out << "ledger: " << audit.changes << " changes, " << audit.issued << " credits issued, "
        << (audit.balanced ? "balanced" : "NOT BALANCED") << '\n';
    for (const std::string& m : audit.mismatches) {
        out << "  " << m << '\n';
    }
    return audit.balanced ? kExitOk : kExitFailure;
}

}  // namespace

int RunAccountd(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        (args.empty() ? err : out) << kUsage;
        return args.empty() ? kExitUsage : kExitOk;
    }
    using Handler = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);
    static const std::map<std::string, Handler> commands = {
        {"keygen", Keygen},
        {"serve", Serve},
        {"add-dealer", AddDealer},
        {"add-box", AddBox},
        {"set-credits", SetCredits},
        {"set-price", SetPrice},
        {"list", List},
    };
    const auto command = commands.find(args[0]);
    if (command == commands.end()) {
        err << "reduzer-accountd: unknown command " << args[0] << "\n" << kUsage;
        return kExitUsage;
    }
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            out << kUsage;
            return kExitOk;
        }
    }
    try {
        return command->second(args, out, err);
    } catch (const UsageError& e) {
        err << "reduzer-accountd " << args[0] << ": " << e.text << "\n" << kUsage;
        return kExitUsage;
    } catch (const std::exception& e) {
        err << "reduzer-accountd " << args[0] << ": " << e.what() << '\n';
        return kExitFailure;
    }
}

}  // namespace reduzer::accountd
