// The RC4 stream layer of an account-server connection. One state serves both directions:
// bytes are enciphered in the order the connection handles them (a whole frame when it is
// posted, incoming bytes as they arrive), so both ends stay in step.
#pragma once

#include <array>
#include <cstdint>

namespace reduzer {

class Rc4Stream {
  public:
    // Key scheduling; resets i and j. A keyLength of 0 or less leaves the identity permutation.
    void PrepareRC4State(const std::uint8_t* key, std::int32_t keyLength);
    // Enciphers (or deciphers) count bytes in place; count <= 0 does nothing.
    void CryptWithRC4(std::uint8_t* buffer, std::int32_t count);

  private:
    std::uint8_t aReg = 0;
    std::uint8_t bReg = 0;
    std::array<std::uint8_t, 256> RC4State{};
};

}  // namespace reduzer
