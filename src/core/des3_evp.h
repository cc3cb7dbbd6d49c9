// The OpenSSL pieces of the Triple-DES record cipher, shared by the whole-record functions and
// the decryptor that works while a record arrives.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/record_cipher.h"

namespace reduzer::des3 {

constexpr std::size_t kBlock = 8;

const EVP_CIPHER* Cbc();
const EVP_CIPHER* Ecb();

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const;
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

CtxPtr NewCtx();  // throws std::runtime_error when OpenSSL has no memory
// Keys ctx for cipher with the connection key's 24 key bytes, padding off.
void Init(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const ConnectionKey& key,
          const std::uint8_t* iv, int encrypt);
// Runs length bytes (whole blocks) through ctx in place.
void Update(EVP_CIPHER_CTX* ctx, std::uint8_t* data, std::size_t length);
// E(block) with the connection key, one ECB block.
void EncryptBlock(const ConnectionKey& key, std::uint8_t* block);
void XorTail(std::uint8_t* tail, std::size_t r, const std::uint8_t* x);

}  // namespace reduzer::des3
