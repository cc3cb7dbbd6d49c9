// The box command framing (4-byte little-endian length, then the payload), the two box
// commands and the parse of their replies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/box_serial.h"
#include "core/bytes.h"

namespace reduzer {

// The frame and reply buffers hold 1,048,577 bytes; a longer reply is refused.
constexpr std::size_t kBoxBufferSize = 1'048'577;
constexpr int kBoxReplyTimeoutMs = 100;

inline constexpr std::array<std::uint8_t, 4> kIdentityCommand{0x41, 0, 0, 0};
inline constexpr std::array<std::uint8_t, 4> kInfoCommand{0x49, 0, 0, 0};
inline constexpr std::array<std::uint8_t, 2> kIdentityReply{0x21, 0x80};

Bytes EncodeBoxFrame(std::span<const std::uint8_t> payload);

// A reply length word the buffers can take.
inline bool BoxReplyLengthAcceptable(std::uint32_t length) {
    return length <= kBoxBufferSize;
}

// Exactly L = 2 with the payload 21 80.
bool IsIdentityReply(std::span<const std::uint8_t> payload);

enum class InfoReplyStatus {
    Ok,               // starts with '!', text holds "firmware"
    WrongResponse,    // empty, not starting with '!', or ending inside the nine serial bytes
    FirmwareMissing,  // the text lacks "firmware" (any letter case)
};

struct InfoReply {
    InfoReplyStatus status = InfoReplyStatus::WrongResponse;
    std::string infoText;      // payload offset 2 up to the first zero byte (or the end)
    bool serialValid = false;  // anything after the text's terminating zero
    BoxSerial serial{};        // prefix byte (offset 11 + T) first, then the body (3 + T ..)
};
InfoReply ParseInfoReply(std::span<const std::uint8_t> payload);

// The text after the first blank of the information text, or all of it without a blank.
std::string VersionText(std::string_view infoText);

// Sets serialText (empty without a serial) and returns the memo line
// "TARN Box S/N: ..." or "TARN Box S/N: Not Available in BOOTCORE Mode.".
std::string ConvertInfoIntoSerialNumber(const InfoReply& reply, std::string& serialText);

}  // namespace reduzer
