// A host and port as typed on a command line or in the environment: "HOST", "HOST:PORT",
// "[IPV6]" or "[IPV6]:PORT". Both the client's server address and the server's listen address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reduzer {

struct HostPort {
    std::string host;  // an IPv6 address without its brackets
    std::uint16_t port = 0;
};

struct HostPortRules {
    // The port when the text has none; without a default the port must be given, and then an
    // unbracketed host may hold colons: the port follows the last one ("::1:8080").
    std::optional<std::uint16_t> defaultPort;
    bool allowPortZero = false;  // 0 lets the system pick a free port (a listen address)
};

// On failure returns nullopt and says why in error.
std::optional<HostPort> ParseHostPort(std::string_view text, const HostPortRules& rules,
                                      std::string& error);

}  // namespace reduzer
