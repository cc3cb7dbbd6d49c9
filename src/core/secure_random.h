// Random numbers for the protocol and for generated passwords, from OpenSSL's CSPRNG and
// without modulo bias.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reduzer {

// Fills out with bytes drawn uniformly from 0 to 254 (255 never occurs).
void RandomProtocolBytes(std::uint8_t* out, std::size_t length);

// A value drawn uniformly from 0 to n - 1; n must be at least 1.
std::uint32_t RandomBelow(std::uint32_t n);

}  // namespace reduzer
