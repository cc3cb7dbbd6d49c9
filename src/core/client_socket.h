// A non-blocking TCP client socket whose notifications run inside IEventPump::Pump on the
// front end's thread (QTcpSocket in the desktop client, a poll()-driven socket elsewhere).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace reduzer {

class IClientSocket {
  public:
    struct Handlers {
        std::function<void()> onConnect;     // connection established
        std::function<void()> onDisconnect;  // peer closed or the socket was closed after use
        std::function<void()> onError;       // lookup, connect, send or receive failed
        std::function<void()> onRead;        // bytes are waiting to be received
    };

    virtual ~IClientSocket() = default;
    virtual void SetHandlers(Handlers handlers) = 0;
    // Starts name lookup and connection; the outcome arrives as onConnect or onError.
    virtual void Open(const std::string& host, std::uint16_t port) = 0;
    // True while connected (from onConnect until the connection ends).
    virtual bool IsActive() const = 0;
    // Bytes accepted now (0 when it would block), or -1 on an error.
    virtual std::int64_t Send(const std::uint8_t* data, std::size_t length) = 0;
    // Bytes received into dst (0 when none are waiting), or -1 on an error.
    virtual std::int64_t Receive(std::uint8_t* dst, std::size_t maxLength) = 0;
    // Bytes received from the peer and not yet taken with Receive().
    virtual std::size_t BytesAvailable() const = 0;
    virtual void Close() = 0;
};

using ClientSocketFactory = std::function<std::unique_ptr<IClientSocket>()>;

}  // namespace reduzer
