#include "frame_parser.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "core/protocol.h"

namespace reduzer::accountd {

FrameParser::FrameParser(std::size_t capacity) : buffer_(std::max(capacity, kLargestFrame)) {}

std::span<std::uint8_t> FrameParser::FreeSpace() {
    return {buffer_.data() + size_, buffer_.size() - size_};
}

void FrameParser::Commit(std::size_t n) {
    size_ += std::min(n, buffer_.size() - size_);
}

bool FrameParser::Append(const std::uint8_t* data, std::size_t length) {
    if (length > buffer_.size() - size_) {
        return false;
    }
    std::memcpy(buffer_.data() + size_, data, length);
    size_ += length;
    return true;
}

ParseResult FrameParser::Parse(Rc4Stream* cipher) {
    const auto reveal = [&](std::size_t upTo) {
        upTo = std::min(upTo, size_);
        if (upTo > clear_) {
            if (cipher) {
                cipher->CryptWithRC4(buffer_.data() + clear_,
                                     static_cast<std::int32_t>(upTo - clear_));
            }
            clear_ = upTo;
        }
    };
    if (size_ < 4) {
        return {};
    }
    reveal(4);
    const std::uint32_t code = GetLe32(buffer_.data());
    const std::int32_t payload = RequestPayloadLength(code);
    if (payload < 0) {
        return {ParseStatus::Unknown, code, 0};
    }
    frameSize_ = 4 + static_cast<std::size_t>(payload);
    reveal(frameSize_);
    if (size_ < frameSize_) {
        return {ParseStatus::Incomplete, code, 0};
    }
    return {ParseStatus::Complete, code, frameSize_};
}

std::span<const std::uint8_t> FrameParser::Payload() const {
    return {buffer_.data() + 4, frameSize_ >= 4 ? frameSize_ - 4 : 0};
}

void FrameParser::Consume() {
    const std::size_t n = std::min(frameSize_, size_);
    std::memmove(buffer_.data(), buffer_.data() + n, size_ - n);
    size_ -= n;
    clear_ -= std::min(clear_, n);
    frameSize_ = 0;
}

}  // namespace reduzer::accountd
