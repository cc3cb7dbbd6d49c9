#include "record_encryptor.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace reduzer::accountd {
namespace {

constexpr std::size_t kBlock = 8;

[[noreturn]] void Fail() {
    throw std::runtime_error("Triple-DES record cipher failed");
}

}  // namespace

struct RecordEncryptor::Ctx {
    Ctx() : ctx(EVP_CIPHER_CTX_new()) {
        if (!ctx) {
            Fail();
        }
    }
    ~Ctx() { EVP_CIPHER_CTX_free(ctx); }
    // One CBC step per whole block, the chain carried over between calls.
    void Blocks(std::uint8_t* data, std::size_t n) {
        int out = 0;
        if (n != 0 && (EVP_EncryptUpdate(ctx, data, &out, data, static_cast<int>(n)) != 1 ||
                       static_cast<std::size_t>(out) != n)) {
            Fail();
        }
    }
    EVP_CIPHER_CTX* ctx;
};

RecordEncryptor::RecordEncryptor(const ConnectionKey& key, std::size_t length)
    : ctx_(std::make_unique<Ctx>()), left_(length) {
    if (EVP_EncryptInit_ex(ctx_->ctx, EVP_des_ede3_cbc(), nullptr, key.data(), key.data() + 24) !=
            1 ||
        EVP_CIPHER_CTX_set_padding(ctx_->ctx, 0) != 1) {
        Fail();
    }
}

RecordEncryptor::~RecordEncryptor() = default;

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
            ctx_->Blocks(pending_, kBlock);
            out.insert(out.end(), pending_, pending_ + kBlock);
            pendingSize_ = 0;
        }
    }
    const std::size_t whole = n & ~(kBlock - 1);
    if (whole != 0) {
        const std::size_t at = out.size();
        out.insert(out.end(), data, data + whole);
        ctx_->Blocks(out.data() + at, whole);
    }
    std::copy(data + whole, data + n, pending_ + pendingSize_);
    pendingSize_ += n - whole;
    if (left_ == 0 && pendingSize_ != 0) {
        // The chain holds the last ciphertext block (or the IV): one more step over a zero
        // block gives the mask of the short tail.
        std::uint8_t mask[kBlock] = {};
        ctx_->Blocks(mask, kBlock);
        for (std::size_t i = 0; i < pendingSize_; ++i) {
            out.push_back(pending_[i] ^ mask[i]);
        }
        pendingSize_ = 0;
    }
}

}  // namespace reduzer::accountd
