// What a logged-in dealer's requests do: the rules of the account database, and the answer
// each request defines (a status byte, then on success that request's data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "answer_stream.h"

#include "core/bytes.h"
#include "core/handshake.h"
#include "core/protocol.h"
#include "storage.h"

namespace reduzer::accountd {

struct HandlerAnswer {
    Bytes bytes;  // in clear: status byte, then the data (records already under the key)
    std::uint8_t status = StatusOk;
    std::string detail;  // for the log: the account or serial and the credits, never secrets
    // Set instead of bytes for an answer that comes in chunks (in clear, as bytes).
    std::unique_ptr<AnswerStream> stream = nullptr;
};

struct LoginCheck {
    std::optional<std::int64_t> dealerId;  // set when the login and the digest fit
    bool throttled = false;                // refused without a check: too many failures
};

StatusByte StatusOf(Outcome outcome);
const char* StatusName(std::uint8_t status);

class RequestHandler {
  public:
    // hashIterations: the cost of the stored hash for accounts created over the network.
    RequestHandler(Storage& storage, std::uint32_t hashIterations,
                   Storage::ThrottleRules throttle = {});

    // Plaintext bytes per chunk of the streamed own-information answer.
    void SetOwnInfoChunk(std::size_t bytes) { ownInfoChunk_ = bytes; }

    // The dealer when the login and the password digest belong to a dealer. Takes the time of
    // one hash verification either way, unless the login or the address is throttled after
    // too many failures: then the answer is a refusal without any check.
    LoginCheck Authenticate(const LoginRequest& request, std::string_view address);

    // record: the deciphered 128-byte record of requests that carry one, else null.
    // Throws StorageError when the database fails.
    HandlerAnswer Handle(std::int64_t dealerId, std::uint32_t code, const Block128* record,
                         const ConnectionKey& key);

  private:
    HandlerAnswer CreateAccount(std::int64_t dealerId, const Block128& record);
    HandlerAnswer Recharge(std::int64_t dealerId, const Block128& record);
    HandlerAnswer CreditsCount(std::int64_t dealerId);
    HandlerAnswer OwnInfo(std::int64_t dealerId, const ConnectionKey& key);
    HandlerAnswer SupportCost(std::int64_t dealerId, const Block128& record,
                              const ConnectionKey& key);
    HandlerAnswer ExtendSupport(std::int64_t dealerId, const Block128& record);
    HandlerAnswer AddCredits(std::int64_t dealerId, const Block128& record);

    Storage& storage_;
    std::uint32_t hashIterations_;
    Storage::ThrottleRules throttle_;
    std::size_t ownInfoChunk_;
};

}  // namespace reduzer::accountd
