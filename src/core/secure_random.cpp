#include "core/secure_random.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace reduzer {
namespace {

void Fill(std::uint8_t* out, std::size_t length) {
    if (length != 0 && RAND_bytes(out, static_cast<int>(length)) != 1) {
        throw std::runtime_error("the random number generator failed");
    }
}

}  // namespace

void RandomProtocolBytes(std::uint8_t* out, std::size_t length) {
    // Rejecting 255 keeps the other 255 values equally likely.
    std::uint8_t batch[256];
    std::size_t done = 0;
    while (done < length) {
        const std::size_t want = length - done;
        // A little headroom so that most calls need one batch only.
        const std::size_t ask =
            want + want / 64 + 4 < sizeof batch ? want + want / 64 + 4 : sizeof batch;
        Fill(batch, ask);
        for (std::size_t i = 0; i < ask && done < length; ++i) {
            if (batch[i] != 0xFF) {
                out[done++] = batch[i];
            }
        }
    }
    OPENSSL_cleanse(batch, sizeof batch);
}

std::uint32_t RandomBelow(std::uint32_t n) {
    if (n <= 1) {
        return 0;
    }
    // Values at or above the largest multiple of n would favour the low remainders.
    const std::uint64_t range = std::uint64_t{1} << 32;
    const std::uint64_t limit = range - range % n;
    for (;;) {
        std::uint8_t b[4];
        Fill(b, sizeof b);
        const std::uint32_t v =
            static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
            (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        if (v < limit) {
            return v % n;
        }
    }
}

}  // namespace reduzer
