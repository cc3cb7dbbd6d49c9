// reduzer-accountd serve: the server's settings from the command line, then listen and serve.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <utility>

#include "admin_cli.h"
#include "cli.h"
#include "core/host_port.h"
#include "server.h"
#include "server_keys.h"
#include "storage.h"

namespace reduzer::accountd {
namespace {

std::chrono::milliseconds Seconds(const ParsedCommandLine& a, const char* option) {
    char* end = nullptr;
    const std::string text = a.Get(option);
    const double seconds = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !(seconds > 0) || seconds > 86400) {
        throw UsageError{std::string(option) + " is a number of seconds up to 86400"};
    }
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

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

}  // namespace

int Serve(const ParsedCommandLine& a, std::ostream& out, std::ostream& err) {
    const ServerConfig config = ServerConfigFrom(a);
    const LogOptions logOptions = LogOptionsFrom(a);
    const std::string dbPath = DatabasePath(a);

    std::string error;
    const auto keys = LoadServerKeys(a.Get("--keys"), error);
    if (!keys) {
        err << "reduzer-accountd: " << error << '\n';
        return kExitFailure;
    }
    Storage storage(dbPath);
    const RequestLog log(STDERR_FILENO, logOptions);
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

}  // namespace reduzer::accountd
