// Splits the byte stream of one connection into request frames: a 4-byte little-endian code,
// then the fixed payload that the code calls for. Once the stream is keyed, every incoming byte
// is deciphered exactly once, in arrival order, and only when parsing reaches it: bytes of the
// next frame that arrived early stay enciphered until the answer to this one has taken its
// keystream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/rc4.h"

namespace reduzer::accountd {

enum class ParseStatus {
    Incomplete,  // more bytes are needed
    Complete,    // a whole frame is at the front
    Unknown,     // the code is not a request code: the stream cannot be followed any further
};

struct ParseResult {
    ParseStatus status = ParseStatus::Incomplete;
    std::uint32_t request = 0;  // valid once the code is known (Complete or Unknown)
    std::size_t frameSize = 0;  // code and payload; valid when Complete
};

class FrameParser {
  public:
    // capacity: the most bytes this connection may have buffered (at least one largest frame).
    explicit FrameParser(std::size_t capacity);

    // Room for the next receive, at the end of the buffered bytes (empty when full).
    std::span<std::uint8_t> FreeSpace();
    // Marks n bytes written into FreeSpace() as received.
    void Commit(std::size_t n);
    // Copies bytes in; false (and nothing taken) when they do not fit.
    bool Append(const std::uint8_t* data, std::size_t length);

    // Looks at the front frame. cipher: the connection's stream state, or null while the
    // stream is in clear; the bytes of this frame are deciphered with it as they are reached.
    ParseResult Parse(Rc4Stream* cipher);

    // The payload of the complete front frame (deciphered).
    std::span<const std::uint8_t> Payload() const;
    // Drops the complete front frame.
    void Consume();

    std::size_t Buffered() const { return size_; }

  private:
    std::vector<std::uint8_t> buffer_;
    std::size_t size_ = 0;       // bytes received and not consumed
    std::size_t clear_ = 0;      // bytes at the front already deciphered (or taken in clear)
    std::size_t frameSize_ = 0;  // of the front frame, once its code is known
};

}  // namespace reduzer::accountd
