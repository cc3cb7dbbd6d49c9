// The 8-bit code page of the text files and of logins and passwords on the wire
// (Windows-1252 unless REDUZER_CODEPAGE names another iconv code page). UTF-8 inside.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace reduzer {

// Characters the code page lacks become '?'; invalid UTF-8 bytes too.
std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);

// Whether AnsiToUtf8(ansi) is ansi itself: ASCII text in a code page that writes ASCII as ASCII.
bool AnsiIsAlreadyUtf8(std::string_view ansi);

// The text in the code page exactly, or nullopt when it holds a character the code page lacks
// (or is not valid UTF-8): for what must reach the server as typed.
std::optional<std::string> Utf8ToAnsiExact(std::string_view utf8);

// The first character of utf8 that the code page lacks (as UTF-8 text), or empty.
std::string FirstCharacterOutsideCodePage(std::string_view utf8);

// The code page in use ("WINDOWS-1252" by default).
const std::string& AnsiCodePage();

}  // namespace reduzer
