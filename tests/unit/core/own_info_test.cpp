// Decoding the own-information block, including every malformed shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/own_info.h"

namespace reduzer {
namespace {

// Builds blocks byte by byte, independent of OwnInfoBlockWriter.
class Block {
  public:
    // The count goes first, as a little-endian 32-bit value, even when it is negative or does not
    // match the records that follow.
    explicit Block(std::int32_t count) { i32(count); }
    Block& i32(std::int32_t v) {
        std::uint8_t b[4];
        // The cast to unsigned keeps the bit pattern, so negative values land in two's complement.
        PutLe32(b, static_cast<std::uint32_t>(v));
        bytes_.insert(bytes_.end(), b, b + 4);
        return *this;
    }
    // Appends bytes verbatim, so tests can build headers and names that break the format.
    Block& raw(std::vector<std::uint8_t> b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    // A record whose name is the given UTF-16 code units (low byte first).
    Block& record(std::int32_t code, std::int32_t total, std::int32_t used,
                  std::vector<std::uint16_t> units) {
        // The header is four 32-bit fields (16 bytes), and the length counts bytes, not units: a
        // three-unit name declares 6.
        i32(code).i32(total).i32(used).i32(static_cast<std::int32_t>(units.size() * 2));
        for (auto u : units) {
            bytes_.push_back(static_cast<std::uint8_t>(u));
            bytes_.push_back(static_cast<std::uint8_t>(u >> 8));
        }
        return *this;
    }
    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
};

// Each char becomes one code unit, so this gives the intended name only for ASCII text, which is
// how it is used here.
std::vector<std::uint16_t> Ascii(const std::string& s) {
    return {s.begin(), s.end()};
}

// CreditsLeft is total minus used: 100-40 gives 60, and 5-7 gives -2. In 32 bits, INT_MIN minus 1
// wraps to INT_MAX. Position numbers the records from 1 in block order. Across these tests, code 1
// maps to SELL, 2 to VALIDATE, 3 to FULL and 0 to NONE.
TEST(OwnInfo, WellFormedBlock) {
    const Block b = Block(3)
                        .record(1, 100, 40, Ascii("abc"))
                        .record(3, 5, 7, {})
                        .record(2, std::numeric_limits<std::int32_t>::min(), 1, Ascii("z"));
    std::vector<TOwnDataBaseItemsValues> items;
    const auto report = DecodeOwnInformation(b.bytes(), items);
    EXPECT_EQ(report.declaredCount, 3);
    EXPECT_EQ(report.decodedCount, 3u);
    EXPECT_FALSE(report.malformed);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].Position, 1u);
    EXPECT_EQ(items[0].UserName, "abc");
    EXPECT_EQ(items[0].CreditsTotal, 100);
    EXPECT_EQ(items[0].CreditsUsed, 40);
    EXPECT_EQ(items[0].CreditsLeft, 60);
    EXPECT_EQ(items[0].Permisions, "SELL");
    EXPECT_EQ(items[1].Position, 2u);
    EXPECT_EQ(items[1].UserName, "");
    EXPECT_EQ(items[1].CreditsLeft, -2);
    EXPECT_EQ(items[1].Permisions, "FULL");
    EXPECT_EQ(items[2].CreditsLeft, std::numeric_limits<std::int32_t>::max());  // wraps
    EXPECT_EQ(items[2].Permisions, "VALIDATE");
}

TEST(OwnInfo, OddNameLengthSkipsTheLastByte) {
    Block b(2);
    // The name length is 7, which is odd: three whole units make "abc", and the lone trailing byte
    // is not decoded but still consumed.
    b.i32(0).i32(1).i32(2).i32(7).raw({'a', 0, 'b', 0, 'c', 0, 'X'});
    b.record(0, 9, 9, Ascii("next"));
    std::vector<TOwnDataBaseItemsValues> items;
    const auto report = DecodeOwnInformation(b.bytes(), items);
    EXPECT_FALSE(report.malformed);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].UserName, "abc");
    EXPECT_EQ(items[0].Permisions, "NONE");
    // The next header starts after all 7 declared bytes, so the odd byte is skipped rather than
    // read as part of the next record.
    EXPECT_EQ(items[1].UserName, "next");  // starts 7 bytes after the first name
    EXPECT_EQ(items[1].CreditsTotal, 9);
}

