/*
 * Turns a logged-in dealer's request into an answer. Authenticate finds the dealer first. Handle
 * then picks one private method by command code. Each method parses its 128-byte record, asks
 * Storage to check or change the account database, and maps the returned Outcome to a status byte
 * through StatusOf. Most answers are that status byte alone plus a detail for the log.
 * CreditsCount and SupportCost append data, the latter's record encrypted under the connection
 * key, and OwnInfo returns a stream in place of bytes. The handler keeps only the hash cost,
 * throttle rules and chunk size it was given.
 */
#include "request_handler.h"

#include <chrono>
#include <ctime>

#include "core/box_serial.h"
#include "core/codepage.h"
#include "core/own_info.h"
#include "core/record_cipher.h"
#include "core/records.h"
#include "own_info_stream.h"

namespace reduzer::accountd {
namespace {

// The status byte is the whole answer; status and detail go to the log line.
HandlerAnswer StatusOnly(std::uint8_t status, std::string detail) {
    return {Bytes{status}, status, std::move(detail)};
}

// Logins come in the client's ANSI code page and are converted to UTF-8 for the log detail.
std::string Printable(std::string_view ansi) {
    return AnsiToUtf8(ansi);
}

// Wall-clock milliseconds since the epoch, the time base passed to the throttle checks and failure
// records in Storage.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// UnknownDealer becomes StatusAccessDenied. The administrator-only outcomes, and any value outside
// the enum, leave the switch and become StatusNoPermission.
StatusByte StatusOf(Outcome outcome) {
    switch (outcome) {
        case Outcome::Ok:
            return StatusOk;
        case Outcome::LoginExists:
            return StatusLoginExists;
        case Outcome::NoCredits:
            return StatusNoCredits;
        case Outcome::NotYourClient:
            return StatusNotYourClient;
        case Outcome::NotRegistered:
            return StatusNotRegistered;
        case Outcome::NotExpired:
            return StatusNotExpired;
        case Outcome::SerialExists:
            return StatusSerialExists;
        case Outcome::UnknownDealer:
            return StatusAccessDenied;
        case Outcome::NoPermission:
        case Outcome::OutOfRange:
        case Outcome::BelowUsed:  // the administrator's outcomes, never a dealer's request's
        case Outcome::HasSubAccounts:
        case Outcome::NotEmpty:
            break;
    }
    return StatusNoPermission;
}

// Unknown bytes give "status?" so a log line is always written.
const char* StatusName(std::uint8_t status) {
    switch (status) {
        case StatusOk:
            return "StatusOk";
        case StatusNotRegistered:
            return "StatusNotRegistered";
        case StatusLoginExists:
            return "StatusLoginExists";
        case StatusAccessDenied:
            return "StatusAccessDenied";
        case StatusSyncFailed:
            return "StatusSyncFailed";
        case StatusNoCredits:
            return "StatusNoCredits";
        case StatusNotYourClient:
            return "StatusNotYourClient";
        case StatusSerialExists:
            return "StatusSerialExists";
        case StatusNoPermission:
            return "StatusNoPermission";
        case StatusNotExpired:
            return "StatusNotExpired";
        default:
            return "status?";
    }
}

// ownInfoChunk_ holds kDefaultOwnInfoChunk until SetOwnInfoChunk changes it.
RequestHandler::RequestHandler(Storage& storage, std::uint32_t hashIterations,
                               Storage::ThrottleRules throttle)
    : storage_(storage),
      hashIterations_(hashIterations),
      throttle_(throttle),
      ownInfoChunk_(kDefaultOwnInfoChunk) {}

LoginCheck RequestHandler::Authenticate(const LoginRequest& request, std::string_view address) {
    const std::int64_t now = NowMs();
    // A throttled login or address is refused before any lookup or hashing, and no further failure
    // is recorded for it.
    if (storage_.LoginBlockedUntil(request.login, address, now) != 0) {
        return {.dealerId = std::nullopt, .throttled = true};
    }
    // An empty login skips the lookup and is treated like an unknown one.
    const auto record = request.login.empty() ? std::nullopt : storage_.FindLogin(request.login);
    if (!record) {
        // An unknown login still costs one verification's hashing, so the answer time does not
        // reveal whether the login exists.
        BurnVerificationTime(request.digest, hashIterations_);
    } else if (VerifyPasswordDigest(request.digest, record->hash)) {
        // Success wipes the login's failure count, so only failures in a row lead to throttling.
        storage_.ClearLoginFailures(request.login);
        return {.dealerId = record->id};
    }
    // An unknown login and a wrong digest both land here and count against the login and the
    // address; the empty LoginCheck has no dealer and is not marked throttled.
    storage_.RecordLoginFailure(request.login, address, now, throttle_);
    return {};
}

HandlerAnswer RequestHandler::Handle(std::int64_t dealerId, std::uint32_t code,
                                     const Block128* record, const ConnectionKey& key) {
    // Codes that carry a record dereference it, so the caller must pass a non-null record for
    // them.
    switch (code) {
        case CmdCreateAccount:
            return CreateAccount(dealerId, *record);
        case CmdRechargeAccount:
            return Recharge(dealerId, *record);
        case CmdCreditsCount:
            return CreditsCount(dealerId);
        case CmdDownloadOwnInfo:
            return OwnInfo(dealerId, key);
        case CmdSupportCostQuery:
            return SupportCost(dealerId, *record, key);
        case CmdExtendSupport:
            return ExtendSupport(dealerId, *record);
        case CmdAddCreditsToBox:
            return AddCredits(dealerId, *record);
        default:
            break;
    }
    // Any other code, administrator commands included, is refused without touching the database.
    return StatusOnly(StatusNoPermission, "not a dealer request");
}

HandlerAnswer RequestHandler::CreateAccount(std::int64_t dealerId, const Block128& record) {
    const CreateAccountRequest request = ParseCreateAccountRecord(record);
    // The request's attribute bits are stored as the sub-account's permissions.
    const int permissions = static_cast<int>(request.attributes);
    // The hash is the costly part: refusals that need none come first, then the change
    // checks them again inside its transaction.
    Outcome outcome =
        storage_.CheckCreateSubAccount(dealerId, request.login, request.credits, permissions);
    if (outcome == Outcome::Ok) {
        // The stored hash is derived from the client's digest at the configured cost.
        const PasswordHash hash = HashPasswordDigest(request.digest, hashIterations_);
        outcome =
            storage_.CreateSubAccount(dealerId, request.login, request.credits, permissions, hash);
    }
    // The detail is logged whatever the outcome; it has the login, credits and attributes but not
    // the digest.
    return StatusOnly(StatusOf(outcome), Printable(request.login) + " credits " +
                                             std::to_string(request.credits) + " permissions " +
                                             std::to_string(request.attributes));
}

HandlerAnswer RequestHandler::Recharge(std::int64_t dealerId, const Block128& record) {
    const RechargeRequest request = ParseRechargeRecord(record);
    // Built before the check so a refused request still logs its login and credits.
    std::string detail = Printable(request.login) + " credits " + std::to_string(request.credits);
    // The byte after the credits is always 3 from the client; other values are reserved.
    if (request.constant != 3) {
        return StatusOnly(StatusNoPermission,
                          detail + " constant " + std::to_string(request.constant));
    }
    return StatusOnly(StatusOf(storage_.Recharge(dealerId, request.login, request.credits)),
                      std::move(detail));
}

HandlerAnswer RequestHandler::CreditsCount(std::int64_t dealerId) {
    const auto balance = storage_.Balance(dealerId);
    // No balance means the dealer is no longer in the database, answered as access denied.
    if (!balance) {
        return StatusOnly(StatusAccessDenied, "");
    }
    // Five bytes: status, then the balance as 32-bit little-endian; a balance of 300 gives 2C 01
    // 00 00 after the status byte.
    HandlerAnswer answer{Bytes(5), StatusOk, std::to_string(*balance)};
    answer.bytes[0] = StatusOk;
    PutLe32(answer.bytes.data() + 1, static_cast<std::uint32_t>(*balance));
    return answer;
}

HandlerAnswer RequestHandler::OwnInfo(std::int64_t dealerId, const ConnectionKey& key) {
    // The cursor reads this dealer's sub-accounts from the storage path; the stream gets the
    // connection key and the chunk size in plaintext bytes.
    auto stream = std::make_unique<OwnInfoStream>(OpenChildCursor(storage_.path(), dealerId), key,
                                                  ownInfoChunk_);
    // bytes stays empty because the stream carries the answer; its record count goes to the log.
    HandlerAnswer answer{{}, StatusOk, std::to_string(stream->records()) + " records"};
    answer.stream = std::move(stream);
    return answer;
}

HandlerAnswer RequestHandler::SupportCost(std::int64_t dealerId, const Block128& record,
                                          const ConnectionKey& key) {
    // The quantity only appears in the log detail; the answer does not depend on it.
    const std::uint32_t quantity = ParseSupportCostQuery(record);
    const auto dealer = storage_.Dealer(dealerId);
    if (!dealer) {
        return StatusOnly(StatusAccessDenied, "");
    }
    SupportCostAnswer cost;
    cost.cost = static_cast<std::uint32_t>(storage_.Price());
    cost.creditsTotal = static_cast<std::uint32_t>(dealer->creditsTotal);
    cost.creditsUsed = static_cast<std::uint32_t>(dealer->creditsUsed);
    Block128 out = MakeSupportCostAnswer(cost);
    // Only the 128-byte record is encrypted, in place; the status byte before it stays in clear,
    // so the answer is 129 bytes.
    RecordEncrypt(key, out.data(), out.size());
    HandlerAnswer answer{Bytes{StatusOk}, StatusOk,
                         std::to_string(quantity) + " serials at " + std::to_string(cost.cost)};
    answer.bytes.insert(answer.bytes.end(), out.begin(), out.end());
    return answer;
}

HandlerAnswer RequestHandler::ExtendSupport(std::int64_t dealerId, const Block128& record) {
    const BoxSerial serial = ParseExtendSupportRecord(record);
    const Outcome outcome =
        storage_.ExtendSupport(dealerId, serial, static_cast<std::int64_t>(std::time(nullptr)));
    return StatusOnly(StatusOf(outcome), ConvertBinarySerialIntoStringSerial(serial));
}

HandlerAnswer RequestHandler::AddCredits(std::int64_t dealerId, const Block128& record) {
    const AddCreditsRequest request = ParseAddCreditsRecord(record);
    // The box serial and the credits go to Storage as parsed; the log shows the serial in its text
    // form.
    const Outcome outcome = storage_.AddCreditsToBox(dealerId, request.serial, request.credits);
    return StatusOnly(StatusOf(outcome), ConvertBinarySerialIntoStringSerial(request.serial) +
                                             " credits " + std::to_string(request.credits));
}

}  // namespace reduzer::accountd
