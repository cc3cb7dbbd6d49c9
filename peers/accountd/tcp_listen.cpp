#include "tcp_listen.h"

namespace reduzer::accountd {

bool ListenOn(asio::ip::tcp::acceptor& acceptor, const std::string& address, std::uint16_t port,
              const std::string& what, std::string& error) {
    using asio::ip::tcp;
    asio::error_code ec;
    const auto ip = asio::ip::make_address(address, ec);
    if (ec) {
        error = what + " " + address + ": bad address: " + ec.message();
        return false;
    }
    const tcp::endpoint endpoint(ip, port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error = what + " " + address + ":" + std::to_string(port) + ": " + ec.message();
        asio::error_code ignored;
        acceptor.close(ignored);
        return false;
    }
    return true;
}

}  // namespace reduzer::accountd