// The expected report for one block: the count as read, the records read in full before any fault,
// and whether the block was malformed.
struct MalformedCase {
    const char* name;
    Bytes block;
    std::int32_t declared;
    std::size_t decoded;
    bool malformed;
};

TEST(OwnInfo, Shapes) {
    const Block one = Block(1).record(1, 1, 1, Ascii("a"));
    const Block twoOfThree = Block(3).record(1, 1, 1, Ascii("a")).record(2, 2, 2, Ascii("b"));
    // The second record declares a name length of -2.
    const Block negativeName = Block(2).record(1, 1, 1, Ascii("a")).i32(1).i32(1).i32(1).i32(-2);
    // The second record declares 5 name bytes but only 4 follow.
    const Block overlongName =
        Block(2).record(1, 1, 1, Ascii("a")).i32(1).i32(1).i32(1).i32(5).raw({'x', 0, 'y', 0});
    // The second header stops after 10 of its 16 bytes.
    const Block shortHeader = Block(2).record(1, 1, 1, Ascii("a")).i32(1).i32(1).raw({0, 0});
    Bytes trailing = one.bytes();
    trailing.insert(trailing.end(), {1, 2, 3});
    // A block too short to hold the count reports 0 declared and is malformed, while four zero
    // bytes are a valid empty block. Bytes left after the last declared record do not make a block
    // malformed. A negative count decodes nothing, even though a record follows. A count larger
    // than the records present keeps the records that were read.
    const MalformedCase cases[] = {
        {"empty", {}, 0, 0, true},
        {"three bytes", {1, 0, 0}, 0, 0, true},
        {"four zero bytes", {0, 0, 0, 0}, 0, 0, false},
        {"one record", one.bytes(), 1, 1, false},
        {"bytes after the last record", trailing, 1, 1, false},
        {"negative count", Block(-1).record(1, 1, 1, Ascii("a")).bytes(), -1, 0, true},
        {"count larger than the records", twoOfThree.bytes(), 3, 2, true},
        {"huge count", Block(0x7FFFFFFF).record(1, 1, 1, {}).bytes(), 0x7FFFFFFF, 1, true},
        {"negative name length", negativeName.bytes(), 2, 1, true},
        {"name running past the end", overlongName.bytes(), 2, 1, true},
        {"header cut short", shortHeader.bytes(), 2, 1, true},
        {"count only", Block(1).bytes(), 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The vector starts with 5 stale entries, to check that decoding resizes it to exactly the
        // decoded count.
        std::vector<TOwnDataBaseItemsValues> items(5);
        const auto report = DecodeOwnInformation(c.block, items);
        EXPECT_EQ(report.declaredCount, c.declared);
        EXPECT_EQ(report.decodedCount, c.decoded);
        EXPECT_EQ(report.malformed, c.malformed);
        EXPECT_EQ(items.size(), c.decoded);
    }
}

// A second decode into the same vector must overwrite each entry it keeps.
TEST(OwnInfo, ReloadOverwritesReusedEntries) {
    std::vector<TOwnDataBaseItemsValues> items;
    DecodeOwnInformation(Block(3)
                             .record(1, 1, 1, Ascii("first"))
                             .record(2, 2, 2, Ascii("second"))
                             .record(3, 3, 3, Ascii("third"))
                             .bytes(),
                         items);
    ASSERT_EQ(items.size(), 3u);
    // The data pointer is taken here so that, after the shrinking reload, the test can check that
    // the entries were reused, not reallocated.
    const auto* storage = items.data();

    // Fewer records, and a code outside 0..3: the reused slot gets no stale text.
    const auto report = DecodeOwnInformation(Block(1).record(7, 4, 5, Ascii("x")).bytes(), items);
    EXPECT_EQ(report.decodedCount, 1u);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.data(), storage);  // the entries kept their storage
    EXPECT_EQ(items[0].UserName, "x");
    // Code 7 maps to no permission text, so the slot that held "SELL" must now be empty.
    // CreditsLeft is 4-5 = -1.
    EXPECT_EQ(items[0].Permisions, "");
    EXPECT_EQ(items[0].CreditsLeft, -1);
    EXPECT_EQ(items[0].Position, 1u);
}

