#include "core/sha1.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace reduzer {

Sha1Digest Sha1(const std::uint8_t* data, std::size_t length) {
    Sha1Digest digest{};
    unsigned int size = 0;
    static const std::uint8_t kNothing = 0;
    if (EVP_Digest(length ? data : &kNothing, length, digest.data(), &size, EVP_sha1(), nullptr) !=
            1 ||
        size != digest.size()) {
        throw std::runtime_error("SHA-1 failed");
    }
    return digest;
}

Sha1Digest PasswordDigest(std::string_view ansiPassword) {
    std::uint8_t field[128] = {};
    std::copy_n(ansiPassword.data(), std::min<std::size_t>(ansiPassword.size(), sizeof field),
                field);
    return Sha1(field, sizeof field);
}

}  // namespace reduzer
