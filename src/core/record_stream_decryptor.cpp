#include "core/record_stream_decryptor.h"

#include <algorithm>
#include <cstring>

namespace reduzer {

using des3::kBlock;

RecordStreamDecryptor::RecordStreamDecryptor(const ConnectionKey& key, std::size_t length)
    : key_(key), length_(length) {
    std::memcpy(lastCipher_, key_.data() + 24, kBlock);
    if (length_ >= kBlock) {
        cbc_ = des3::NewCtx();
        des3::Init(cbc_.get(), des3::Cbc(), key_, key_.data() + 24, 0);
    }
}

void RecordStreamDecryptor::Advance(std::uint8_t* record, std::size_t arrived) {
    arrived = std::min(arrived, length_);
    const std::size_t full = arrived & ~(kBlock - 1);
    if (full > done_) {
        std::memcpy(lastCipher_, record + full - kBlock, kBlock);
        des3::Update(cbc_.get(), record + done_, full - done_);
        done_ = full;
    }
    if (arrived == length_ && done_ < length_) {
        std::uint8_t mask[kBlock];
        std::memcpy(mask, lastCipher_, kBlock);
        des3::EncryptBlock(key_, mask);
        des3::XorTail(record + done_, length_ - done_, mask);
        done_ = length_;
    }
}

}  // namespace reduzer
