#include "core/rc4.h"

#include <utility>

namespace reduzer {

void Rc4Stream::PrepareRC4State(const std::uint8_t* key, std::int32_t keyLength) {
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

void Rc4Stream::CryptWithRC4(std::uint8_t* buffer, std::int32_t count) {
    if (count <= 0) {
        return;
    }
    // The state is worked on as whole words in a local copy: stores into buffer then cannot
    // alias it, and byte-wide reads and writes of the table would stall on partial registers.
    std::uint32_t s[256];
    for (int i = 0; i < 256; ++i) {
        s[i] = RC4State[i];
    }
    std::uint32_t a = aReg;
    std::uint32_t b = bReg;
    for (std::int32_t n = 0; n < count; ++n) {
        a = (a + 1) & 0xFF;
        const std::uint32_t sa = s[a];
        b = (b + sa) & 0xFF;
        const std::uint32_t sb = s[b];
        s[a] = sb;
        s[b] = sa;
        buffer[n] ^= static_cast<std::uint8_t>(s[(sa + sb) & 0xFF]);
    }
    for (int i = 0; i < 256; ++i) {
        RC4State[i] = static_cast<std::uint8_t>(s[i]);
    }
    aReg = static_cast<std::uint8_t>(a);
    bReg = static_cast<std::uint8_t>(b);
}

}  // namespace reduzer
