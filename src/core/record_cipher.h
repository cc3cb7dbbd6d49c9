// The Triple-DES record cipher under a connection key: three independent DES keys
// (bytes 0-7, 8-15, 16-23), CBC with the IV in bytes 24-31, a fresh chain for every record.
// A final partial block of r < 8 bytes is XORed with E(last full ciphertext block), or E(IV)
// for records shorter than 8 bytes; the same rule serves both directions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace reduzer {

using ConnectionKey = std::array<std::uint8_t, 32>;

void RecordEncrypt(const ConnectionKey& key, std::uint8_t* data, std::size_t length);
void RecordDecrypt(const ConnectionKey& key, std::uint8_t* data, std::size_t length);

}  // namespace reduzer
