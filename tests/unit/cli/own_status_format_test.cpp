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

TEST(OwnStatusFormat, FormatNames) {
    EXPECT_EQ(ParseOwnStatusFormat("csv"), OwnStatusFormat::Csv);
    EXPECT_EQ(ParseOwnStatusFormat("json"), OwnStatusFormat::Json);
    EXPECT_EQ(ParseOwnStatusFormat("table"), OwnStatusFormat::Table);
    EXPECT_FALSE(ParseOwnStatusFormat("JSON"));
}

}  // namespace
}  // namespace reduzer::test