// UTF-16 names are converted to UTF-8. Each unpaired surrogate, including a high one cut off by
// the name's end, becomes the same three-byte sequence, and decoding goes on with the next unit. A
// zero unit is kept as a NUL byte, not treated as a terminator.
TEST(OwnInfo, Utf16Names) {
    struct Case {
        std::vector<std::uint16_t> units;
        std::string utf8;
    };
    const Case cases[] = {
        {{'M', 0x00FC, 'l', 'l', 'e', 'r'}, "M\xC3\xBCller"},
        {{0x20AC}, "\xE2\x82\xAC"},
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {{0xD800, 'a'},
         "\xEF\xBF\xBD"
         "a"},                             // high surrogate without its pair
        {{0xDC00}, "\xEF\xBF\xBD"},        // low surrogate alone
        {{'a', 0xD83D}, "a\xEF\xBF\xBD"},  // pair cut off by the name's end
        {{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {{0}, std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        std::vector<TOwnDataBaseItemsValues> items;
        DecodeOwnInformation(Block(1).record(0, 0, 0, c.units).bytes(), items);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].UserName, c.utf8);
    }
}

// The records the window and the terminal use keep their logins in the block: a change to
// the block shows through, and nothing per login is allocated.
TEST(OwnInfo, RecordsReadTheirLoginsInPlace) {
    Bytes block = Block(2)
                      .record(2, 9, 4, Ascii("carol"))
                      .record(1, 1, 2, {'M', 0x00FC, 'l', 'l', 'e', 'r'})
                      .bytes();
    // These records view name bytes inside the block, so the block must outlive them.
    std::vector<OwnAccountRecord> records;
    const auto report = DecodeOwnAccountRecords(block, records);
    EXPECT_FALSE(report.malformed);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].UserName, "carol");
    // units() counts UTF-16 code units, here 5 for "carol".
    EXPECT_EQ(records[0].UserName.units(), 5u);
    EXPECT_EQ(records[0].Permisions, "VALIDATE");
    EXPECT_EQ(records[1].UserName, "M\xC3\xBCller");
    // 1 - 2 gives -1. Position is 2 for the second record.
    EXPECT_EQ(records[1].CreditsLeft, -1);
    EXPECT_EQ(records[1].Position, 2u);

    // The 4-byte count plus the 16-byte first header put the first name's first unit at offset 20.
    block[4 + 16] = 'k';  // the first login's first code unit
    EXPECT_EQ(records[0].UserName, "karol");
    // ToItemValues reads the login as it stands now, so it sees the change too.
    EXPECT_EQ(ToItemValues(records[0]).UserName, "karol");
}

// The writer encodes each login from UTF-8 into UTF-16 and prefixes the count, and the decoder
// must read it back.
TEST(OwnInfo, WriterBuildsWhatTheDecoderReads) {
    OwnInfoBlockWriter writer;
    writer.Add(1, 10, 3, "alice");
    writer.Add(3, -5, 0, "J\xC3\xBCrgen \xF0\x9F\x98\x80");
    writer.Add(0, 0, 0, "");
    writer.Add(2, 1, 1,
               "bad\xFF"
               "byte");
    const Bytes block = writer.Finish();

    // The first record by hand: count, code, total, used, length 10, "alice" in UTF-16LE.
    const Bytes head{4, 0, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 3, 0, 0, 0, 10, 0, 0, 0, 'a', 0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), block.begin()));

    std::vector<TOwnDataBaseItemsValues> items;
    const auto report = DecodeOwnInformation(block, items);
    EXPECT_FALSE(report.malformed);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].UserName, "alice");
    EXPECT_EQ(items[1].UserName, "J\xC3\xBCrgen \xF0\x9F\x98\x80");
    EXPECT_EQ(items[1].CreditsTotal, -5);
    EXPECT_EQ(items[2].UserName, "");
    // The invalid input byte comes back as the same three-byte replacement sequence that the
    // UTF-16 test expects for a lone surrogate.
    EXPECT_EQ(items[3].UserName,
              "bad\xEF\xBF\xBD"
              "byte");
    EXPECT_EQ(items[3].Permisions, "VALIDATE");
}

}  // namespace
}  // namespace reduzer
