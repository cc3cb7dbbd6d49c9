// Client settings: built-in defaults, overridden by the environment, overridden by options.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/rsa_block.h"

namespace reduzer {

struct SettingsOverrides {   // from the command line; empty means "not given"
    std::string server;      // --server HOST[:PORT]
    std::string serverKeys;  // --server-keys FILE
    std::string dataDir;     // --data-dir DIR
    std::string boxPort;     // --box-port DEVICE
};

struct ClientSettings {
    std::string host;
    std::uint16_t port = 8080;
    ServerPublicKeys keys;
    std::filesystem::path dataDir;  // where the log, serial list and Accounts.txt go
    std::string boxPort;            // empty: discover the box
};

// The built-in deployment values.
extern const char* const kDefaultServerHost;
const ServerPublicKeys& DefaultServerKeys();

// Applies overrides, then REDUZER_SERVER / REDUZER_SERVER_KEYS / REDUZER_DATA_DIR /
// REDUZER_BOX_PORT, then the defaults. The default data folder is the executable's folder when
// it belongs to the user, is writable by the user alone and is not a system folder (/usr/bin of
// an installed package), else the per-user data folder ($XDG_DATA_HOME or ~/.local/share,
// /reduzer-dealer-admin).
// On failure returns nullopt and sets error.
std::optional<ClientSettings> ResolveSettings(const SettingsOverrides& overrides,
                                              const std::filesystem::path& executableDir,
                                              std::string& error);

// "HOST", "HOST:PORT", "[v6]" or "[v6]:PORT" (ParseHostPort with the default port 8080).
bool ParseServerAddress(const std::string& text, std::string& host, std::uint16_t& port);

}  // namespace reduzer
