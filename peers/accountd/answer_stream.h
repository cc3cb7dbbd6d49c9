// An answer too large to hold whole per connection: its bytes come in chunks, in order, each
// ready to send. The connection writes one chunk before asking for the next, so the socket's
// pace bounds the memory.
#pragma once

#include "core/bytes.h"

namespace reduzer::accountd {

class AnswerStream {
  public:
    virtual ~AnswerStream() = default;
    // Replaces out with the next chunk; false (out empty) once every byte has been given.
    virtual bool Next(Bytes& out) = 0;
};

}  // namespace reduzer::accountd
