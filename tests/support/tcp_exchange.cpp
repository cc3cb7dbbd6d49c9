/*
 * Connects to a loopback port, sends one request and collects bytes until the server closes, all
 * within one overall deadline. HttpGetBody builds a minimal GET on top of that and keeps only the
 * body of a 200 answer.
 */
#include "support/tcp_exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace reduzer::test {

std::optional<std::string> TcpExchange(std::uint16_t port, const std::string& request,
                                       int timeoutMs) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<std::string> answer;
    // A failed connect or a short send leaves answer unset, so the caller gets nullopt.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        // The deadline bounds the whole read, not each poll: each round polls only for the time
        // still left.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string received;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) {
                break;  // neither answered nor closed in time
            }
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // An orderly close (0) and a recv error both end the read with whatever arrived, so a
            // server that closes without sending gives an empty string rather than nullopt.
            if (n <= 0) {
                answer = received;  // closed (a reset after the answer counts as closed too)
                break;
            }
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

std::optional<std::string> HttpGetBody(std::uint16_t port, const std::string& path) {
    const auto answer = TcpExchange(port, "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    const std::size_t bodyAt = answer ? answer->find("\r\n\r\n") : std::string::npos;
    // nullopt when the exchange failed, no blank line separates head from body, or the answer does
    // not begin with "HTTP/1.1 200 "; a 404 answer is rejected here.
    if (bodyAt == std::string::npos || answer->rfind("HTTP/1.1 200 ", 0) != 0) {
        return std::nullopt;
    }
    // Skips the four bytes of the blank-line separator.
    return answer->substr(bodyAt + 4);
}

}  // namespace reduzer::test
