// IClientSocket over QTcpSocket: its signals, delivered while a wait pumps events, call the
// handlers of the server client.
#pragma once

#include <QTcpSocket>

#include "core/client_socket.h"

namespace reduzer {

class QtClientSocket : public IClientSocket {
  public:
    QtClientSocket();
    ~QtClientSocket() override;
    QtClientSocket(const QtClientSocket&) = delete;
    QtClientSocket& operator=(const QtClientSocket&) = delete;

    void SetHandlers(Handlers handlers) override;
    void Open(const std::string& host, std::uint16_t port) override;
    bool IsActive() const override;
    std::int64_t Send(const std::uint8_t* data, std::size_t length) override;
    std::int64_t Receive(std::uint8_t* dst, std::size_t maxLength) override;
    std::size_t BytesAvailable() const override;
    // Drops the connection at once. The owner asked for it, so no handler runs.
    void Close() override;

    static ClientSocketFactory Factory();

  private:
    QTcpSocket socket_;
    Handlers handlers_;
};

}  // namespace reduzer
