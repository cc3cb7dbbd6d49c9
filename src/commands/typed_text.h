// What the dealer types for the server (logins, passwords) travels as the code page's bytes.
// Text that the code page cannot hold, or that is longer in it than the field allows, is
// refused before anything is sent: turned into '?' or cut, it would be another login or
// password than the one the dealer keeps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "commands/command_context.h"

namespace reduzer {

constexpr std::size_t kLoginMaxBytes = 63;
constexpr std::size_t kPasswordMaxBytes = 128;

// Empty when utf8 can be sent as typed; otherwise the reason, naming the field.
std::string TypedTextProblem(std::string_view utf8, const std::string& fieldName,
                             std::size_t maxBytes);

// The same for the dealer's own login and password.
std::string CredentialsProblem(const DealerCredentials& credentials);

}  // namespace reduzer
