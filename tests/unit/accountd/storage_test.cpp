/*
 * Drives the credit ledger of Storage through one fixture that runs every test on both backends,
 * SQLite and Postgres. For each backend it makes a fresh TestDatabase, a dealer "top" with 100
 * credits, one registered box and a support price of 10. Each test then makes moves through
 * Storage and checks balances, box state and Audit. Tamper writes SQL straight to the backend past
 * Storage, so the tests can show that Audit notices. The threaded test opens further Storage
 * connections on the same path, and AddOneYear is checked on its own against fixed timestamps.
 */
#include "storage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/sha1.h"
#include "support/test_database.h"

namespace reduzer::accountd {
namespace {

using test::Backend;
using test::TestDatabase;

// Uses 100 iterations, the count OnlyASaltedSlowHashOfTheDigestIsStored reads back from the
// record.
PasswordHash Hash(const std::string& password) {
    return HashPasswordDigest(PasswordDigest(password), 100);
}

class StorageTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        path_ = db_.name();
        storage_ = std::make_unique<Storage>(path_);
        ASSERT_EQ(storage_->AddDealer("top", Hash("pw"), 100, PermBoth, ""), Outcome::Ok);
        top_ = storage_->FindLogin("top")->id;
        // Registers kBox so that box moves and ExtendSupport have a box to act on.
        ASSERT_EQ(storage_->AddBox(kBox, 0), Outcome::Ok);
        // The price ExtendSupport charges: the tests see it as 10 credits used by top and 10
        // supportCredits on the box.
        storage_->SetPrice(10);
    }
    // Changes the data without a ledger entry, the case Audit must detect.
    void Tamper(const char* sql) { db_.Execute(sql); }

    // The serial of the one box registered in SetUp.
    const BoxSerial kBox{0xFF, 0, 0, 0, 0, 0, 0, 0, 1};
    // Built from the backend parameter and declared before storage_, so storage_ is destroyed
    // first.
    TestDatabase db_{GetParam()};
    std::string path_;
    std::unique_ptr<Storage> storage_;
    std::int64_t top_ = 0;
};

// Makes one of each move, reopens, and reads the stored values. Top spent 30 on creating sub, 5 on
// the recharge, 7 on the box and 10 on support, and its total is the 200 set last. Sub holds 30 +
// 5 = 35.
TEST_P(StorageTest, EveryMoveKeepsTheLedgerBalancedAndSurvivesAReopen) {
    ASSERT_EQ(storage_->CreateSubAccount(top_, "sub", 30, PermResell, Hash("s")), Outcome::Ok);
    ASSERT_EQ(storage_->Recharge(top_, "sub", 5), Outcome::Ok);
    ASSERT_EQ(storage_->AddCreditsToBox(top_, kBox, 7), Outcome::Ok);
    ASSERT_EQ(storage_->ExtendSupport(top_, kBox, 1000), Outcome::Ok);
    // A connection opened with Existing mode on the fixture's path creates nothing, so it finds
    // the same data the first one wrote; this is how the server would share the file.
    ASSERT_EQ(storage_->SetCredits("top", 200), Outcome::Ok);
    // The reset comes first, so the old connection closes before the new one opens.
    storage_.reset();
    storage_ = std::make_unique<Storage>(path_);

    const auto top = storage_->Dealer(top_);
    EXPECT_EQ(top->creditsTotal, 200);
    EXPECT_EQ(top->creditsUsed, 30 + 5 + 7 + 10);
    const auto children = storage_->Children(top_);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].creditsTotal, 35);
    const auto box = storage_->Box(kBox);
    EXPECT_EQ(box->credits, 7);
    EXPECT_EQ(box->supportCredits, 10);
    EXPECT_EQ(box->supportEnd, AddOneYear(1000));
    const LedgerAudit audit = storage_->Audit();
    EXPECT_TRUE(audit.balanced);
    EXPECT_EQ(audit.issued, 200);
}

// Adds one credit to the box by SQL, with no ledger entry; Audit must then report exactly one
// mismatch, and its text must start with "box ".
TEST_P(StorageTest, AuditFindsABalanceChangedBehindTheLedgersBack) {
    ASSERT_EQ(storage_->AddCreditsToBox(top_, kBox, 7), Outcome::Ok);
    ASSERT_TRUE(storage_->Audit().balanced);
    Tamper("UPDATE boxes SET credits = credits + 1");
    const LedgerAudit audit = storage_->Audit();
    EXPECT_FALSE(audit.balanced);
    ASSERT_EQ(audit.mismatches.size(), 1u);
    // rfind with position 0 returns 0 only when the text starts with "box ".
    EXPECT_EQ(audit.mismatches[0].rfind("box ", 0), 0u) << audit.mismatches[0];
}

