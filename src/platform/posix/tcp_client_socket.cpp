#include "platform/posix/tcp_client_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

namespace reduzer {

struct PosixTcpClientSocket::Lookup {
    Lookup() : doneFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Lookup() {
        if (doneFd >= 0) {
            ::close(doneFd);
        }
        if (result != nullptr) {
            ::freeaddrinfo(result);
        }
    }
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;

    const int doneFd;  // readable once the lookup has ended
    std::mutex mutex;
    addrinfo* result = nullptr;  // under mutex
};

namespace {

int SystemResolver(const std::string& host, const std::string& service, const addrinfo& hints,
                   addrinfo** result) {
    return ::getaddrinfo(host.c_str(), service.c_str(), &hints, result);
}

}  // namespace

PosixTcpClientSocket::PosixTcpClientSocket(PosixEventLoop& loop, Resolver resolver)
    : loop_(loop), resolver_(resolver ? std::move(resolver) : Resolver(SystemResolver)) {}

PosixTcpClientSocket::~PosixTcpClientSocket() {
    *alive_ = false;
    AbandonLookup();
    CloseFd();
}

void PosixTcpClientSocket::SetHandlers(Handlers handlers) {
    handlers_ = std::move(handlers);
}

void PosixTcpClientSocket::Open(const std::string& host, std::uint16_t port) {
    Close();
    state_ = State::Connecting;
    auto lookup = std::make_shared<Lookup>();
    if (lookup->doneFd < 0) {
        // Outcomes are reported from the loop, never from inside Open().
        loop_.Post([this, alive = std::weak_ptr<bool>(alive_)] {
            if (auto a = alive.lock(); a && *a && state_ == State::Connecting && fd_ < 0) {
                Fail();
            }
        });
        return;
    }
    lookup_ = lookup;
    lookupWatch_ = loop_.AddWatch(lookup->doneFd, POLLIN, [this](short) { OnResolved(); });
    std::thread([lookup, resolver = resolver_, host, service = std::to_string(port)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* result = nullptr;
        if (resolver(host, service, hints, &result) != 0) {
            result = nullptr;
        }
        {
            const std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->result = result;
        }
        const std::uint64_t one = 1;
        const ssize_t written = ::write(lookup->doneFd, &one, sizeof one);
        static_cast<void>(written);
    }).detach();
}

void PosixTcpClientSocket::OnResolved() {
    addrinfo* result = nullptr;
    {
        const std::lock_guard<std::mutex> lock(lookup_->mutex);
        result = std::exchange(lookup_->result, nullptr);
    }
    AbandonLookup();
    addresses_.reset(result);
    next_ = result;
    TryNextAddress();
}

void PosixTcpClientSocket::AbandonLookup() {
    if (lookupWatch_ != 0) {
        loop_.RemoveWatch(lookupWatch_);
        lookupWatch_ = 0;
    }
    lookup_.reset();  // a lookup still running frees its result itself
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
    AbandonLookup();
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
