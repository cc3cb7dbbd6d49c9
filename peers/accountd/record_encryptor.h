// The Triple-DES record cipher of one record given in pieces: the same bytes as encrypting
// the whole record at once, with only a partial block kept between pieces. The record's
// length is known at the start, as the tail rule needs to know where the record ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bytes.h"
#include "core/des3_evp.h"
#include "core/record_cipher.h"

namespace reduzer::accountd {

class RecordEncryptor {
  public:
    RecordEncryptor(const ConnectionKey& key, std::size_t length);

    // Takes the next plaintext bytes and appends the ciphertext that is ready to out. Throws
    // std::logic_error past the announced length.
    void Update(const std::uint8_t* data, std::size_t n, Bytes& out);

  private:
    des3::CtxPtr cbc_;  // the chain, carried over between pieces
    std::size_t left_;  // bytes of the record still to come
    std::uint8_t pending_[des3::kBlock] = {};
    std::size_t pendingSize_ = 0;
};

}  // namespace reduzer::accountd
