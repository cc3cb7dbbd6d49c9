// The own-information answer as a stream: the status byte and the block length first (the
// rows are measured in the same snapshot they are sent from), then the block under the record
// cipher, a chunk of rows at a time as the cursor yields them.
#pragma once

#include <cstddef>
#include <memory>

#include "answer_stream.h"
#include "child_cursor.h"
#include "core/record_cipher.h"
#include "record_encryptor.h"

namespace reduzer::accountd {

constexpr std::size_t kDefaultOwnInfoChunk = 16 * 1024;

class OwnInfoStream : public AnswerStream {
  public:
    // chunkSize: plaintext bytes per chunk (a chunk ends after the row that reaches it).
    OwnInfoStream(std::unique_ptr<ChildCursor> cursor, const ConnectionKey& key,
                  std::size_t chunkSize);
    bool Next(Bytes& out) override;

    std::size_t records() const { return records_; }
    std::size_t blockSize() const { return blockSize_; }

  private:
    std::unique_ptr<ChildCursor> cursor_;
    std::size_t chunkSize_;
    std::size_t records_ = 0;
    std::size_t blockSize_ = 4;  // the record count, then the rows
    std::unique_ptr<RecordEncryptor> encryptor_;
    bool started_ = false;
    bool done_ = false;
};

}  // namespace reduzer::accountd
