// Byte strings for known-answer tests: bytes written in hex, and the bytes of a text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace reduzer::test {

// "a9993e36 4706816a": hex digits in pairs; spaces and other separators are skipped.
std::vector<std::uint8_t> Hex(std::string_view text);

// The characters of text as bytes, without a terminator.
std::vector<std::uint8_t> TextBytes(std::string_view text);

}  // namespace reduzer::test
