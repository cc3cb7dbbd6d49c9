// A client socket whose connection attempt never ends: the server that never answers.
#pragma once

#include "core/client_socket.h"

namespace reduzer::test {

class PendingSocket final : public IClientSocket {
  public:
    void setHandlers(Handlers) override {}
    void open(const std::string&, std::uint16_t) override {}
    bool isActive() const override { return false; }
    std::int64_t send(const std::uint8_t*, std::size_t) override { return -1; }
    std::int64_t receive(std::uint8_t*, std::size_t) override { return 0; }
    std::size_t bytesAvailable() const override { return 0; }
    void close() override {}
};

}  // namespace reduzer::test
