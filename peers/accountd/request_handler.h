// What a logged-in dealer's requests do: the rules of the account database, and the answer
// each request defines (a status byte, then on success that request's data).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/bytes.h"
#include "core/handshake.h"
#include "core/protocol.h"
#include "storage.h"

namespace reduzer::accountd {

struct HandlerAnswer {
    Bytes bytes;  // in clear: status byte, then the data (records already under the key)
    std::uint8_t status = StatusOk;
    std::string detail;  // for the log: the account or serial and the credits, never secrets
};

StatusByte StatusOf(Outcome outcome);
const char* StatusName(std::uint8_t status);

class RequestHandler {
  public:
    // hashIterations: the cost of the stored hash for accounts created over the network.
    RequestHandler(Storage& storage, std::uint32_t hashIterations);

    // The dealer's id when the login and the password digest belong to a dealer. Takes the
    // time of one hash verification either way.
    std::optional<std::int64_t> Authenticate(const LoginRequest& request);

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
};

}  // namespace reduzer::accountd
