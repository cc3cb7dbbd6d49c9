// The own-information block: a 32-bit record count, then records of permission code,
// credits total, credits used, name length L and L bytes of UTF-16LE login.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"

namespace reduzer {

struct TOwnDataBaseItemsValues {
    std::uint32_t Position = 0;  // 1-based
    std::string UserName;        // UTF-8
    std::int32_t CreditsTotal = 0;
    std::int32_t CreditsUsed = 0;
    std::int32_t CreditsLeft = 0;  // total - used, 32-bit wrap-around
    // "NONE", "SELL", "VALIDATE", "FULL"; empty for other codes. Historical name, kept verbatim.
    std::string Permisions;
};

// A login as it lies in the block: L div 2 UTF-16LE code units at any alignment. A view: the
// block must stay alive and unchanged while the text is read.
class LoginText {
  public:
    LoginText() = default;
    LoginText(const std::uint8_t* bytes, std::size_t units) : bytes_(bytes), units_(units) {}

    std::size_t units() const { return units_; }
    // The text in UTF-8; unpaired surrogates give U+FFFD.
    std::string Utf8() const;
    // The same into out, reusing its storage.
    void Utf8(std::string& out) const;

    friend bool operator==(const LoginText& login, std::string_view utf8) {
        return login.Utf8() == utf8;
    }

  private:
    const std::uint8_t* bytes_ = nullptr;
    std::size_t units_ = 0;
};

std::ostream& operator<<(std::ostream& out, const LoginText& login);

// One decoded account as the window and the terminal show it, without a copy of its login:
// the login stays in the block, which must outlive the record.
struct OwnAccountRecord {
    std::uint32_t Position = 0;  // 1-based
    LoginText UserName;
    std::int32_t CreditsTotal = 0;
    std::int32_t CreditsUsed = 0;
    std::int32_t CreditsLeft = 0;  // total - used, 32-bit wrap-around
    std::string Permisions;        // as in TOwnDataBaseItemsValues
};

// The same account with its login copied out as UTF-8.
TOwnDataBaseItemsValues ToItemValues(const OwnAccountRecord& record);

// The permission text of a code, or an empty text outside 0..3.
std::string_view PermissionText(std::int32_t code);

struct OwnInfoDecodeReport {
    std::int32_t declaredCount = 0;  // the block's first four bytes (0 when it is shorter)
    std::size_t decodedCount = 0;    // records that fit completely
    bool malformed = false;          // the block is short, or declares what it does not hold
};

// Decodes every record that fits completely into records, which is resized to decodedCount:
// entries that already existed keep their storage and are overwritten. Never reads outside
// the block; the logins point into it.
OwnInfoDecodeReport DecodeOwnAccountRecords(std::span<const std::uint8_t> block,
                                            std::vector<OwnAccountRecord>& records);
// The same, with every login copied out as UTF-8 text: items need not outlive the block.
OwnInfoDecodeReport DecodeOwnInformation(std::span<const std::uint8_t> block,
                                         std::vector<TOwnDataBaseItemsValues>& items);

// Server side: builds a block record by record.
class OwnInfoBlockWriter {
  public:
    OwnInfoBlockWriter();
    void Add(std::int32_t permission, std::int32_t creditsTotal, std::int32_t creditsUsed,
             std::string_view utf8Login);
    Bytes Finish();  // writes the record count, returns the block

    // The size of a record whose login is ASCII, without writing it.
    static std::size_t AsciiRecordSize(std::string_view login);
    // One record as the block carries it, appended to out (for a block written in pieces).
    static void AppendRecord(Bytes& out, std::int32_t permission, std::int32_t creditsTotal,
                             std::int32_t creditsUsed, std::string_view utf8Login);

  private:
    Bytes block_;
    std::int32_t count_ = 0;
};

}  // namespace reduzer
