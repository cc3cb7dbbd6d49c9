// A blocking test client for reduzer-accountd, built from the core's wire pieces. It can speak
// the protocol correctly or break it on purpose (raw bytes, short frames, silence, floods).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/box_serial.h"
#include "core/handshake.h"
#include "core/own_info.h"
#include "core/rc4.h"
#include "core/records.h"
#include "core/rsa_block.h"

namespace reduzer::test {

constexpr std::uint8_t kNoAnswer = 0;  // the connection failed or closed instead of answering

class RawClient {
  public:
    // Connects to 127.0.0.1:port; every receive gives up after timeoutMs. receiveBuffer > 0
    // shrinks the socket's receive buffer. source: another loopback address to connect from
    // (such as "127.0.0.2"), so that the server sees a different client address.
    static std::unique_ptr<RawClient> Connect(std::uint16_t port, int timeoutMs = 10'000,
                                              int receiveBuffer = 0, const char* source = nullptr);
    ~RawClient();

    bool SendRaw(const std::uint8_t* data, std::size_t length);  // as they are
    // A frame: the code and the payload, under the stream cipher once secured.
    bool Send(std::uint32_t code, const std::uint8_t* payload, std::size_t length);
    bool Receive(std::uint8_t* out, std::size_t length);  // deciphered once secured
    // Takes the keystream of n answer bytes without reading them, as if they had arrived.
    void SkipAnswer(std::size_t n);
    // True when the server closes the connection within timeoutMs (bytes before the close are
    // skipped).
    bool ClosedByServer(int timeoutMs);

    // Challenge, its check, stream keying, check frame and connection key.
    bool Handshake(const ServerPublicKeys& keys);
    std::uint8_t Login(std::string_view login, std::string_view password);
    // Handshake and login; true when both succeed.
    bool Open(const ServerPublicKeys& keys, std::string_view login, std::string_view password);

    std::uint8_t CreateAccount(std::string_view login, std::string_view password,
                               std::int32_t credits, std::uint32_t attributes);
    std::uint8_t Recharge(std::string_view login, std::int32_t credits);
    std::uint8_t CreditsCount(std::int32_t& credits);
    std::uint8_t OwnInfo(std::vector<TOwnDataBaseItemsValues>& items, Bytes* block = nullptr);
    std::uint8_t SupportCost(std::uint32_t quantity, SupportCostAnswer& answer);
    std::uint8_t ExtendSupport(const BoxSerial& serial);
    std::uint8_t AddCredits(const BoxSerial& serial, std::uint32_t credits);

    // A 128-byte record under the connection key, then its status byte.
    std::uint8_t SendRecord(std::uint32_t code, Block128 record);
    std::uint8_t Status();

    // Close with a reset instead of a FIN, so that many short connections leave no TIME_WAIT.
    void ResetOnClose();
    int fd() const { return fd_; }

  private:
    explicit RawClient(int fd) : fd_(fd) {}
    int fd_;
    bool secured_ = false;
    Rc4Stream rc4_;
    ConnectionKey key_{};
};

}  // namespace reduzer::test
