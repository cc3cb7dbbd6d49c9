// The credits fields: a signed 32-bit integer in decimal, or hexadecimal after "$", "x", "X",
// "0x" or "0X" (the 32-bit pattern, negated after a "-"). Leading spaces are skipped; nothing
// may follow.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace reduzer {

std::optional<std::int32_t> ParseCredits(std::string_view text);

}  // namespace reduzer
