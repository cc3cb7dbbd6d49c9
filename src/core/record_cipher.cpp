#include "core/record_cipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace reduzer {
namespace {

constexpr std::size_t kBlock = 8;
// EVP takes int lengths; larger records go through in whole-block slices of the same chain.
constexpr std::size_t kSlice = std::size_t{1} << 30;

// Fetched once: an implicit fetch on every record would cost a provider lookup each time.
const EVP_CIPHER* Des3Cbc() {
    static const EVP_CIPHER* cipher = [] {
        const EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "DES-EDE3-CBC", nullptr);
        return c ? c : EVP_des_ede3_cbc();
    }();
    return cipher;
}

const EVP_CIPHER* Des3Ecb() {
    static const EVP_CIPHER* cipher = [] {
        const EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "DES-EDE3-ECB", nullptr);
        return c ? c : EVP_des_ede3_ecb();
    }();
    return cipher;
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

[[noreturn]] void Fail() {
    throw std::runtime_error("Triple-DES record cipher failed");
}

void Init(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const ConnectionKey& key,
          const std::uint8_t* iv, int encrypt) {
    if (EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv, encrypt) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
        Fail();
    }
}

void Update(EVP_CIPHER_CTX* ctx, std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const std::size_t n = std::min(length, kSlice);
        int out = 0;
        if (EVP_CipherUpdate(ctx, data, &out, data, static_cast<int>(n)) != 1 ||
            static_cast<std::size_t>(out) != n) {
            Fail();
        }
        data += n;
        length -= n;
    }
}

void XorTail(std::uint8_t* tail, std::size_t r, const std::uint8_t* x) {
    for (std::size_t i = 0; i < r; ++i) {
        tail[i] ^= x[i];
    }
}

}  // namespace

void RecordEncrypt(const ConnectionKey& key, std::uint8_t* data, std::size_t length) {
    const std::size_t full = length & ~(kBlock - 1);
    const std::size_t r = length - full;
    if (length == 0) {
        return;
    }
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        Fail();
    }
    Init(ctx.get(), Des3Cbc(), key, key.data() + 24, 1);
    Update(ctx.get(), data, full);
    if (r != 0) {
        // The chain now holds the last ciphertext block (or the IV): one more CBC step over a
        // zero block yields E(C).
        std::uint8_t x[kBlock] = {};
        Update(ctx.get(), x, kBlock);
        XorTail(data + full, r, x);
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
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        Fail();
    }
    if (full != 0) {
        Init(ctx.get(), Des3Cbc(), key, key.data() + 24, 0);
        Update(ctx.get(), data, full);
    }
    if (r != 0) {
        Init(ctx.get(), Des3Ecb(), key, nullptr, 1);
        Update(ctx.get(), x, kBlock);
        XorTail(data + full, r, x);
    }
}

}  // namespace reduzer
