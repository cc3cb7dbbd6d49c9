#include "core/password_gen.h"

#include "core/secure_random.h"

namespace reduzer {

std::string GeneratePassword() {
    const std::uint32_t length = 30 + RandomBelow(50 - 30 + 1);
    std::string password;
    password.reserve(length);
    for (std::uint32_t i = 0; i < length; ++i) {
        password.push_back(static_cast<char>('!' + RandomBelow('z' - '!' + 1)));
    }
    return password;
}

}  // namespace reduzer
