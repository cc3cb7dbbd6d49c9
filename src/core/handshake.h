// The wire pieces of connection establishment and login, shared by client and server.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/protocol.h"
#include "core/record_cipher.h"
#include "core/rsa_block.h"
#include "core/sha1.h"

namespace reduzer {

using Block128 = std::array<std::uint8_t, 128>;

// 128 random bytes from 0 to 254 with byte 63 zero, so the first 64 bytes read as a number
// below any 512-bit modulus.
Block128 MakeChallenge();

// The server's proof: answer bytes 0..63 transformed with the public key give back challenge
// bytes 0..63. Bytes 64..127 take no part.
bool ChallengeAnswerMatches(const RsaPublicKey& serverAuth, const Block128& challenge,
                            const Block128& answer);

// The RC4 key: bytes 16..47 of the challenge's first 64 bytes transformed with the public key.
std::array<std::uint8_t, 32> StreamKeyFromChallenge(const RsaPublicKey& serverAuth,
                                                    const Block128& challenge);

// The check frame payload: 13 bytes of 0xFC, then 256 bytes of 0xFE.
std::array<std::uint8_t, kCheckPayloadSize> CheckFramePayload();

// A fresh connection key and its 128-byte block before the RSA transform: key bytes
// (random bytes XOR the modulus's 32 least significant bytes), 64 zero bytes, 31 x 0xFF, 0.
struct ConnectionKeyBlock {
    ConnectionKey key;
    Block128 block;
};
ConnectionKeyBlock MakeConnectionKeyBlock(const RsaPublicKey& keyTransport);

// Server side: the key from a block recovered with the private key; nullopt when the fixed
// bytes (32..95 zero, 96..126 0xFF, 127 zero) are not as they must be.
std::optional<ConnectionKey> ConnectionKeyFromBlock(const Block128& recovered);

// Login block before encryption: login's first min(len, 107) bytes at 0 (byte 107 always 0),
// PasswordDigest at 108.
Block128 MakeLoginBlock(std::string_view ansiLogin, std::string_view ansiPassword);

struct LoginRequest {
    std::string login;  // 8-bit bytes up to the first zero, at most 107
    Sha1Digest digest;
};
LoginRequest ParseLoginBlock(const Block128& decrypted);

}  // namespace reduzer
