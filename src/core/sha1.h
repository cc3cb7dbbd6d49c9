// SHA-1 (OpenSSL) and the password digest that logins and new accounts carry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace reduzer {

using Sha1Digest = std::array<std::uint8_t, 20>;

Sha1Digest Sha1(const std::uint8_t* data, std::size_t length);

// SHA-1 over exactly 128 bytes: the first min(length, 128) bytes of the 8-bit password,
// then zeros. An empty password gives the digest of 128 zero bytes.
Sha1Digest PasswordDigest(std::string_view ansiPassword);

}  // namespace reduzer
