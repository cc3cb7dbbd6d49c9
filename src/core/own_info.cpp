#include "core/own_info.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace reduzer {
namespace {

constexpr std::size_t kRecordHeader = 16;

// UTF-16LE code units to UTF-8 in place of out's old text; unpaired surrogates give U+FFFD.
void Utf16LeToUtf8(const std::uint8_t* p, std::size_t units, std::string& out) {
    out.resize(units * 3);  // the most one code unit (or half a pair) can need
    char* o = out.data();
    std::size_t i = 0;
    while (i < units) {
        std::uint32_t c = static_cast<std::uint32_t>(p[2 * i] | (p[2 * i + 1] << 8));
        ++i;
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            std::uint32_t low = 0;
            if (c <= 0xDBFF && i < units) {
                low = static_cast<std::uint32_t>(p[2 * i] | (p[2 * i + 1] << 8));
            }
            if (low >= 0xDC00 && low <= 0xDFFF) {
                ++i;
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            } else {
                c = 0xFFFD;
            }
        }
        if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
}

// UTF-8 to UTF-16LE bytes appended to out; invalid sequences give U+FFFD.
void AppendUtf16Le(std::string_view s, Bytes& out) {
    auto unit = [&out](std::uint32_t u) {
        out.push_back(static_cast<std::uint8_t>(u));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    auto byteAt = [&s](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    std::size_t i = 0;
    while (i < s.size()) {
        const std::uint8_t b0 = byteAt(i);
        std::size_t need = 0;
        std::uint32_t c = 0;
        std::uint32_t min = 0;
        if (b0 < 0x80) {
            unit(b0);
            ++i;
            continue;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1, c = b0 & 0x1Fu, min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2, c = b0 & 0x0Fu, min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3, c = b0 & 0x07u, min = 0x10000;
        } else {
            unit(0xFFFD);
            ++i;
            continue;
        }
        std::size_t k = 1;
        while (k <= need && i + k < s.size() && (byteAt(i + k) & 0xC0) == 0x80) {
            c = (c << 6) | (byteAt(i + k) & 0x3Fu);
            ++k;
        }
        i += k;
        if (k != need + 1 || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            unit(0xFFFD);
        } else if (c >= 0x10000) {
            c -= 0x10000;
            unit(0xD800 + (c >> 10));
            unit(0xDC00 + (c & 0x3FF));
        } else {
            unit(c);
        }
    }
}

}  // namespace

std::string_view PermissionText(std::int32_t code) {
    switch (code) {
        case 0:
            return "NONE";
        case 1:
            return "SELL";
        case 2:
            return "VALIDATE";
        case 3:
            return "FULL";
        default:
            return {};
    }
}

std::string LoginText::Utf8() const {
    std::string out;
    Utf8(out);
    return out;
}

void LoginText::Utf8(std::string& out) const {
    Utf16LeToUtf8(bytes_, units_, out);
}

std::ostream& operator<<(std::ostream& out, const LoginText& login) {
    return out << login.Utf8();
}

TOwnDataBaseItemsValues ToItemValues(const OwnAccountRecord& record) {
    return {record.Position,    record.UserName.Utf8(), record.CreditsTotal,
            record.CreditsUsed, record.CreditsLeft,     record.Permisions};
}

OwnInfoDecodeReport DecodeOwnAccountRecords(std::span<const std::uint8_t> block,
                                            std::vector<OwnAccountRecord>& records) {
    OwnInfoDecodeReport report;
    const std::size_t size = block.size();
    if (size < 4) {
        report.malformed = true;
        records.resize(0);
        return report;
    }
    const std::uint8_t* p = block.data();
    report.declaredCount = GetLe32Signed(p);
    if (report.declaredCount < 0) {
        report.malformed = true;
        records.resize(0);
        return report;
    }
    const std::size_t declared = static_cast<std::size_t>(report.declaredCount);
    // No more records can fit than 16-byte headers in the block.
    const std::size_t room = (size - 4) / kRecordHeader;
    if (records.size() < std::min(declared, room)) {
        records.reserve(std::min(declared, room));
    }

    std::size_t offset = 4;
    std::size_t n = 0;
    for (; n < declared; ++n) {
        if (size - offset < kRecordHeader) {
            report.malformed = true;
            break;
        }
        const std::uint8_t* r = p + offset;
        const std::int32_t code = GetLe32Signed(r);
        const std::int32_t total = GetLe32Signed(r + 4);
        const std::int32_t used = GetLe32Signed(r + 8);
        const std::int32_t nameLength = GetLe32Signed(r + 12);
        if (nameLength < 0 ||
            static_cast<std::size_t>(nameLength) > size - offset - kRecordHeader) {
            report.malformed = true;
            break;
        }
        if (n == records.size()) {
            records.emplace_back();
        }
        OwnAccountRecord& record = records[n];
        record.Position = static_cast<std::uint32_t>(n + 1);
        record.UserName = LoginText(r + kRecordHeader, static_cast<std::size_t>(nameLength) / 2);
        record.CreditsTotal = total;
        record.CreditsUsed = used;
        record.CreditsLeft = static_cast<std::int32_t>(static_cast<std::uint32_t>(total) -
                                                       static_cast<std::uint32_t>(used));
        record.Permisions = PermissionText(code);
        offset += kRecordHeader + static_cast<std::size_t>(nameLength);
    }
    report.decodedCount = n;
    records.resize(n);
    return report;
}

OwnInfoDecodeReport DecodeOwnInformation(std::span<const std::uint8_t> block,
                                         std::vector<TOwnDataBaseItemsValues>& items) {
    std::vector<OwnAccountRecord> records;
    const OwnInfoDecodeReport report = DecodeOwnAccountRecords(block, records);
    items.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const OwnAccountRecord& record = records[i];
        TOwnDataBaseItemsValues& item = items[i];
        item.Position = record.Position;
        record.UserName.Utf8(item.UserName);
        item.CreditsTotal = record.CreditsTotal;
        item.CreditsUsed = record.CreditsUsed;
        item.CreditsLeft = record.CreditsLeft;
        item.Permisions = record.Permisions;
    }
    return report;
}

OwnInfoBlockWriter::OwnInfoBlockWriter() : block_(4, 0) {}

void OwnInfoBlockWriter::Add(std::int32_t permission, std::int32_t creditsTotal,
                             std::int32_t creditsUsed, std::string_view utf8Login) {
    AppendRecord(block_, permission, creditsTotal, creditsUsed, utf8Login);
    ++count_;
}

std::size_t OwnInfoBlockWriter::AsciiRecordSize(std::string_view login) {
    return kRecordHeader + 2 * login.size();  // one UTF-16 unit a character
}

void OwnInfoBlockWriter::AppendRecord(Bytes& out, std::int32_t permission,
                                      std::int32_t creditsTotal, std::int32_t creditsUsed,
                                      std::string_view utf8Login) {
    const std::size_t at = out.size();
    out.resize(at + kRecordHeader);
    PutLe32(&out[at], static_cast<std::uint32_t>(permission));
    PutLe32(&out[at + 4], static_cast<std::uint32_t>(creditsTotal));
    PutLe32(&out[at + 8], static_cast<std::uint32_t>(creditsUsed));
    AppendUtf16Le(utf8Login, out);
    PutLe32(&out[at + 12], static_cast<std::uint32_t>(out.size() - at - kRecordHeader));
}

Bytes OwnInfoBlockWriter::Finish() {
    PutLe32(block_.data(), static_cast<std::uint32_t>(count_));
    return block_;
}

}  // namespace reduzer
