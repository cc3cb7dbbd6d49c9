#include "paced_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace reduzer::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kPiece = 16 * 1024;  // the pacing step

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

int Listen(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = Loopback(0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        throw std::runtime_error("relay: cannot listen");
    }
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    port = ntohs(addr.sin_port);
    return fd;
}

int Connect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = Loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0) {
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

PacedRelay::PacedRelay(std::uint16_t upstreamPort, double bytesPerSecond)
    : upstreamPort_(upstreamPort), bytesPerSecond_(bytesPerSecond) {
    listenFd_ = Listen(port_);
    if (::pipe(wake_) != 0) {
        throw std::runtime_error("relay: no pipe");
    }
    thread_ = std::thread([this] { Run(); });
}

PacedRelay::~PacedRelay() {
    const char byte = 0;
    [[maybe_unused]] const auto w = ::write(wake_[1], &byte, 1);
    thread_.join();
    ::close(listenFd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void PacedRelay::Run() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        ::poll(fds, 2, -1);
        if (fds[1].revents != 0) {
            return;
        }
        const int client = ::accept(listenFd_, nullptr, nullptr);
        if (client >= 0) {
            Relay(client);
            ::close(client);
        }
    }
}

void PacedRelay::Relay(int client) {
    const int server = Connect(upstreamPort_);
    if (server < 0) {
        return;
    }
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<std::uint8_t> buffer(kPiece);
    auto lineFree = Clock::now();  // when the line has carried everything sent so far
    for (;;) {
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        ::poll(fds, 3, -1);
        if (fds[2].revents != 0) {
            break;
        }
        if (fds[0].revents != 0) {
            const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
            if (n <= 0 || !WriteAll(server, buffer.data(), static_cast<std::size_t>(n))) {
                break;
            }
        }
        if (fds[1].revents != 0) {
            const ssize_t n = ::recv(server, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                break;
            }
            lineFree = std::max(lineFree, Clock::now()) +
                       std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(static_cast<double>(n) / bytesPerSecond_));
            std::this_thread::sleep_until(lineFree);
            if (!WriteAll(client, buffer.data(), static_cast<std::size_t>(n))) {
                break;
            }
            lastDelivery_ = Clock::now().time_since_epoch().count();
        }
    }
    ::close(server);
}

ByteSource::ByteSource(std::size_t bytes) : bytes_(bytes) {
    listenFd_ = Listen(port_);
    thread_ = std::thread([this] {
        const std::vector<std::uint8_t> data(bytes_, 0x5A);
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd >= 0) {
            WriteAll(fd, data.data(), data.size());
            ::close(fd);
        }
    });
}

ByteSource::~ByteSource() {
    ::shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    ::close(listenFd_);
}

std::size_t Drain(std::uint16_t port) {
    const int fd = Connect(port);
    if (fd < 0) {
        return 0;
    }
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            break;
        }
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return total;
}

}  // namespace reduzer::bench
