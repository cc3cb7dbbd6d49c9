// Decrypts one record of the record cipher while its bytes are still arriving: each whole
// block is decrypted as soon as it is in, the CBC chain carried from call to call, and the
// final partial block once the last byte is in. The outcome is RecordDecrypt's, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/des3_evp.h"
#include "core/record_cipher.h"

namespace reduzer {

class RecordStreamDecryptor {
  public:
    RecordStreamDecryptor(const ConnectionKey& key, std::size_t length);

    // record holds the record's first `arrived` bytes (never fewer than at the last call);
    // decrypts in place every byte among them that can be decrypted and was not yet.
    void Advance(std::uint8_t* record, std::size_t arrived);

    std::size_t decrypted() const { return done_; }
    bool finished() const { return done_ == length_; }

  private:
    ConnectionKey key_;
    std::size_t length_;
    std::size_t done_ = 0;
    des3::CtxPtr cbc_;
    // The last ciphertext block decrypted so far (the IV before the first): the partial
    // block's mask is E() of it, and decryption in place overwrites it in the record.
    std::uint8_t lastCipher_[des3::kBlock];
};

}  // namespace reduzer
