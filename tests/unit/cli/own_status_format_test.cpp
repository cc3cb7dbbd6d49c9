// The own account database as text: aligned table, CSV and JSON, credits unsigned.
#include <gtest/gtest.h>

#include "cli/own_status_format.h"

namespace reduzer::test {
namespace {

// Records decoded from a block the fixture keeps, since their logins point into it.
struct Decoded {
    Bytes block;
    std::vector<OwnAccountRecord> rows;
};

// Builds three records with Add taking permission, credits total, credits used and login, in that
// order, as OneRecord below shows. Bob's 7 used against 5 total leaves -2 credits, which prints
// unsigned as 2^32 - 2 = 4294967294. Permission 1 shows as SELL and 3 as FULL.
Decoded Rows() {
    OwnInfoBlockWriter writer;
    writer.Add(1, 10, 3, "alice");
    writer.Add(3, 5, 7, "bob, \"the builder\"");
    writer.Add(7, 0, 0, "j\xc3\xb6rg");  // a code without a text
    // Decoding into d.block, the block the returned struct carries, ties the rows to the bytes
    // that stay with them.
    Decoded d{writer.Finish(), {}};
    DecodeOwnAccountRecords(d.block, d.rows);
    // Decoding numbers rows 1, 2, 3 in block order. A two-digit position checks that the Position
    // column is right-aligned ("      10") and not cut.
    d.rows[2].Position = 10;  // wider than its neighbours
    return d;
}

TEST(OwnStatusFormat, TableAlignsColumns) {
    const Decoded d = Rows();
    // Numbers are right-aligned under their headers and the name column is padded to the longest
    // name. A row whose permission text is empty ends right after Credits Left, with no trailing
    // separator.
    EXPECT_EQ(
        FormatOwnStatus(d.rows, OwnStatusFormat::Table),
        "Position  User Name           Credits Total  Credits Used  Credits Left  Permisions\n"
        "       1  alice                          10             3             7  SELL\n"
        "       2  bob, \"the builder\"              5             7    4294967294  FULL\n"
        "      10  j\xc3\xb6rg                            0             0             0\n");
}

TEST(OwnStatusFormat, CsvQuotesWhatNeedsIt) {
    const Decoded d = Rows();
    // A field that holds a comma or a quote is wrapped in quotes with its inner quotes doubled. An
    // empty permission text still leaves its trailing comma, so every row keeps six fields.
    EXPECT_EQ(FormatOwnStatus(d.rows, OwnStatusFormat::Csv),
              "Position,User Name,Credits Total,Credits Used,Credits Left,Permisions\n"
              "1,alice,10,3,7,SELL\n"
              "2,\"bob, \"\"the builder\"\"\",5,7,4294967294,FULL\n"
              "10,j\xc3\xb6rg,0,0,0,\n");
}

Decoded OneRecord(std::int32_t permission, std::int32_t creditsTotal, const std::string& login) {
    OwnInfoBlockWriter writer;
    writer.Add(permission, creditsTotal, 0, login);
    Decoded d{writer.Finish(), {}};
    DecodeOwnAccountRecords(d.block, d.rows);
    return d;
}

TEST(OwnStatusFormat, JsonEscapesAndKeepsNumbersUnsigned) {
    // A total of -1 with 0 used prints 4294967295 both as total and as left. The login covers the
    // quote, backslash, newline and raw control byte escapes, and permission 0 gives "NONE".
    const Decoded d = OneRecord(0, -1, "a\"b\\c\n\x01");
    const auto& rows = d.rows;
    EXPECT_EQ(FormatOwnStatus(rows, OwnStatusFormat::Json),
              "[\n  {\"position\": 1, \"userName\": \"a\\\"b\\\\c\\n\\u0001\", \"creditsTotal\": "
              "4294967295, \"creditsUsed\": 0, \"creditsLeft\": 4294967295, \"permissions\": "
              "\"NONE\"}\n]\n");
    // An empty list is written as "[]" on one line, not as an opened and closed array.
    EXPECT_EQ(FormatOwnStatus({}, OwnStatusFormat::Json), "[]\n");
}

// A login from the server is data, never a terminal command: control characters (C0, DEL, C1)
// are written as escapes in every format.
TEST(OwnStatusFormat, ControlCharactersInLoginsAreEscaped) {
    const Decoded d = OneRecord(1, 1,
                                "x\x1B[2J\x7F\xC2\x9B"
                                "1m\rok");
    const auto& rows = d.rows;
    EXPECT_EQ(FormatOwnStatus(rows, OwnStatusFormat::Table),
              "Position  User Name                 Credits Total  Credits Used  Credits Left  "
              "Permisions\n"
              "       1  x\\x1B[2J\\x7F\\x9B1m\\x0Dok              1             0             1  "
              "SELL\n");
    EXPECT_EQ(FormatOwnStatus(rows, OwnStatusFormat::Csv),
              "Position,User Name,Credits Total,Credits Used,Credits Left,Permisions\n"
              "1,x\\x1B[2J\\x7F\\x9B1m\\x0Dok,1,0,1,SELL\n");
    EXPECT_NE(FormatOwnStatus(rows, OwnStatusFormat::Json)
                  .find("\"userName\": \"x\\u001b[2J\\u007f\\u009b1m\\rok\""),
              std::string::npos);
}

TEST(OwnStatusFormat, FormatNames) {
    EXPECT_EQ(ParseOwnStatusFormat("csv"), OwnStatusFormat::Csv);
    EXPECT_EQ(ParseOwnStatusFormat("json"), OwnStatusFormat::Json);
    EXPECT_EQ(ParseOwnStatusFormat("table"), OwnStatusFormat::Table);
    // Names are matched case-sensitively, and an unknown name gives an empty result rather than a
    // default format.
    EXPECT_FALSE(ParseOwnStatusFormat("JSON"));
}

}  // namespace
}  // namespace reduzer::test
