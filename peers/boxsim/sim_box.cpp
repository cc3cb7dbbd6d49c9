#include "sim_box.h"

#include <algorithm>
#include <cstdio>

#include "core/box_protocol.h"

namespace reduzer::boxsim {
namespace {

Bytes InfoPayload(const SimConfig& config) {
    const std::string text = config.fault == Fault::NoFirmware ? "TARN Loader 1.00" : config.info;
    Bytes p{config.fault == Fault::WrongInfo ? std::uint8_t{'?'} : std::uint8_t{'!'}, 0x01};
    p.insert(p.end(), text.begin(), text.end());
    p.push_back(0);
    if (config.bootcore) {
        return p;
    }
    // The serial body first, the prefix byte last.
    p.insert(p.end(), config.serial.begin() + 1, config.serial.end());
    p.push_back(config.serial[0]);
    if (config.fault == Fault::PartialSerial) {
        p.resize(p.size() - 5);
    }
    return p;
}

}  // namespace

std::optional<SimReply> AnswerRequest(const SimConfig& config,
                                      std::span<const std::uint8_t> payload) {
    if (config.fault == Fault::Silent) {
        return std::nullopt;
    }
    SimReply reply;
    const bool identity = std::ranges::equal(payload, kIdentityCommand);
    if (identity && config.fault == Fault::OversizedLength) {
        reply.bytes.resize(4 + 16, 0x21);
        PutLe32(reply.bytes.data(), static_cast<std::uint32_t>(kBoxBufferSize + 1));
        return reply;
    }
    if (identity) {
        const Bytes p = config.fault == Fault::WrongIdentity
                            ? Bytes{0x21, 0x81}
                            : Bytes(kIdentityReply.begin(), kIdentityReply.end());
        reply.bytes = EncodeBoxFrame(p);
    } else if (std::ranges::equal(payload, kInfoCommand)) {
        reply.bytes = EncodeBoxFrame(InfoPayload(config));
    } else {
        return std::nullopt;
    }
    if (config.fault == Fault::Slow) {
        reply.pauseAt = 1;
        reply.pauseMs = kSlowPauseMs;
    }
    return reply;
}

std::string RequestName(std::span<const std::uint8_t> payload) {
    if (std::ranges::equal(payload, kIdentityCommand)) {
        return "identity";
    }
    if (std::ranges::equal(payload, kInfoCommand)) {
        return "info";
    }
    char text[48];
    std::snprintf(text, sizeof text, "unknown (%zu bytes, first %02X)", payload.size(),
                  payload.empty() ? 0u : payload[0]);
    return text;
}

void FrameReader::Feed(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Bytes> FrameReader::Next() {
    if (buffer_.size() < 4) {
        return std::nullopt;
    }
    const std::uint32_t length = GetLe32(buffer_.data());
    if (length > kMaxRequest) {
        buffer_.clear();
        return std::nullopt;
    }
    if (buffer_.size() < 4 + static_cast<std::size_t>(length)) {
        return std::nullopt;
    }
    Bytes payload(buffer_.begin() + 4, buffer_.begin() + 4 + length);
    buffer_.erase(buffer_.begin(), buffer_.begin() + 4 + length);
    return payload;
}

}  // namespace reduzer::boxsim
