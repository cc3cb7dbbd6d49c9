#include "platform/posix/tcp_client_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace reduzer {

PosixTcpClientSocket::PosixTcpClientSocket(PosixEventLoop& loop) : loop_(loop) {}

PosixTcpClientSocket::~PosixTcpClientSocket() {
    *alive_ = false;
    CloseFd();
}

void PosixTcpClientSocket::SetHandlers(Handlers handlers) {
    handlers_ = std::move(handlers);
}

void PosixTcpClientSocket::Open(const std::string& host, std::uint16_t port) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const std::string service = std::to_string(port);
    state_ = State::Connecting;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &result) != 0) {
        addresses_.reset();
        next_ = nullptr;
    } else {
        addresses_.reset(result);
        next_ = result;
    }
    // Outcomes are reported from the loop, never from inside Open().
    std::weak_ptr<bool> alive = alive_;
    loop_.Post([this, alive] {
        if (auto a = alive.lock(); a && *a && state_ == State::Connecting && fd_ < 0) {
            TryNextAddress();
        }
    });
}

void PosixTcpClientSocket::TryNextAddress() {
    while (next_ != nullptr) {
        addrinfo* ai = next_;
        next_ = next_->ai_next;
        fd_ = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                       ai->ai_protocol);
        if (fd_ < 0) {
            continue;
        }
        // Requests and answers are small and strictly alternate: send each at once.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd_, ai->ai_addr, ai->ai_addrlen) == 0 || errno == EINPROGRESS) {
            watch_ = loop_.AddWatch(fd_, POLLOUT, [this](short revents) { OnEvents(revents); });
            return;
        }
        CloseFd();
    }
    Fail();
}

void PosixTcpClientSocket::OnEvents(short revents) {
    if (state_ == State::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            CloseFd();
            TryNextAddress();
            return;
        }
        state_ = State::Connected;
        addresses_.reset();
        next_ = nullptr;
        loop_.SetWatchEvents(watch_, POLLIN);
        if (handlers_.onConnect) {
            handlers_.onConnect();
        }
        return;
    }
    if (state_ == State::Connected && (revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        if (handlers_.onRead) {
            handlers_.onRead();
        }
    }
}

std::int64_t PosixTcpClientSocket::Send(const std::uint8_t* data, std::size_t length) {
    if (state_ != State::Connected) {
        return -1;
    }
    const ssize_t n = ::send(fd_, data, length, MSG_NOSIGNAL);
    if (n >= 0) {
        return n;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return 0;
    }
    Fail();
    return -1;
}

std::int64_t PosixTcpClientSocket::Receive(std::uint8_t* dst, std::size_t maxLength) {
    if (fd_ < 0 || maxLength == 0) {
        return 0;
    }
    const ssize_t n = ::recv(fd_, dst, maxLength, 0);
    if (n > 0) {
        return n;
    }
    if (n == 0) {
        PeerClosed();
        return 0;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return 0;
    }
    Fail();
    return -1;
}

std::size_t PosixTcpClientSocket::BytesAvailable() const {
    if (fd_ < 0) {
        return 0;
    }
    int n = 0;
    if (::ioctl(fd_, FIONREAD, &n) != 0 || n < 0) {
        return 0;
    }
    return static_cast<std::size_t>(n);
}

void PosixTcpClientSocket::Close() {
    CloseFd();
    state_ = State::Closed;
    addresses_.reset();
    next_ = nullptr;
}

void PosixTcpClientSocket::CloseFd() {
    if (watch_ != 0) {
        loop_.RemoveWatch(watch_);
        watch_ = 0;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void PosixTcpClientSocket::Fail() {
    Close();
    if (handlers_.onError) {
        handlers_.onError();
    }
}

void PosixTcpClientSocket::PeerClosed() {
    Close();
    if (handlers_.onDisconnect) {
        handlers_.onDisconnect();
    }
}

}  // namespace reduzer
