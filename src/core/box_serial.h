// Box serial numbers: 9 bytes (a prefix byte, then the 8-byte body) and their 22-character
// text form "FF.0000:0000-0000:0000".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace reduzer {

using BoxSerial = std::array<std::uint8_t, 9>;
constexpr std::size_t kBoxSerialSize = 9;

// Trims spaces (not tabs) at both ends, accepts ':' or '-' for each group separator and
// either letter case; true only when exactly 22 characters form all 9 bytes.
bool ConvertStringSerialIntoBinarySerial(std::string_view st, BoxSerial& targs);

// Upper-case text form, always 22 characters.
std::string ConvertBinarySerialIntoStringSerial(const BoxSerial& sours);

}  // namespace reduzer
