#include "cli.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <memory>

#include "admin_cli.h"
#include "cmdline/terminal_prompt.h"
#include "core/box_serial.h"
#include "core/codepage.h"
#include "core/sha1.h"
#include "server_keys.h"
#include "sql_connection.h"
#include "storage.h"

namespace reduzer::accountd {
namespace {

constexpr std::size_t kMaxLoginBytes = 63;  // what a create or recharge record can carry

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

std::optional<std::string> PasswordFromEnvironment() {
    for (const char* name : {"REDUZER_ACCOUNTD_PASSWORD", "REDUZER_NEW_PASSWORD"}) {
        if (const char* env = std::getenv(name)) {
            return std::string(env);
        }
    }
    return std::nullopt;
}

// A dealer's new password, UTF-8, from the environment or typed twice without echo.
std::optional<std::string> NewPassword(std::ostream& err) {
    std::optional<std::string> password = PasswordFromEnvironment();
    if (!password) {
        if (!::isatty(STDIN_FILENO)) {
            throw UsageError{
                "set REDUZER_ACCOUNTD_PASSWORD or run on a terminal to type the password"};
        }
        const NewSecret typed = ReadNewSecretTwice("New password: ", "Repeat the password: ");
        if (typed.status == NewSecretStatus::Ok) {
            password = typed.text;
        } else {
            err << (typed.status == NewSecretStatus::Mismatch
                        ? "reduzer-accountd: the passwords differ\n"
                        : "reduzer-accountd: no password given\n");
            return std::nullopt;
        }
    }
    if (password->empty()) {
        err << "reduzer-accountd: the password is empty\n";
        return std::nullopt;
    }
    return password;
}

std::uint32_t HashIterations(const ParsedCommandLine& a) {
    return static_cast<std::uint32_t>(
        a.Has("--hash-iterations")
            ? ParseNumber(a.Get("--hash-iterations"), 1, 100'000'000, "--hash-iterations")
            : kDefaultHashIterations);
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
        case Outcome::BelowUsed:
            err << "reduzer-accountd: the dealer has already used more credits than that\n";
            break;
        case Outcome::HasSubAccounts:
            err << "reduzer-accountd: the dealer still has sub-accounts\n";
            break;
        case Outcome::NotEmpty:
            err << "reduzer-accountd: the dealer still has credits; set-credits to what it has "
                   "used first\n";
            break;
        default:
            err << "reduzer-accountd: refused\n";
            break;
    }
    return kExitFailure;
}

int Keygen(const ParsedCommandLine& a, std::ostream& out, std::ostream& err) {
    const std::string& folder = a.positionals[0];
    std::string error;
    if (!GenerateServerKeys(folder, a.Has("--force"), error)) {
        err << "reduzer-accountd: " << error << '\n';
        return kExitFailure;
    }
    out << "keys written to " << folder << "; give clients "
        << (std::filesystem::path(folder) / kClientKeysFile).string() << " with --server-keys\n";
    return kExitOk;
}

int AddDealer(const ParsedCommandLine& a, std::ostream& out, std::ostream& err) {
    const std::string login = WireLogin(a.positionals[0]);
    const std::int64_t credits =
        a.Has("--credits") ? ParseNumber(a.Get("--credits"), 0, INT32_MAX, "--credits") : 0;
    const int permissions = PermissionsFrom(a.Get("--permissions", "both"));
    const std::string parent = a.Has("--parent") ? WireLogin(a.Get("--parent")) : std::string();
    const std::uint32_t iterations = HashIterations(a);
    const auto storage = OpenDatabase(a);
    const auto password = NewPassword(err);
    if (!password) {
        return kExitFailure;
    }
    const PasswordHash hash = HashPasswordDigest(PasswordDigest(Utf8ToAnsi(*password)), iterations);
    return Report(storage->AddDealer(login, hash, credits, permissions, parent),
                  "dealer " + a.positionals[0] + " added", out, err);
}

int SetPassword(const ParsedCommandLine& a, std::ostream& out, std::ostream& err) {
    const std::string login = WireLogin(a.positionals[0]);
    const std::uint32_t iterations = HashIterations(a);
    const auto storage = OpenDatabase(a);
    if (!storage->DealerByLogin(login)) {  // before the password is typed for nothing
        return Report(Outcome::UnknownDealer, "", out, err);
    }
    const auto password = NewPassword(err);
    if (!password) {
        return kExitFailure;
    }
    const PasswordHash hash = HashPasswordDigest(PasswordDigest(Utf8ToAnsi(*password)), iterations);
    return Report(storage->SetPassword(login, hash), "password of " + a.positionals[0] + " set",
                  out, err);
}

int Disable(const ParsedCommandLine& a, std::ostream& out, std::ostream& err) {
    const bool disable = a.command == "disable";
    const auto storage = OpenDatabase(a);
    return Report(storage->SetDisabled(WireLogin(a.positionals[0]), disable),
                  "dealer " + a.positionals[0] + (disable ? " disabled" : " enabled"), out, err);
}

int RemoveDealer(const ParsedCommandLine& a, std::ostream& out, std::ostream& err) {
    const auto storage = OpenDatabase(a);
    return Report(storage->RemoveDealer(WireLogin(a.positionals[0])),
                  "dealer " + a.positionals[0] + " removed", out, err);
}

// A URI may carry a password: it is not echoed.
std::string Shown(const std::string& database) {
    return IsPostgresUri(database) ? "(PostgreSQL)" : database;
}

int Init(const ParsedCommandLine& a, std::ostream& out, std::ostream& /*err*/) {
    const std::string path = DatabasePath(a);
    Storage storage(path, OpenMode::CreateNew);
    out << "database " << Shown(path) << " created\n";
    return kExitOk;
}

int Migrate(const ParsedCommandLine& a, std::ostream& out, std::ostream& /*err*/) {
    const std::string path = DatabasePath(a);
    Storage storage(path, OpenMode::Migrate);
    out << "database " << Shown(path) << " is up to date\n";
    return kExitOk;
}

int Backup(const ParsedCommandLine& a, std::ostream& out, std::ostream& /*err*/) {
    const auto storage = OpenDatabase(a);
    storage->Backup(a.positionals[0]);
    out << "backup written to " << a.positionals[0] << '\n';
    return kExitOk;
}

int AddBox(const ParsedCommandLine& a, std::ostream& out, std::ostream& err) {
    BoxSerial serial{};
    if (!ConvertStringSerialIntoBinarySerial(a.positionals[0], serial)) {
        throw UsageError{"a serial number looks like FF.0000:0000-0000:0000"};
    }
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const std::int64_t end = a.Has("--expired") ? now - 86400 : AddOneYear(now);
    const auto storage = OpenDatabase(a);
    return Report(storage->AddBox(serial, end),
                  "box " + ConvertBinarySerialIntoStringSerial(serial) + " added, support until " +
                      TimeText(end),
                  out, err);
}

int SetCredits(const ParsedCommandLine& a, std::ostream& out, std::ostream& err) {
    const std::string login = WireLogin(a.positionals[0]);
    const std::int64_t credits = ParseNumber(a.positionals[1], 0, INT32_MAX, "the credits");
    const auto storage = OpenDatabase(a);
    return Report(storage->SetCredits(login, credits),
                  "credits total of " + a.positionals[0] + " set to " + std::to_string(credits),
                  out, err);
}

int SetPrice(const ParsedCommandLine& a, std::ostream& out, std::ostream& /*err*/) {
    const std::int64_t price = ParseNumber(a.positionals[0], 0, INT32_MAX, "the price");
    OpenDatabase(a)->SetPrice(price);
    out << "support extension price set to " << price << '\n';
    return kExitOk;
}

int List(const ParsedCommandLine& a, std::ostream& out, std::ostream& /*err*/) {
    const auto opened = OpenDatabase(a);
    Storage& storage = *opened;
    out << "support extension price: " << storage.Price() << '\n';
    out << "dealers:\n";
    out << "  " << std::left << std::setw(24) << "LOGIN" << std::setw(10) << "RIGHTS" << std::right
        << std::setw(12) << "TOTAL" << std::setw(12) << "USED" << std::setw(12) << "BALANCE"
        << "  PARENT\n";
    for (const DealerInfo& d : storage.Dealers()) {
        out << "  " << std::left << std::setw(24) << AnsiToUtf8(d.login) << std::setw(10)
            << PermissionWord(d.permissions) << std::right << std::setw(12) << d.creditsTotal
            << std::setw(12) << d.creditsUsed << std::setw(12) << d.balance() << "  "
            << (d.parentId ? AnsiToUtf8(d.parentLogin) : "-") << (d.disabled ? "  (disabled)" : "")
            << '\n';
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

const OptionSpec kDatabaseOption{
    .name = "--db",
    .value = "DB",
    .help = "the database: an SQLite file or a postgresql:// URI (REDUZER_ACCOUNTD_DB)"};
constexpr const char* kPasswordSource =
    "The password comes from REDUZER_ACCOUNTD_PASSWORD (or REDUZER_NEW_PASSWORD) or is asked "
    "twice without echo; an empty one is refused.";
const OptionSpec kHashIterationsOption{
    .name = "--hash-iterations",
    .value = "N",
    .help = "PBKDF2 iterations of a new password hash (default 10000)"};

ProgramSpec AccountdProgram() {
    return {
        .name = "reduzer-accountd",
        .description =
            "The reference account server of the REDUZER dealer clients and its "
            "administrator's commands.",
        .footer = "Exit status: 0 done, 1 failed, 2 usage error.\n",
        .completion = true,
    };
}

}  // namespace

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

std::string DatabasePath(const ParsedCommandLine& a) {
    if (a.Has("--db")) {
        return a.Get("--db");
    }
    if (const char* env = std::getenv("REDUZER_ACCOUNTD_DB"); env && *env) {
        return env;
    }
    throw UsageError{"no database: give --db DB or set REDUZER_ACCOUNTD_DB"};
}

std::unique_ptr<Storage> OpenDatabase(const ParsedCommandLine& a) {
    return std::make_unique<Storage>(DatabasePath(a), OpenMode::Existing);
}

const std::vector<AdminCommand>& AdminCommands() {
    static const std::vector<AdminCommand> commands = {
        {.name = "keygen",
         .summary = "write two fresh RSA key pairs to DIR and DIR/client-keys.pem for the clients",
         .positionals = {{.name = "DIR"}},
         .options = {{.name = "--force", .help = "replace the keys that are there"}},
         .run = Keygen},
        {.name = "init",
         .summary = "create an empty database (the other commands refuse one that is not there)",
         .options = {kDatabaseOption},
         .run = Init},
        {.name = "migrate",
         .summary = "bring the database's schema to this program's version",
         .options = {kDatabaseOption},
         .run = Migrate},
        {.name = "serve",
         .summary = "serve the account protocol until SIGINT or SIGTERM",
         .options = {kDatabaseOption,
                     {.name = "--config",
                      .value = "FILE",
                      .help = "settings as key = value lines, the keys being these options "
                              "without dashes; the command line wins"},
                     {.name = "--keys", .value = "DIR", .help = "the folder keygen wrote (needed)"},
                     {.name = "--listen",
                      .value = "ADDR:PORT",
                      .help = "where to listen (default 127.0.0.1:8080; port 0 picks a free one; "
                              "IPv6 as [::1]:8080)"},
                     {.name = "--threads",
                      .value = "N",
                      .help = "worker threads (default one per hardware thread)"},
                     {.name = "--idle-timeout",
                      .value = "SECONDS",
                      .help = "time for a started request or an answer to get through "
                              "(default 60)"},
                     {.name = "--handshake-timeout",
                      .value = "SECONDS",
                      .help = "time from connecting to logged in (default 10)"},
                     {.name = "--session-timeout",
                      .value = "SECONDS",
                      .help = "time between requests once logged in (default 1800)"},
                     {.name = "--max-connections",
                      .value = "N",
                      .help = "connections served at once (default 1024)"},
                     {.name = "--max-per-address",
                      .value = "N",
                      .help = "connections served at once from one address (default 32)"},
                     {.name = "--log-file",
                      .value = "FILE",
                      .help = "log to FILE instead of standard error; SIGHUP opens it again"},
                     {.name = "--metrics",
                      .value = "ADDR:PORT",
                      .help = "serve Prometheus figures at http://ADDR:PORT/metrics"},
                     {.name = "--log-format",
                      .value = "text|json",
                      .help = "request log lines as text or JSON objects (default text)"},
                     kHashIterationsOption},
         .run = Serve},
        {.name = "add-dealer",
         .summary = "add a dealer",
         .positionals = {{.name = "LOGIN"}},
         .options = {kDatabaseOption,
                     {.name = "--credits", .value = "N", .help = "its credits (default 0)"},
                     {.name = "--permissions",
                      .value = "resell|validate|both",
                      .help = "what it may do (default both)"},
                     {.name = "--parent", .value = "LOGIN", .help = "the dealer it belongs to"},
                     kHashIterationsOption},
         .details = kPasswordSource,
         .run = AddDealer},
        {.name = "set-password",
         .summary = "give a dealer a new password",
         .positionals = {{.name = "LOGIN"}},
         .options = {kDatabaseOption, kHashIterationsOption},
         .details = kPasswordSource,
         .run = SetPassword},
        {.name = "disable",
         .summary = "refuse a dealer's logins from now on (its credits and sub-accounts stay)",
         .positionals = {{.name = "LOGIN"}},
         .options = {kDatabaseOption},
         .run = Disable},
        {.name = "enable",
         .summary = "accept a disabled dealer's logins again",
         .positionals = {{.name = "LOGIN"}},
         .options = {kDatabaseOption},
         .run = Disable},
        {.name = "remove-dealer",
         .summary = "remove a dealer without sub-accounts and with a zero balance",
         .positionals = {{.name = "LOGIN"}},
         .options = {kDatabaseOption},
         .details = "Its ledger entries stay, so the ledger still balances.",
         .run = RemoveDealer},
        {.name = "add-box",
         .summary = "register a box serial number with a year of support",
         .positionals = {{.name = "SERIAL", .help = "such as 01.0000:0000-0000:0001"}},
         .options = {kDatabaseOption,
                     {.name = "--expired", .help = "with its support term already over"}},
         .run = AddBox},
        {.name = "set-credits",
         .summary = "set the credits total of a dealer",
         .positionals = {{.name = "LOGIN"}, {.name = "N"}},
         .options = {kDatabaseOption},
         .run = SetCredits},
        {.name = "set-price",
         .summary = "set the price of one support extension",
         .positionals = {{.name = "N"}},
         .options = {kDatabaseOption},
         .run = SetPrice},
        {.name = "backup",
         .summary = "copy the database to OUT as it is at one moment, also while serving",
         .positionals = {{.name = "OUT", .help = "a new file"}},
         .options = {kDatabaseOption},
         .run = Backup},
        {.name = "list",
         .summary = "list the database and check that its ledger balances",
         .options = {kDatabaseOption},
         .run = List},
    };
    return commands;
}

int RunAccountd(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CommandLineParser parser(AccountdProgram());
    parser.AddCommands(AdminCommands());
    std::vector<std::string> line = args;
    if (!line.empty() && line.front() == "help") {  // "help [COMMAND]" is "[COMMAND] --help"
        line.erase(line.begin());
        line.push_back("--help");
    }
    std::string error;
    const auto parsed = parser.Parse(line, error);
    if (!parsed) {
        err << "reduzer-accountd: " << error << '\n';
        return kExitUsage;
    }
    if (parsed->printOnly) {
        out << *parsed->printOnly;
        return kExitOk;
    }
    for (const AdminCommand& command : AdminCommands()) {
        if (parsed->command != command.name) {
            continue;
        }
        try {
            return command.run(*parsed, out, err);
        } catch (const UsageError& e) {
            err << "reduzer-accountd " << command.name << ": " << e.text << '\n'
                << parser.UsageHint(command.name) << '\n';
            return kExitUsage;
        } catch (const std::exception& e) {
            err << "reduzer-accountd " << command.name << ": " << e.what() << '\n';
            return kExitFailure;
        }
    }
    err << "reduzer-accountd: unknown command '" << parsed->command << "'\n";
    return kExitUsage;
}

}  // namespace reduzer::accountd
