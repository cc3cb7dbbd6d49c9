#include "core/host_port.h"

namespace reduzer {
namespace {

std::optional<std::uint16_t> ParsePort(std::string_view text, bool allowZero) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != text.npos) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535 || (value == 0 && !allowZero)) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<HostPort> ParseHostPort(std::string_view text, const HostPortRules& rules,
                                      std::string& error) {
    std::string_view host = text;
    std::optional<std::string_view> port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == text.npos) {
            error = "an IPv6 address in brackets lacks its ']'";
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                error = "only :PORT may follow the ']'";
                return std::nullopt;
            }
            port = rest.substr(1);
        }
    } else if (const auto colon = text.rfind(':'); colon != text.npos) {
        if (text.find(':') != colon && rules.defaultPort) {
            // "::1:8080" could be an address alone or one with a port.
            error = "an IPv6 address goes in brackets, as in [::1]:8080";
            return std::nullopt;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty()) {
        error = "no host";
        return std::nullopt;
    }
    HostPort result{std::string(host), 0};
    if (!port) {
        if (!rules.defaultPort) {
            error = "no port: give HOST:PORT";
            return std::nullopt;
        }
        result.port = *rules.defaultPort;
        return result;
    }
    const auto value = ParsePort(*port, rules.allowPortZero);
    if (!value) {
        error = std::string("the port is a number from ") + (rules.allowPortZero ? "0" : "1") +
                " to 65535";
        return std::nullopt;
    }
    result.port = *value;
    return result;
}

}  // namespace reduzer
