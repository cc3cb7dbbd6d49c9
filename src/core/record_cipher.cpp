#include "core/record_cipher.h"

#include <cstring>

#include "core/des3_evp.h"

namespace reduzer {

using des3::kBlock;

void RecordEncrypt(const ConnectionKey& key, std::uint8_t* data, std::size_t length) {
    const std::size_t full = length & ~(kBlock - 1);
    const std::size_t r = length - full;
    if (length == 0) {
        return;
    }
    des3::CtxPtr ctx = des3::NewCtx();
    des3::Init(ctx.get(), des3::Cbc(), key, key.data() + 24, 1);
    des3::Update(ctx.get(), data, full);
    if (r != 0) {
        // The chain now holds the last ciphertext block (or the IV): one more CBC step over a
        // zero block yields E(C).
        std::uint8_t x[kBlock] = {};
        des3::Update(ctx.get(), x, kBlock);
        des3::XorTail(data + full, r, x);
    }
}

void RecordDecrypt(const ConnectionKey& key, std::uint8_t* data, std::size_t length) {
    const std::size_t full = length & ~(kBlock - 1);
    const std::size_t r = length - full;
    if (length == 0) {
        return;
    }
    // The tail mask depends on the last full ciphertext block, which decryption overwrites.
    std::uint8_t x[kBlock];
    std::memcpy(x, full ? data + full - kBlock : key.data() + 24, kBlock);
    if (full != 0) {
        des3::CtxPtr ctx = des3::NewCtx();
        des3::Init(ctx.get(), des3::Cbc(), key, key.data() + 24, 0);
        des3::Update(ctx.get(), data, full);
    }
    if (r != 0) {
        des3::EncryptBlock(key, x);
        des3::XorTail(data + full, r, x);
    }
}

}  // namespace reduzer
