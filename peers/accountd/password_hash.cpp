#include "password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace reduzer::accountd {
namespace {

constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;

Bytes Derive(const Sha1Digest& digest, const Bytes& salt, std::uint32_t iterations) {
    Bytes out(kHashSize);
    if (iterations == 0 || iterations > 0x7FFFFFFF ||
        PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(digest.data()),
                          static_cast<int>(digest.size()), salt.data(),
                          static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                          static_cast<int>(out.size()), out.data()) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return out;
}

}  // namespace

PasswordHash HashPasswordDigest(const Sha1Digest& digest, std::uint32_t iterations) {
    PasswordHash result;
    result.salt.resize(kSaltSize);
    if (RAND_bytes(result.salt.data(), static_cast<int>(result.salt.size())) != 1) {
        throw std::runtime_error("no random bytes for a salt");
    }
    result.iterations = iterations;
    result.hash = Derive(digest, result.salt, iterations);
    return result;
}

bool VerifyPasswordDigest(const Sha1Digest& digest, const PasswordHash& stored) {
    if (stored.hash.size() != kHashSize || stored.iterations == 0) {
        return false;
    }
    const Bytes computed = Derive(digest, stored.salt, stored.iterations);
    return CRYPTO_memcmp(computed.data(), stored.hash.data(), kHashSize) == 0;
}

void BurnVerificationTime(const Sha1Digest& digest, std::uint32_t iterations) {
    static const Bytes salt(kSaltSize, 0x5A);
    (void)Derive(digest, salt, iterations == 0 ? kDefaultHashIterations : iterations);
}

}  // namespace reduzer::accountd
