// A plain TCP exchange with a server on loopback, for the server's HTTP endpoint: send some
// bytes, read until the server closes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace reduzer::test {

// Everything the server sent before it closed; nullopt when the connection fails or the server
// neither answers nor closes within timeoutMs.
std::optional<std::string> TcpExchange(std::uint16_t port, const std::string& request,
                                       int timeoutMs = 5000);

// The body of an HTTP answer from TcpExchange, when its status is 200.
std::optional<std::string> HttpGetBody(std::uint16_t port, const std::string& path);

}  // namespace reduzer::test
