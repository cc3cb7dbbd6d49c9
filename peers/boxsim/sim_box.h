// What the simulated box answers: the frame reader for requests and the reply to each one,
// faults included. Kept free of I/O so the pty loop and the tests share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/box_serial.h"
#include "core/bytes.h"

namespace reduzer::boxsim {

enum class Fault {
    None,
    Silent,           // answers nothing
    WrongIdentity,    // identity reply 21 81
    WrongInfo,        // info reply not starting with '!'
    NoFirmware,       // information text without "firmware"
    Slow,             // a 300 ms pause after the first byte of each reply
    OversizedLength,  // identity reply length word one above the client's buffer
    PartialSerial,    // info reply ending inside the nine serial bytes
};

struct SimConfig {
    std::string info = "Firmware 1.23";
    bool bootcore = false;  // no serial bytes in the info reply
    BoxSerial serial{0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    Fault fault = Fault::None;
};

// The bytes to send for one request; a pause of pauseMs comes before byte pauseAt.
struct SimReply {
    Bytes bytes;
    std::size_t pauseAt = 0;
    int pauseMs = 0;
};

inline constexpr int kSlowPauseMs = 300;

// Nothing for a fault that stays silent or a command the box does not know.
std::optional<SimReply> AnswerRequest(const SimConfig& config,
                                      std::span<const std::uint8_t> payload);

// Short name of a request payload for the log ("identity", "info", or the first byte in hex).
std::string RequestName(std::span<const std::uint8_t> payload);

// Collects request frames (4-byte little-endian length, then the payload) from a byte stream.
// A length above kMaxRequest is garbage: the collected bytes are dropped.
class FrameReader {
  public:
    static constexpr std::uint32_t kMaxRequest = 4096;
    void Feed(std::span<const std::uint8_t> bytes);
    std::optional<Bytes> Next();

  private:
    Bytes buffer_;
};

}  // namespace reduzer::boxsim
