// Text crossing the program's edges: what the dealer types must reach the server exactly or not
// at all, and what comes from outside must show without acting on the terminal or memo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/codepage.h"
#include "core/inert_text.h"

namespace reduzer {
namespace {

// One conversion case: the UTF-8 input, what Utf8ToAnsiExact must return (nullopt when the text
// cannot convert whole), and the first sequence FirstCharacterOutsideCodePage must report (empty
// when everything converts).
struct ExactCase {
    const char* name;
    std::string utf8;
    std::optional<std::string> ansi;
    std::string firstOutside;
};

// gtest calls this overload to print a parameter, so a failing case is shown by its name rather
// than as raw bytes.
void PrintTo(const ExactCase& c, std::ostream* os) {
    *os << c.name;
}

class ExactCodePage : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactCodePage, ConvertsAllOrNothing) {
    // The expected bytes assume the default code page that the instantiation is named after, so
    // any configured code page would make them meaningless.
    if (std::getenv("REDUZER_CODEPAGE")) {
        GTEST_SKIP() << "another code page is configured";
    }
    // In every case below the two calls agree: the conversion gives nullopt exactly when a first
    // outside sequence is reported.
    EXPECT_EQ(Utf8ToAnsiExact(GetParam().utf8), GetParam().ansi);
    EXPECT_EQ(FirstCharacterOutsideCodePage(GetParam().utf8), GetParam().firstOutside);
}

// The name lambda turns each case's name into the test name, so names must stay unique and valid
// identifiers. An invalid byte or a truncated sequence is reported whole as the first outside
// text. An empty input converts to an empty string, not to nullopt.
INSTANTIATE_TEST_SUITE_P(
    Windows1252, ExactCodePage,
    ::testing::Values(ExactCase{"Ascii", "shop-07", std::string("shop-07"), ""},
                      ExactCase{"Latin", "p\xC3\xA4ss\xE2\x82\xAC", std::string("p\xE4ss\x80"), ""},
                      ExactCase{"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8", std::nullopt, "\xD0\x9F"},
                      // Two different Cyrillic passwords of one length must not both become "???".
                      ExactCase{"CyrillicAfterLatin", "ab\xD0\x96", std::nullopt, "\xD0\x96"},
                      ExactCase{"Chinese", "\xE4\xB8\xAD\xE6\x96\x87", std::nullopt,
                                "\xE4\xB8\xAD"},
                      ExactCase{"InvalidUtf8", "a\xFF", std::nullopt, "\xFF"},
                      ExactCase{"CutOffSequence", "a\xE2\x82", std::nullopt, "\xE2\x82"},
                      ExactCase{"Empty", "", std::string(), ""}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Raw text and how InertText must show it, byte for byte.
struct InertCase {
    const char* name;
    std::string in;
    std::string shown;
};

void PrintTo(const InertCase& c, std::ostream* os) {
    *os << c.name;
}

class Inert : public ::testing::TestWithParam<InertCase> {};

TEST_P(Inert, ControlCharactersShowAsEscapes) {
    EXPECT_EQ(InertText(GetParam().in), GetParam().shown);
}

// The cases show the rules. A control byte becomes a backslash, x and two uppercase hex digits. A
// control written as a two-byte UTF-8 sequence becomes one escape of its value. Valid multibyte
// text, including the no-break space, is kept. Invalid bytes and encoded surrogates are escaped
// one byte at a time.
INSTANTIATE_TEST_SUITE_P(
    Texts, Inert,
    ::testing::Values(
        InertCase{"Plain", "TARN Firmware 2.10", "TARN Firmware 2.10"},
        InertCase{"Utf8Kept", "\xD0\x9F\xC3\xA4\xE4\xB8\xAD", "\xD0\x9F\xC3\xA4\xE4\xB8\xAD"},
        InertCase{"ForgedLine", "shop\r\nConnecting to the Server...OK",
                  "shop\\x0D\\x0AConnecting to the Server...OK"},
        InertCase{"EscapeSequence", "\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
        InertCase{"TabNulDel", std::string("a\tb\0c\x7F", 6), "a\\x09b\\x00c\\x7F"},
        InertCase{"C1Controls",
                  "\xC2\x9B"
                  "31m\xC2\x85",
                  "\\x9B31m\\x85"},
        InertCase{"NoBreakSpaceKept",
                  "a\xC2\xA0"
                  "b",
                  "a\xC2\xA0"
                  "b"},
        InertCase{"InvalidBytes", "a\xFF\xC0\xAF", "a\\xFF\\xC0\\xAF"},
        InertCase{"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace reduzer
