// The own account database as text: aligned table, CSV and JSON, credits unsigned.
#include <gtest/gtest.h>

#include "cli/own_status_format.h"

namespace reduzer::test {
namespace {

std::vector<TOwnDataBaseItemsValues> Rows() {
    return {
        {1, "alice", 10, 3, 7, "SELL"},
        {2, "bob, \"the builder\"", 5, 7, -2, "FULL"},
        {10, "j\xc3\xb6rg", 0, 0, 0, ""},
    };
}

TEST(OwnStatusFormat, TableAlignsColumns) {
    EXPECT_EQ(
        FormatOwnStatus(Rows(), OwnStatusFormat::Table),
        "Position  User Name           Credits Total  Credits Used  Credits Left  Permisions\n"
        "       1  alice                          10             3             7  SELL\n"
        "       2  bob, \"the builder\"              5             7    4294967294  FULL\n"
        "      10  j\xc3\xb6rg                            0             0             0\n");
}

TEST(OwnStatusFormat, CsvQuotesWhatNeedsIt) {
    EXPECT_EQ(FormatOwnStatus(Rows(), OwnStatusFormat::Csv),
              "Position,User Name,Credits Total,Credits Used,Credits Left,Permisions\n"
              "1,alice,10,3,7,SELL\n"
              "2,\"bob, \"\"the builder\"\"\",5,7,4294967294,FULL\n"
              "10,j\xc3\xb6rg,0,0,0,\n");
}

TEST(OwnStatusFormat, JsonEscapesAndKeepsNumbersUnsigned) {
    std::vector<TOwnDataBaseItemsValues> rows = {{1, "a\"b\\c\n\x01", -1, 0, -1, "NONE"}};
    EXPECT_EQ(FormatOwnStatus(rows, OwnStatusFormat::Json),
              "[\n  {\"position\": 1, \"userName\": \"a\\\"b\\\\c\\n\\u0001\", \"creditsTotal\": "
              "4294967295, \"creditsUsed\": 0, \"creditsLeft\": 4294967295, \"permissions\": "
              "\"NONE\"}\n]\n");
    EXPECT_EQ(FormatOwnStatus({}, OwnStatusFormat::Json), "[]\n");
}

// A login from the server is data, never a terminal command: control characters (C0, DEL, C1)
// are written as escapes in every format.
TEST(OwnStatusFormat, ControlCharactersInLoginsAreEscaped) {
    const std::vector<TOwnDataBaseItemsValues> rows = {{1,
                                                        "x\x1B[2J\x7F\xC2\x9B"
                                                        "1m\rok",
                                                        1, 0, 1, "SELL"}};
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
    EXPECT_FALSE(ParseOwnStatusFormat("JSON"));
}

}  // namespace
}  // namespace reduzer::test
