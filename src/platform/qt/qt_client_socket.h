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

    void setHandlers(Handlers handlers) override;
    void open(const std::string& host, std::uint16_t port) override;
    bool isActive() const override;
    std::int64_t send(const std::uint8_t* data, std::size_t length) override;
    std::int64_t receive(std::uint8_t* dst, std::size_t maxLength) override;
    std::size_t bytesAvailable() const override;
    // Drops the connection at once. The owner asked for it, so no handler runs.
    void close() override;

    static ClientSocketFactory Factory();

  private:
    QTcpSocket socket_;
    Handlers handlers_;
};

}  // namespace reduzer
