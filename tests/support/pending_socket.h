// A client socket whose connection attempt never ends: the server that never answers.
#pragma once

#include "core/client_socket.h"

namespace reduzer::test {

class PendingSocket final : public IClientSocket {
  public:
    void SetHandlers(Handlers) override {}
    void Open(const std::string&, std::uint16_t) override {}
    bool IsActive() const override { return false; }
    std::int64_t Send(const std::uint8_t*, std::size_t) override { return -1; }
    std::int64_t Receive(std::uint8_t*, std::size_t) override { return 0; }
    std::size_t BytesAvailable() const override { return 0; }
    void Close() override {}
};

}  // namespace reduzer::test
