#include "core/box_protocol.h"

#include <algorithm>
#include <cstring>

namespace reduzer {

Bytes EncodeBoxFrame(std::span<const std::uint8_t> payload) {
    Bytes frame(4 + payload.size());
    PutLe32(frame.data(), static_cast<std::uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), frame.begin() + 4);
    return frame;
}

bool IsIdentityReply(std::span<const std::uint8_t> payload) {
    return payload.size() == kIdentityReply.size() &&
           std::equal(payload.begin(), payload.end(), kIdentityReply.begin());
}

InfoReply ParseInfoReply(std::span<const std::uint8_t> payload) {
    InfoReply reply;
    if (payload.empty() || payload[0] != 0x21) {
        return reply;  // WrongResponse
    }
    const std::size_t length = payload.size();
    const std::size_t start = std::min<std::size_t>(2, length);
    const auto textBegin = payload.begin() + static_cast<std::ptrdiff_t>(start);
    const auto zero = std::find(textBegin, payload.end(), std::uint8_t{0});
    reply.infoText.assign(textBegin, zero);
    const std::size_t t = reply.infoText.size();

    if (zero != payload.end() && length > t + 3) {
        // Bytes follow the text's zero: all nine serial bytes must be there.
        if (length < t + 12) {
            return reply;  // WrongResponse: the reply ends inside the serial
        }
        reply.serial[0] = payload[11 + t];
        std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(3 + t), 8,
                    reply.serial.begin() + 1);
        reply.serialValid = true;
    }

    std::string lower = reply.infoText;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    reply.status = lower.find("firmware") != std::string::npos ? InfoReplyStatus::Ok
                                                               : InfoReplyStatus::FirmwareMissing;
    return reply;
}

std::string VersionText(std::string_view infoText) {
    const std::size_t blank = infoText.find(' ');
    return std::string(blank == std::string_view::npos ? infoText : infoText.substr(blank + 1));
}

std::string ConvertInfoIntoSerialNumber(const InfoReply& reply, std::string& serialText) {
    if (reply.serialValid) {
        serialText = ConvertBinarySerialIntoStringSerial(reply.serial);
        return "TARN Box S/N: " + serialText;
    }
    serialText.clear();
    return "TARN Box S/N: Not Available in BOOTCORE Mode.";
}

}  // namespace reduzer
