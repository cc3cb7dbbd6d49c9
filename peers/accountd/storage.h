// The account database (an SQLite file in WAL mode, or PostgreSQL): dealers with their salted
// password hashes and credits, box accounts, the price of a support extension, and a ledger of
// every change. Each change is one transaction that also writes its ledger entries, so a crash at
// any moment leaves the balances and the ledger in step. SQLite: one connection, which the
// threads take in turn. PostgreSQL: a few connections, each call taking one, and several servers
// sharing the database; a change that loses against a concurrent one is rolled back and run again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/box_serial.h"
#include "password_hash.h"

namespace reduzer::accountd {

class SqlConnection;
class SqlStatement;

class StorageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Permission bits of a dealer (the codes the own-information block carries).
enum Permission : int { PermNone = 0, PermResell = 1, PermValidate = 2, PermBoth = 3 };

// Logins are kept as the 8-bit code page bytes that travel on the wire.
struct DealerInfo {
    std::int64_t id = 0;
    std::string login;
    std::int64_t creditsTotal = 0;
    std::int64_t creditsUsed = 0;
    int permissions = 0;
    std::int64_t parentId = 0;  // 0: a top-level dealer
    std::string parentLogin;
    bool disabled = false;  // its logins are refused
    std::int64_t balance() const { return creditsTotal - creditsUsed; }
};

struct BoxInfo {
    std::int64_t id = 0;
    BoxSerial serial{};
    std::int64_t credits = 0;         // moved to the box by its dealers
    std::int64_t supportCredits = 0;  // paid for support extensions
    std::int64_t supportEnd = 0;      // Unix time
};

enum class Outcome {
    Ok,
    LoginExists,
    NoCredits,
    NotYourClient,
    NoPermission,
    NotRegistered,
    NotExpired,
    SerialExists,
    UnknownDealer,
    OutOfRange,      // the result would not fit the protocol's signed 32-bit credits
    BelowUsed,       // a credits total below what the dealer has already spent
    HasSubAccounts,  // a dealer with sub-accounts cannot be removed
    NotEmpty,        // nor one with credits left
};

// How Storage opens its database. The operator's commands want Existing, so that a mistyped
// path fails instead of serving a new, empty database. A PostgreSQL database is moved to a
// newer schema only by Migrate; Existing refuses one of another version.
enum class OpenMode {
    CreateIfMissing,
    Existing,
    CreateNew,  // fails when the file (or the PostgreSQL schema) is there
    Migrate,    // an existing database, brought to the current schema
};

struct LedgerAudit {
    bool balanced = false;      // entries sum to zero and every balance equals its entries
    std::int64_t entrySum = 0;  // over all ledger entries
    std::int64_t issued = 0;    // credits brought in by the administrator
    std::int64_t changes = 0;   // ledger rows
    std::vector<std::string> mismatches;
};

// A year later on the calendar (UTC).
std::int64_t AddOneYear(std::int64_t unixTime);

class Storage {
  public:
    // path: an SQLite file, or a postgresql:// (postgres://) URI handed to libpq as it is.
    // Opens the database and brings its schema up to date; a file it creates (and so its WAL
    // files, which take the file's mode) is for the owner only. Throws StorageError.
    explicit Storage(const std::string& path, OpenMode mode = OpenMode::CreateIfMissing);
    const std::string& path() const { return path_; }
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Administrator's changes.
    Outcome AddDealer(std::string_view login, const PasswordHash& hash, std::int64_t credits,
                      int permissions, std::string_view parentLogin);
    Outcome AddBox(const BoxSerial& serial, std::int64_t supportEnd);
    Outcome SetCredits(std::string_view login, std::int64_t creditsTotal);
    Outcome SetPassword(std::string_view login, const PasswordHash& hash);
    Outcome SetDisabled(std::string_view login, bool disabled);
    // Only a dealer without sub-accounts and with a zero balance; its ledger entries stay.
    Outcome RemoveDealer(std::string_view login);
    // A consistent copy at one moment into a new file (owner only), while others write; an
    // SQLite database only (pg_dump copies a PostgreSQL one).
    void Backup(const std::string& path);
    void SetPrice(std::int64_t price);
    std::int64_t Price();
    std::vector<DealerInfo> Dealers();
    std::vector<BoxInfo> Boxes();

    // Dealer requests.
    struct LoginRecord {
        std::int64_t id = 0;
        PasswordHash hash;
    };
    std::optional<LoginRecord> FindLogin(std::string_view login);  // nullopt when disabled
    std::optional<DealerInfo> Dealer(std::int64_t id);
    // Credits total less credits used: the one figure a balance request reads, in one lookup.
    std::optional<std::int64_t> Balance(std::int64_t dealerId);
    std::optional<DealerInfo> DealerByLogin(std::string_view login);
    std::vector<DealerInfo> Children(std::int64_t dealerId);  // in creation order
    // The same rows without building them up: login points into the database's row and is
    // valid only during the call.
    struct ChildAccount {
        std::int64_t id = 0;
        std::string_view login;
        std::int64_t creditsTotal = 0;
        std::int64_t creditsUsed = 0;
        int permissions = 0;
    };
    void ForEachChild(std::int64_t dealerId, const std::function<void(const ChildAccount&)>& visit);
    std::optional<BoxInfo> Box(const BoxSerial& serial);

