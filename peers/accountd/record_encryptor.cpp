#include "record_encryptor.h"

#include <algorithm>
#include <stdexcept>

namespace reduzer::accountd {

using des3::kBlock;

RecordEncryptor::RecordEncryptor(const ConnectionKey& key, std::size_t length)
    : cbc_(des3::NewCtx()), left_(length) {
    des3::Init(cbc_.get(), des3::Cbc(), key, key.data() + 24, 1);
}

void RecordEncryptor::Update(const std::uint8_t* data, std::size_t n, Bytes& out) {
    if (n > left_) {
        throw std::logic_error("record longer than announced");
    }
    left_ -= n;
    // Fill the partial block first, then whole blocks straight from the input.
    while (n > 0 && pendingSize_ != 0) {
        pending_[pendingSize_++] = *data++;
        --n;
        if (pendingSize_ == kBlock) {
            des3::Update(cbc_.get(), pending_, kBlock);
            out.insert(out.end(), pending_, pending_ + kBlock);
            pendingSize_ = 0;
        }
    }
    const std::size_t whole = n & ~(kBlock - 1);
    if (whole != 0) {
        const std::size_t at = out.size();
        out.insert(out.end(), data, data + whole);
        des3::Update(cbc_.get(), out.data() + at, whole);
    }
    std::copy(data + whole, data + n, pending_ + pendingSize_);
    pendingSize_ += n - whole;
    if (left_ == 0 && pendingSize_ != 0) {
        // The chain holds the last ciphertext block (or the IV): one more step over a zero
        // block gives the mask of the short tail.
        std::uint8_t mask[kBlock] = {};
        des3::Update(cbc_.get(), mask, kBlock);
        des3::XorTail(pending_, pendingSize_, mask);
        out.insert(out.end(), pending_, pending_ + pendingSize_);
        pendingSize_ = 0;
    }
}

}  // namespace reduzer::accountd