// None of these refused moves may add a ledger change or spend a credit. 101 is more than the
// balance of 100, "nobody" is not top's client, "top" already exists, a default serial was never
// registered, and a support time of -5 is answered NotExpired.
TEST_P(StorageTest, RefusedMovesChangeNothing) {
    const LedgerAudit before = storage_->Audit();
    EXPECT_EQ(storage_->AddCreditsToBox(top_, kBox, 101), Outcome::NoCredits);
    EXPECT_EQ(storage_->Recharge(top_, "nobody", 1), Outcome::NotYourClient);
    EXPECT_EQ(storage_->CreateSubAccount(top_, "top", 1, PermBoth, Hash("x")),
              Outcome::LoginExists);
    EXPECT_EQ(storage_->ExtendSupport(top_, BoxSerial{}, 1000), Outcome::NotRegistered);
    EXPECT_EQ(storage_->ExtendSupport(top_, kBox, -5), Outcome::NotExpired);
    EXPECT_EQ(storage_->Audit().changes, before.changes);
    EXPECT_EQ(storage_->Dealer(top_)->balance(), 100);
}

// The login holds a quote, SQL text and a lone non-UTF-8 byte. It must be stored and found
// unchanged, and the table must still hold both dealers afterwards.
TEST_P(StorageTest, LoginsAreBytesBoundAsParameters) {
    const std::string odd = "x'); DELETE FROM dealers; --\xE9";
    ASSERT_EQ(storage_->CreateSubAccount(top_, odd, 1, PermBoth, Hash("x")), Outcome::Ok);
    EXPECT_TRUE(storage_->FindLogin(odd));
    EXPECT_TRUE(storage_->FindLogin("top"));
    EXPECT_EQ(storage_->Dealers().size(), 2u);
}

// The record keeps 100 iterations, a 16-byte salt and a hash that differs from the raw digest. It
// accepts the right digest and rejects one that differs only in case.
TEST_P(StorageTest, OnlyASaltedSlowHashOfTheDigestIsStored) {
    const Sha1Digest digest = PasswordDigest("pw");
    const auto record = storage_->FindLogin("top");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->hash.iterations, 100u);
    EXPECT_EQ(record->hash.salt.size(), 16u);
    EXPECT_NE(Bytes(digest.begin(), digest.end()), record->hash.hash);
    EXPECT_TRUE(VerifyPasswordDigest(digest, record->hash));
    EXPECT_FALSE(VerifyPasswordDigest(PasswordDigest("pW"), record->hash));
    // The same password gets another salt and so another hash.
    EXPECT_NE(Hash("pw").hash, record->hash.hash);
}

// Two connections (as two servers would have) spend the same credits at once: every move
// answered Ok is in the ledger, none beyond the balance is.
TEST_P(StorageTest, ConcurrentMovesFromTwoConnectionsNeverOverspend) {
    // Starting sub at 0 makes its total count only the successful recharges.
    ASSERT_EQ(storage_->CreateSubAccount(top_, "sub", 0, PermResell, Hash("s")), Outcome::Ok);
    std::atomic<int> boxMoves{0};
    std::atomic<int> recharges{0};
    std::vector<std::thread> threads;
    // Two threads, each with its own connection, make 40 rounds of one single-credit box move and
    // one two-credit recharge.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            Storage own(path_, OpenMode::Existing);
            for (int i = 0; i < 40; ++i) {
                if (own.AddCreditsToBox(top_, kBox, 1) == Outcome::Ok) {
                    ++boxMoves;
                }
                if (own.Recharge(top_, "sub", 2) == Outcome::Ok) {
                    ++recharges;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto top = storage_->Dealer(top_);
    // The spent credits must match the Ok answers exactly, one per box move and two per recharge,
    // so no Ok went unbooked and no refusal was booked.
    EXPECT_EQ(top->creditsUsed, boxMoves + 2 * recharges);
    EXPECT_GE(top->balance(), 0);
    EXPECT_LT(top->balance(), 2);  // 160 credits asked for, 100 there
    EXPECT_EQ(storage_->Box(kBox)->credits, boxMoves);
    EXPECT_EQ(storage_->DealerByLogin("sub")->creditsTotal, 2 * recharges);
    const LedgerAudit audit = storage_->Audit();
    EXPECT_TRUE(audit.balanced);
    EXPECT_EQ(audit.changes, 4 + boxMoves + recharges);  // 4: the set-up's own changes
}

// Each StorageTest runs once per backend, named by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, StorageTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& p) { return test::BackendName(p.param); });

// Unix timestamps in seconds: the input and the expected result.
struct YearCase {
    std::int64_t from;
    std::int64_t to;
};

class AddOneYearTest : public ::testing::TestWithParam<YearCase> {};

TEST_P(AddOneYearTest, MovesToTheSameDayNextYear) {
    EXPECT_EQ(AddOneYear(GetParam().from), GetParam().to);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, AddOneYearTest,
    ::testing::Values(YearCase{1677628800, 1709251200},    // 2023-03-01 -> 2024-03-01
                      YearCase{1709164800, 1740787200},    // 2024-02-29 -> 2025-03-01
                      YearCase{1704067199, 1735689599}));  // 2023-12-31 23:59:59 -> 2024-12-31

}  // namespace
}  // namespace reduzer::accountd
