// Opening a listening TCP socket for the server's ports (requests and metrics) in one way.
#pragma once

#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <string>

namespace reduzer::accountd {

// Opens acceptor on address:port (address reuse on) and listens. On failure the acceptor is
// closed and error says why, beginning with what (e.g. "cannot listen on").
bool ListenOn(asio::ip::tcp::acceptor& acceptor, const std::string& address, std::uint16_t port,
              const std::string& what, std::string& error);

}  // namespace reduzer::accountd
