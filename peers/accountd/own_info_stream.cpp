#include "own_info_stream.h"

#include "core/codepage.h"
#include "core/own_info.h"
#include "core/protocol.h"

namespace reduzer::accountd {
namespace {

constexpr std::size_t kCountSize = 4;

void AppendRow(const Storage::ChildAccount& child, Bytes& out) {
    OwnInfoBlockWriter::AppendRecord(
        out, child.permissions, static_cast<std::int32_t>(child.creditsTotal),
        static_cast<std::int32_t>(child.creditsUsed), AnsiToUtf8(child.login));
}

}  // namespace

OwnInfoStream::OwnInfoStream(std::unique_ptr<ChildCursor> cursor, const ConnectionKey& key,
                             std::size_t chunkSize)
    : cursor_(std::move(cursor)), chunkSize_(chunkSize == 0 ? 1 : chunkSize) {
    Bytes row;
    // This walk delays the answer's first byte: ASCII logins are measured, not written.
    cursor_->ForEachLogin([&](std::string_view login) {
        if (AnsiIsAlreadyUtf8(login)) {
            blockSize_ += OwnInfoBlockWriter::AsciiRecordSize(login);
        } else {
            row.clear();
            OwnInfoBlockWriter::AppendRecord(row, 0, 0, 0, AnsiToUtf8(login));
            blockSize_ += row.size();
        }
        ++records_;
    });
    encryptor_ = std::make_unique<RecordEncryptor>(key, blockSize_);
}

bool OwnInfoStream::Next(Bytes& out) {
    out.clear();
    if (done_) {
        return false;
    }
    if (!started_) {
        out.resize(5);
        out[0] = StatusOk;
        PutLe32(out.data() + 1, static_cast<std::uint32_t>(blockSize_));
    }
    Bytes plain;
    plain.reserve(chunkSize_ + kCountSize);
    if (!started_) {
        plain.resize(kCountSize);
        PutLe32(plain.data(), static_cast<std::uint32_t>(records_));
        started_ = true;
    }
    Storage::ChildAccount child;
    bool more = true;
    while (plain.size() < chunkSize_ && (more = cursor_->Next(child))) {
        AppendRow(child, plain);
    }
    encryptor_->Update(plain.data(), plain.size(), out);
    if (!more) {
        done_ = true;
        cursor_.reset();  // ends the read transaction at once
    }
    return !out.empty() || !done_;
}

}  // namespace reduzer::accountd