    // The refusals of CreateSubAccount that need no password hash, checked without a change:
    // Ok when the account could be created now.
    Outcome CheckCreateSubAccount(std::int64_t dealerId, std::string_view login,
                                  std::int32_t credits, int permissions);
    Outcome CreateSubAccount(std::int64_t dealerId, std::string_view login, std::int32_t credits,
                             int permissions, const PasswordHash& hash);
    Outcome Recharge(std::int64_t dealerId, std::string_view login, std::int32_t credits);
    Outcome ExtendSupport(std::int64_t dealerId, const BoxSerial& serial, std::int64_t now);
    Outcome AddCreditsToBox(std::int64_t dealerId, const BoxSerial& serial, std::uint32_t credits);

    LedgerAudit Audit();

    // Failed logins, counted per login and per source address so that guessing is slowed
    // across connections and restarts (times in Unix milliseconds).
    struct ThrottleRules {
        int freeFailures = 5;                // failures before a delay starts
        std::int64_t quietMs = 15 * 60'000;  // a quiet spell this long forgets the failures
        std::int64_t firstDelayMs = 1'000;   // doubles with every further failure
        std::int64_t maxDelayMs = 15 * 60'000;
    };
    // Until when attempts for this login or from this address are refused unchecked; 0 when
    // they may be checked now.
    std::int64_t LoginBlockedUntil(std::string_view login, std::string_view address,
                                   std::int64_t now);
    void RecordLoginFailure(std::string_view login, std::string_view address, std::int64_t now,
                            const ThrottleRules& rules);
    void ClearLoginFailures(std::string_view login);

  private:
    class Transaction;
    struct Session;
    // A connection of this thread's own until the lease ends; every public call holds one.
    class Lease {
      public:
        explicit Lease(Storage& storage);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

      private:
        Storage& storage_;
        Session* previous_;
    };
    SqlConnection& Conn();  // the lease's
    SqlStatement& Prepare(const char* sql);
    // Runs change in a write transaction, again (from its first read) while it loses against
    // a concurrent one; commits when it returns Ok, rolls back when it refuses.
    template <typename F>
    Outcome Committed(F change);
    // A change's row in the ledger; with a transfer, its two entries (delta to the account, the
    // opposite to the other), so that the entries of every change sum to zero.
    struct Transfer {
        const char* account;
        std::int64_t accountId;
        std::int64_t delta;
        const char* otherAccount;
        std::int64_t otherId;
    };
    void RecordChange(const char* kind, std::string_view actor, std::string_view subject);
    void RecordChange(const char* kind, std::string_view actor, std::string_view subject,
                      const Transfer& transfer);
    std::optional<DealerInfo> DealerLocked(std::int64_t id);
    std::optional<DealerInfo> DealerByLoginLocked(std::string_view login);
    std::optional<BoxInfo> BoxLocked(const BoxSerial& serial);
    Outcome SpendLocked(const DealerInfo& dealer, std::int64_t amount);
    Outcome CreateCheckLocked(const std::optional<DealerInfo>& dealer, std::string_view login,
                              std::int32_t credits, int permissions);
    void CountFailureLocked(std::string_view key, std::int64_t now, const ThrottleRules& rules);
    // A new dealer row with nothing used (parentId 0: a top-level dealer); returns its id.
    std::int64_t InsertDealerLocked(std::string_view login, const PasswordHash& hash,
                                    std::int64_t credits, int permissions, std::int64_t parentId);
    std::int64_t PriceLocked();
    // An administrator's change of one dealer that moves no credits.
    Outcome ChangeDealerLocked(std::string_view login, const char* kind, const char* sql,
                               const std::function<void(SqlStatement&)>& bind);
    // The dealer making a change that needs permission; nullopt with the refusal when it is
    // unknown or lacks it.
    std::optional<DealerInfo> ActingDealerLocked(std::int64_t dealerId, int permission,
                                                 Outcome& refused);
    // A move of a dealer's credits onto one of a box's accounts.
    struct BoxMove {
        const char* kind;     // in the ledger
        const char* account;  // the box's account that gains the credits
        // The credits the move takes from the dealer, or why the box refuses it.
        std::function<Outcome(const BoxInfo& box, std::int64_t& amount)> price;
        // Changes the box's row for the amount.
        std::function<void(const BoxInfo& box, std::int64_t amount)> apply;
    };
    // The dealer's and the box's checks, the spending and the ledger's entries around a move,
    // in one transaction.
    Outcome MoveToBox(std::int64_t dealerId, const BoxSerial& serial, const BoxMove& move);

    static thread_local Session* current_;
    std::string path_;
    int maxSessions_;
    std::mutex mutex_;  // guards what follows
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Session>> sessions_;
    std::vector<Session*> idle_;
    std::size_t opening_ = 0;
};

}  // namespace reduzer::accountd
