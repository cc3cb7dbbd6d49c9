// IClientSocket over a non-blocking POSIX TCP socket, driven by PosixEventLoop.
#pragma once

#include <netdb.h>

#include <functional>
#include <memory>
#include <string>

#include "core/client_socket.h"
#include "platform/posix/event_loop.h"

namespace reduzer {

class PosixTcpClientSocket final : public IClientSocket {
  public:
    // Resolves host and service as getaddrinfo() does (its return value and list). It runs on a
    // thread of its own, so that a command waiting for it can be stopped at once: the socket
    // then abandons the lookup, which ends on its own.
    using Resolver = std::function<int(const std::string& host, const std::string& service,
                                       const addrinfo& hints, addrinfo** result)>;

    explicit PosixTcpClientSocket(PosixEventLoop& loop, Resolver resolver = {});
    ~PosixTcpClientSocket() override;

    void SetHandlers(Handlers handlers) override;
    void Open(const std::string& host, std::uint16_t port) override;
    bool IsActive() const override { return state_ == State::Connected; }
    std::int64_t Send(const std::uint8_t* data, std::size_t length) override;
    std::int64_t Receive(std::uint8_t* dst, std::size_t maxLength) override;
    std::size_t BytesAvailable() const override;
    void Close() override;

  private:
    enum class State { Closed, Connecting, Connected };
    struct AddrInfoFree {
        void operator()(addrinfo* p) const { freeaddrinfo(p); }
    };

    struct Lookup;  // one host name lookup, shared with the thread that runs it

    void OnResolved();
    void AbandonLookup();
    void TryNextAddress();
    void OnEvents(short revents);
    void Fail();        // error: close and report onError
    void PeerClosed();  // orderly end: close and report onDisconnect
    void CloseFd();

    PosixEventLoop& loop_;
    Resolver resolver_;
    Handlers handlers_;
    State state_ = State::Closed;
    int fd_ = -1;
    int watch_ = 0;
    std::unique_ptr<addrinfo, AddrInfoFree> addresses_;
    addrinfo* next_ = nullptr;
    std::shared_ptr<Lookup> lookup_;
    int lookupWatch_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace reduzer
