// A client socket that hands over received bytes in pieces of scripted sizes (cycled), as a
// real socket may when segments arrive one by one; everything else is the wrapped socket's.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "core/client_socket.h"

namespace reduzer::test {

class ChoppingSocket final : public IClientSocket {
  public:
    ChoppingSocket(std::unique_ptr<IClientSocket> inner, std::vector<std::size_t> pieces)
        : inner_(std::move(inner)), pieces_(std::move(pieces)) {}

    void SetHandlers(Handlers handlers) override { inner_->SetHandlers(std::move(handlers)); }
    void Open(const std::string& host, std::uint16_t port) override { inner_->Open(host, port); }
    bool IsActive() const override { return inner_->IsActive(); }
    std::int64_t Send(const std::uint8_t* data, std::size_t length) override {
        return inner_->Send(data, length);
    }
    std::int64_t Receive(std::uint8_t* dst, std::size_t maxLength) override {
        const std::size_t piece = pieces_[next_ % pieces_.size()];
        const std::int64_t n = inner_->Receive(dst, std::min(maxLength, piece));
        if (n > 0) {
            ++next_;
        }
        return n;
    }
    std::size_t BytesAvailable() const override { return inner_->BytesAvailable(); }
    void Close() override { inner_->Close(); }

  private:
    std::unique_ptr<IClientSocket> inner_;
    std::vector<std::size_t> pieces_;
    std::size_t next_ = 0;
};

}  // namespace reduzer::test
