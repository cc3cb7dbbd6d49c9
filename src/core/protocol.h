// Account-server protocol constants: request codes, payload sizes, status bytes and texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace reduzer {

enum RequestCode : std::uint32_t {
    CmdCipherCheck = 0x1FE473AC,
    CmdConnectionKey = 0x1FE473B5,
    CmdLogin = 0x1FE473B6,
    CmdCreateAccount = 0x1FE473B7,
    CmdRechargeAccount = 0x1FE473B8,
    CmdDownloadOwnInfo = 0x1FE473B9,
    CmdSupportCostQuery = 0x1FE473C1,
    CmdExtendSupport = 0x1FE473C2,
    CmdCreditsCount = 0x1FE473C7,
    CmdAddCreditsToBox = 0x1FE473C8,
    CmdServerChallenge = 0x1FE473C9,
};

// Payload bytes that follow the 4-byte code of a frame (0, 128 or 269); -1 for an unknown code.
std::int32_t RequestPayloadLength(std::uint32_t code);
const char* RequestName(std::uint32_t code);  // "CmdLogin", ... or "unknown"

enum StatusByte : std::uint8_t {
    StatusOk = 0x21,
    StatusNotRegistered = 0x27,
    StatusLoginExists = 0x29,
    StatusServerAuthFailed = 0x2A,
    StatusAccessDenied = 0x2B,
    StatusSyncFailed = 0x2C,
    StatusNoCredits = 0x2D,
    StatusNotYourClient = 0x2E,
    StatusSerialExists = 0x2F,
    StatusNoPermission = 0x33,
    StatusNotExpired = 0x35,
};

// The message of a status byte; bytes outside the table (StatusServerAuthFailed included)
// give "0x" and two uppercase hexadecimal digits.
std::string GetServerErrorText(std::uint8_t status);

constexpr std::uint16_t kDefaultServerPort = 8080;
constexpr std::size_t kSendBufferSize = 1024;
constexpr std::size_t kReceiveBufferSize = 12'582'912;  // 0xC00000
constexpr std::int32_t kServerWaitTimeoutMs = 5'000'000;
constexpr std::size_t kRecordSize = 128;
constexpr std::size_t kChallengeSize = 128;
constexpr std::size_t kCheckPayloadSize = 269;
constexpr std::size_t kLargestFrame = 4 + kCheckPayloadSize;

}  // namespace reduzer
