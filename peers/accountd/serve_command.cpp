// reduzer-accountd serve: the server's settings from the command line and its --config file,
// then listen, tell the service manager, and serve until a stop signal.
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "admin_cli.h"
#include "cli.h"
#include "config_file.h"
#include "core/host_port.h"
#include "log_file.h"
#include "metrics_http.h"
#include "notify.h"
#include "server.h"
#include "server_keys.h"
#include "service_control.h"
#include "storage.h"

namespace reduzer::accountd {
namespace {

// Any number strtod accepts, greater than 0 and at most 86400, rounded to whole milliseconds:
// "1.5" gives 1500 ms, while "0", "abc" or "5s" are usage errors; !(seconds > 0) also rejects NaN.
std::chrono::milliseconds Seconds(const ParsedCommandLine& a, const char* option) {
    char* end = nullptr;
    const std::string text = a.Get(option);
    const double seconds = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !(seconds > 0) || seconds > 86400) {
        throw UsageError{std::string(option) + " is a number of seconds up to 86400"};
    }
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// Without --log-format the text form is kept.
LogOptions LogOptionsFrom(const ParsedCommandLine& a) {
    LogOptions options;
    if (a.Has("--log-format")) {
        const std::string format = a.Get("--log-format");
        if (format == "json") {
            options.format = LogFormat::Json;
        } else if (format != "text") {
            throw UsageError{"--log-format is text or json"};
        }
    }
    return options;
}

ServerConfig ServerConfigFrom(const ParsedCommandLine& a) {
    ServerConfig config;
    // The server handles the stop signals itself.
    config.handleSignals = true;
    if (a.Has("--listen")) {
        std::string error;
        // Port 0 picks a free one; an unbracketed IPv6 address works as the port is required.
        const auto listen =
            ParseHostPort(a.Get("--listen"), {.defaultPort = {}, .allowPortZero = true}, error);
        if (!listen) {
            throw UsageError{"--listen is ADDRESS:PORT: " + error};
        }
        config.address = listen->host;
        config.port = listen->port;
    }
    if (a.Has("--threads")) {
        config.threads =
            static_cast<unsigned>(ParseNumber(a.Get("--threads"), 1, 256, "--threads"));
    }
    // Each timeout option writes its ServerConfig member through a pointer to member; options not
    // given keep the defaults.
    for (const auto& [option, field] :
         {std::pair{"--idle-timeout", &ServerConfig::idleTimeout},
          std::pair{"--handshake-timeout", &ServerConfig::handshakeTimeout},
          std::pair{"--session-timeout", &ServerConfig::sessionIdleTimeout}}) {
        if (a.Has(option)) {
            config.*field = Seconds(a, option);
        }
    }
    if (a.Has("--max-connections")) {
        config.maxConnections = static_cast<std::size_t>(
            ParseNumber(a.Get("--max-connections"), 1, 1'000'000, "--max-connections"));
    }
    if (a.Has("--max-per-address")) {
        config.maxPerAddress = static_cast<std::size_t>(
            ParseNumber(a.Get("--max-per-address"), 1, 1'000'000, "--max-per-address"));
    }
    if (a.Has("--hash-iterations")) {
        config.hashIterations = static_cast<std::uint32_t>(
            ParseNumber(a.Get("--hash-iterations"), 1, 100'000'000, "--hash-iterations"));
    }
    return config;
}

// The serve command's options: the keys a --config file may hold.
const std::vector<OptionSpec>& ServeOptions() {
    // The keys a --config file may hold are the serve command's own options, found by name; not
    // finding that command is a program error.
    for (const AdminCommand& command : AdminCommands()) {
        if (std::string_view(command.name) == "serve") {
            return command.options;
        }
    }
    throw std::logic_error("no serve command");
}

std::optional<HostPort> MetricsAddress(const ParsedCommandLine& a) {
    if (!a.Has("--metrics")) {
        return std::nullopt;
    }
    std::string error;
    auto at = ParseHostPort(a.Get("--metrics"), {.defaultPort = {}, .allowPortZero = true}, error);
    if (!at) {
        throw UsageError{"--metrics is ADDRESS:PORT: " + error};
    }
    return at;
}

}  // namespace

int Serve(const ParsedCommandLine& given, std::ostream& out, std::ostream& err) {
    // Until ServiceControl takes it, SIGHUP would end the process.
    std::signal(SIGHUP, SIG_IGN);
    // A copy, so the config file's values can be merged in without changing the caller's command
    // line.
    ParsedCommandLine a = given;
    std::string error;
    if (!ApplyConfigFile(a, ServeOptions(), "--config", error)) {
        throw UsageError{"--config " + error};
    }
    // Checked after the config file is applied, so either source may give --keys.
    if (!a.Has("--keys")) {
        throw UsageError{"--keys DIR is needed, on the command line or in the --config file"};
    }
    ServerConfig config = ServerConfigFrom(a);
    LogOptions logOptions = LogOptionsFrom(a);
    const std::optional<HostPort> metricsAt = MetricsAddress(a);
    // The database is opened before the keys and the log file are checked.
    const auto storage = OpenDatabase(a);
    const auto keys = LoadServerKeys(a.Get("--keys"), error);
    if (!keys) {
        err << "reduzer-accountd: " << error << '\n';
        return kExitFailure;
    }
    const std::string logFile = a.Get("--log-file");
    // Standard error is pointed at the log file before the request log is created on
    // STDERR_FILENO.
    if (!logFile.empty() && !PointStandardErrorAt(logFile, error)) {
        err << "reduzer-accountd: " << error << '\n';
        return kExitFailure;
    }

    // stats is declared before the server, log and metrics that point at it, so it outlives them
    // all.
    ServerStats stats;
    config.stats = &stats;
    logOptions.stats = &stats;
    const RequestLog log(STDERR_FILENO, logOptions);
    AccountServer server(config, *storage, *keys, log);
    // Built after the server so its stop callback refers to a live server; it is destroyed before
    // the server.
    const ServiceControl control(
        logFile, [&server] { server.Stop(); }, log);
    // With port 0 the server picks a port, which server.port() reports after Listen.
    if (!server.Listen(error)) {
        err << "reduzer-accountd: " << error << '\n';
        return kExitFailure;
    }
    std::unique_ptr<MetricsEndpoint> metrics;
    if (metricsAt) {
        metrics = std::make_unique<MetricsEndpoint>(stats);
        if (!metrics->Listen(metricsAt->host, metricsAt->port, error)) {
            err << "reduzer-accountd: " << error << '\n';
            return kExitFailure;
        }
    }
    out << "listening on " << config.address << ':' << server.port() << std::endl;
    log.Note("listening on " + config.address + ":" + std::to_string(server.port()));
    if (metrics) {
        out << "metrics on " << metricsAt->host << ':' << metrics->port() << std::endl;
        metrics->Start();
    }
    // The service manager hears of readiness only after both listeners are up.
    NotifyReady();
    server.Run();
    // The metrics endpoint closes after Run returns; the request log's destructor then writes what
    // is left.
    metrics.reset();
    log.Note("stopped");
    return kExitOk;
}

}  // namespace reduzer::accountd
