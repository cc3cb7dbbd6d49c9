#include "core/des3_evp.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace reduzer::des3 {
namespace {

// EVP takes int lengths; larger records go through in whole-block slices of the same chain.
constexpr std::size_t kSlice = std::size_t{1} << 30;

[[noreturn]] void Fail() {
    throw std::runtime_error("Triple-DES record cipher failed");
}

}  // namespace

// Fetched once: an implicit fetch on every record would cost a provider lookup each time.
const EVP_CIPHER* Cbc() {
    static const EVP_CIPHER* cipher = [] {
        const EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "DES-EDE3-CBC", nullptr);
        return c ? c : EVP_des_ede3_cbc();
    }();
    return cipher;
}

const EVP_CIPHER* Ecb() {
    static const EVP_CIPHER* cipher = [] {
        const EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "DES-EDE3-ECB", nullptr);
        return c ? c : EVP_des_ede3_ecb();
    }();
    return cipher;
}

void CtxFree::operator()(EVP_CIPHER_CTX* ctx) const {
    EVP_CIPHER_CTX_free(ctx);
}

CtxPtr NewCtx() {
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        Fail();
    }
    return ctx;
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

void EncryptBlock(const ConnectionKey& key, std::uint8_t* block) {
    CtxPtr ctx = NewCtx();
    Init(ctx.get(), Ecb(), key, nullptr, 1);
    Update(ctx.get(), block, kBlock);
}

void XorTail(std::uint8_t* tail, std::size_t r, const std::uint8_t* x) {
    for (std::size_t i = 0; i < r; ++i) {
        tail[i] ^= x[i];
    }
}

}  // namespace reduzer::des3
