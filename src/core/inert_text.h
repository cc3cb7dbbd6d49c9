// Text from outside (the server, the box, a file) made safe to show: a terminal or a memo must
// never take part of it for a line end, an escape sequence or any other command.
#pragma once

#include <string>
#include <string_view>

namespace reduzer {

// UTF-8 text with every control character (C0, DEL, and the C1 range U+0080..U+009F) written as
// "\xNN" (the byte, or the low byte of a C1 code point). Invalid UTF-8 bytes are written as
// "\xNN" too. Everything else stays as it came.
std::string InertText(std::string_view utf8);

// The same in place; printable ASCII text is left as it is without a copy.
void MakeInert(std::string& utf8);

}  // namespace reduzer
