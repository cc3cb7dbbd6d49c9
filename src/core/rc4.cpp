#include "core/rc4.h"

#include <utility>

namespace reduzer {

void TRc4Stream::PrepareRC4State(const std::uint8_t* key, std::int32_t keyLength) {
    for (int i = 0; i < 256; ++i) {
        RC4State[i] = static_cast<std::uint8_t>(i);
    }
    aReg = 0;
    bReg = 0;
    if (keyLength <= 0 || key == nullptr) {
        return;
    }
    std::uint8_t j = 0;
    std::int32_t k = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<std::uint8_t>(j + key[k] + RC4State[i]);
        std::swap(RC4State[i], RC4State[j]);
        if (++k == keyLength) {
            k = 0;
        }
    }
}

void TRc4Stream::CryptWithRC4(std::uint8_t* buffer, std::int32_t count) {
    if (count <= 0) {
        return;
    }
    // Locals keep the indices in registers across the loop.
    std::uint8_t a = aReg;
    std::uint8_t b = bReg;
    std::uint8_t* s = RC4State.data();
    for (std::int32_t n = 0; n < count; ++n) {
        a = static_cast<std::uint8_t>(a + 1);
        const std::uint8_t sa = s[a];
        b = static_cast<std::uint8_t>(b + sa);
        const std::uint8_t sb = s[b];
        s[a] = sb;
        s[b] = sa;
        buffer[n] ^= s[static_cast<std::uint8_t>(sa + sb)];
    }
    aReg = a;
    bReg = b;
}

}  // namespace reduzer
