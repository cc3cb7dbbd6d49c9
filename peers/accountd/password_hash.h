// Stored form of a dealer's password. The client sends only the SHA-1 digest of the password,
// and that digest alone logs a dealer in, so it is kept as a salted PBKDF2-HMAC-SHA256 of it.
#pragma once

#include <array>
#include <cstdint>

#include "core/bytes.h"
#include "core/sha1.h"

namespace reduzer::accountd {

constexpr std::uint32_t kDefaultHashIterations = 10'000;

struct PasswordHash {
    Bytes salt;                    // 16 random bytes
    std::uint32_t iterations = 0;  // the cost
    Bytes hash;                    // 32 bytes
};

PasswordHash HashPasswordDigest(const Sha1Digest& digest, std::uint32_t iterations);

// Constant-time comparison of the recomputed hash.
bool VerifyPasswordDigest(const Sha1Digest& digest, const PasswordHash& stored);

// Burns the same time as a verification against a stored hash of this cost, so that an unknown
// login cannot be told from a wrong password by the time the answer takes.
void BurnVerificationTime(const Sha1Digest& digest, std::uint32_t iterations);

}  // namespace reduzer::accountd
