#include "commands/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/host_port.h"
#include "core/protocol.h"

namespace reduzer {
namespace {

const char kDefaultKeysPem[] =
#include "commands/default_keys.pem.inc"
    ;

std::string FirstOf(const std::string& option, const char* envName) {
    if (!option.empty()) {
        return option;
    }
    const char* env = std::getenv(envName);
    return env != nullptr ? std::string(env) : std::string();
}

// A program folder of its own (an unpacked copy), not a system folder shared by every user:
// the user's own, and no one else may put files (a link in the place of Accounts.txt) in it.
bool PrivateWritableFolder(const std::filesystem::path& dir) {
    std::error_code ec;
    const std::string text = std::filesystem::weakly_canonical(dir, ec).string();
    for (const char* system : {"/usr/", "/bin", "/sbin", "/opt/"}) {
        if (text.rfind(system, 0) == 0) {
            return false;
        }
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && ::access(dir.c_str(), W_OK) == 0;
}

std::filesystem::path UserDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        return std::filesystem::path(xdg) / "reduzer-dealer-admin";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/tmp") / ".local" / "share" /
           "reduzer-dealer-admin";
}

}  // namespace

const char* const kDefaultServerHost = "accounts.reduzer.example";

const ServerPublicKeys& DefaultServerKeys() {
    static const ServerPublicKeys keys = [] {
        std::string error;
        auto parsed = ServerPublicKeysFromPem(kDefaultKeysPem, error);
        if (!parsed) {
            std::abort();  // the built-in keys are part of the program
        }
        return *parsed;
    }();
    return keys;
}

bool ParseServerAddress(const std::string& text, std::string& host, std::uint16_t& port) {
    std::string error;
    const auto address = ParseHostPort(text, {.defaultPort = kDefaultServerPort}, error);
    if (!address) {
        return false;
    }
    host = address->host;
    port = address->port;
    return true;
}

std::optional<ClientSettings> ResolveSettings(const SettingsOverrides& overrides,
                                              const std::filesystem::path& executableDir,
                                              std::string& error) {
    ClientSettings settings;
    settings.host = kDefaultServerHost;
    settings.port = kDefaultServerPort;
    if (const std::string server = FirstOf(overrides.server, "REDUZER_SERVER"); !server.empty()) {
        if (!ParseServerAddress(server, settings.host, settings.port)) {
            error = "Invalid server address: " + server + " (expected HOST or HOST:PORT)";
            return std::nullopt;
        }
    }

    if (const std::string keysFile = FirstOf(overrides.serverKeys, "REDUZER_SERVER_KEYS");
        !keysFile.empty()) {
        std::ifstream in(keysFile, std::ios::binary);
        if (!in) {
            error = "Cannot read the server keys file: " + keysFile;
            return std::nullopt;
        }
        std::ostringstream text;
        text << in.rdbuf();
        std::string why;
        auto keys = ServerPublicKeysFromPem(text.str(), why);
        if (!keys) {
            error = "Invalid server keys file " + keysFile + ": " + why;
            return std::nullopt;
        }
        settings.keys = *keys;
    } else {
        settings.keys = DefaultServerKeys();
    }

    if (const std::string dir = FirstOf(overrides.dataDir, "REDUZER_DATA_DIR"); !dir.empty()) {
        settings.dataDir = dir;
    } else if (PrivateWritableFolder(executableDir)) {
        settings.dataDir = executableDir;
    } else {
        settings.dataDir = UserDataFolder();
    }
    std::error_code ec;
    std::filesystem::create_directories(settings.dataDir, ec);
    if (!std::filesystem::is_directory(settings.dataDir, ec)) {
        error = "Cannot use the data folder: " + settings.dataDir.string();
        return std::nullopt;
    }

    settings.boxPort = FirstOf(overrides.boxPort, "REDUZER_BOX_PORT");
    return settings;
}

}  // namespace reduzer
