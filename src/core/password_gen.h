// Generated account passwords: 30 to 50 characters, each from '!' to 'z', from the CSPRNG.
#pragma once

#include <string>

namespace reduzer {

std::string GeneratePassword();

}  // namespace reduzer
