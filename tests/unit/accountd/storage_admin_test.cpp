// The operator's side of the database: how it is opened and created, the changes to a dealer
// that move no credits, removing a dealer, the floor of set-credits, and the backup copy.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/sha1.h"
#include "storage.h"
#include "support/temp_dir.h"

namespace reduzer::accountd {
namespace {

using test::TempDir;

// Builds a stored hash from the password's digest with 100 iterations, so a test can verify it
// with VerifyPasswordDigest just as a login would.
PasswordHash Hash(const std::string& password) {
    return HashPasswordDigest(PasswordDigest(password), 100);
}

// Keeps only the permission bits (mask 0777), so 0600 compares equal whatever the file-type bits
// are; a failed stat gives 0, which fails every 0600 expectation instead of passing it.
unsigned ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Each test starts from a newly created database holding one dealer "top" with 100 credits and
// both permissions; top_ keeps its id for the calls that take an id instead of a login.
class StorageAdminTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // CreateNew fits here because the temporary directory starts empty; on an existing file it
        // throws, as tested below.
        storage_ = std::make_unique<Storage>(Path(), OpenMode::CreateNew);
        ASSERT_EQ(storage_->AddDealer("top", Hash("pw"), 100, PermBoth, ""), Outcome::Ok);
        top_ = storage_->FindLogin("top")->id;
    }
    // The WAL and shared-memory files sit beside this path with the suffixes "-wal" and "-shm".
    std::string Path() const { return (dir_.path() / "accounts.db").string(); }

    // Declared before storage_, so it is destroyed after it: the database closes before its
    // directory is removed.
    TempDir dir_;
    std::unique_ptr<Storage> storage_;
    std::int64_t top_ = 0;
};

// Runs while the fixture's connection is still open, which the first assertion confirms by finding
// the WAL file.
TEST_F(StorageAdminTest, DatabaseAndItsWalAreForTheOwnerOnly) {
    ASSERT_TRUE(std::filesystem::exists(Path() + "-wal"));  // open, so the WAL is there
    EXPECT_EQ(ModeOf(Path()), 0600u);
    EXPECT_EQ(ModeOf(Path() + "-wal"), 0600u);
    EXPECT_EQ(ModeOf(Path() + "-shm"), 0600u);
}

// A path with one letter wrong must throw in Existing mode and leave no file behind, and CreateNew
// on the real path must throw too; the reopen at the end shows the refused CreateNew left the data
// in place.
TEST_F(StorageAdminTest, OpenModesNeverTurnAMistypedPathIntoADatabase) {
    const std::string missing = (dir_.path() / "acounts.db").string();
    EXPECT_THROW(Storage(missing, OpenMode::Existing), StorageError);
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_THROW(Storage(Path(), OpenMode::CreateNew), StorageError);
    storage_.reset();
    Storage reopened(Path(), OpenMode::Existing);
    EXPECT_TRUE(reopened.FindLogin("top"));  // CreateNew refused without touching it
}

// Turns the file back into the first schema by hand, with no disabled column, no dealers_children
// index and user_version 1, then expects an Existing open to migrate it.
TEST_F(StorageAdminTest, ADatabaseOfTheFirstSchemaGainsTheLaterChanges) {
    // Closes the fixture's connection so the raw handle alone alters the file.
    storage_.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Path().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "ALTER TABLE dealers DROP COLUMN disabled; DROP INDEX dealers_children; "
                           "PRAGMA user_version=1",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    // The raw handle db stays open, so the index query below reads the schema as the migration
    // left it.
    Storage upgraded(Path(), OpenMode::Existing);
    EXPECT_TRUE(upgraded.FindLogin("top"));
    EXPECT_EQ(upgraded.SetDisabled("top", true), Outcome::Ok);
    EXPECT_FALSE(upgraded.FindLogin("top"));
    // The migration keeps the data: the 100 credits of top survive it.
    EXPECT_EQ(upgraded.Dealer(top_)->creditsTotal, 100);
    sqlite3_stmt* index = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT 1 FROM sqlite_schema WHERE type = 'index' AND "
                                 "name = 'dealers_children'",
                                 -1, &index, nullptr),
              SQLITE_OK);
    // SQLITE_ROW means sqlite_schema has a row for the index; SQLITE_DONE would mean the migration
    // never re-created it.
    EXPECT_EQ(sqlite3_step(index), SQLITE_ROW);
    sqlite3_finalize(index);
    sqlite3_close(db);
}

// Disabling hides a dealer from FindLogin only. DealerByLogin still finds it with disabled set,
// its sub-account still logs in, and the 30 credits it gave stay spent (100 - 30 = 70). Enabling
// it again brings back the old password.
TEST_F(StorageAdminTest, DisabledDealerCannotLogInAndKeepsEverythingElse) {
    ASSERT_EQ(storage_->CreateSubAccount(top_, "sub", 30, PermResell, Hash("s")), Outcome::Ok);
    ASSERT_EQ(storage_->SetDisabled("top", true), Outcome::Ok);
    EXPECT_FALSE(storage_->FindLogin("top"));
    EXPECT_TRUE(storage_->FindLogin("sub"));  // its sub-accounts go on
    EXPECT_TRUE(storage_->DealerByLogin("top")->disabled);
    EXPECT_EQ(storage_->Dealer(top_)->balance(), 70);

    ASSERT_EQ(storage_->SetDisabled("top", false), Outcome::Ok);
    ASSERT_TRUE(storage_->FindLogin("top"));
    EXPECT_TRUE(VerifyPasswordDigest(PasswordDigest("pw"), storage_->FindLogin("top")->hash));
}

// The new password verifies and the old "pw" no longer does, so the stored hash is overwritten
// rather than added to.
TEST_F(StorageAdminTest, NewPasswordReplacesTheOldOne) {
    ASSERT_EQ(storage_->SetPassword("top", Hash("new")), Outcome::Ok);
    const auto record = storage_->FindLogin("top");
    ASSERT_TRUE(record);
    EXPECT_TRUE(VerifyPasswordDigest(PasswordDigest("new"), record->hash));
    EXPECT_FALSE(VerifyPasswordDigest(PasswordDigest("pw"), record->hash));
}

// Every operation that takes a login answers UnknownDealer for a login not in the database.
TEST_F(StorageAdminTest, ChangesToAnUnknownDealerAreRefused) {
    EXPECT_EQ(storage_->SetPassword("nobody", Hash("x")), Outcome::UnknownDealer);
    EXPECT_EQ(storage_->SetDisabled("nobody", true), Outcome::UnknownDealer);
    EXPECT_EQ(storage_->RemoveDealer("nobody"), Outcome::UnknownDealer);
    EXPECT_EQ(storage_->SetCredits("nobody", 1), Outcome::UnknownDealer);
}

// After 34 credits go to a sub-account, a total of 33 is refused as BelowUsed and the total stays
// 100. Exactly 34 is allowed and leaves a balance of 34 - 34 = 0, with the ledger still balanced.
TEST_F(StorageAdminTest, CreditsTotalNeverGoesBelowWhatWasSpent) {
    ASSERT_EQ(storage_->CreateSubAccount(top_, "sub", 34, PermResell, Hash("s")), Outcome::Ok);
    EXPECT_EQ(storage_->SetCredits("top", 33), Outcome::BelowUsed);
    EXPECT_EQ(storage_->Dealer(top_)->creditsTotal, 100);
    EXPECT_EQ(storage_->SetCredits("top", 34), Outcome::Ok);
    EXPECT_EQ(storage_->Dealer(top_)->balance(), 0);
    EXPECT_TRUE(storage_->Audit().balanced);
}

// One removal scenario; its name labels the test instance through PrintTo and the name generator.
struct RemoveCase {
    const char* name;
    std::int64_t subCredits;  // < 0: no sub-account
    std::int64_t total;       // the dealer's total before the removal
    // What RemoveDealer is expected to answer.
    Outcome outcome;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const RemoveCase& c, std::ostream* os) {
    *os << c.name;
}

class RemoveDealerTest : public StorageAdminTest,
                         public ::testing::WithParamInterface<RemoveCase> {};

// An optional sub-account is created first, then top's total is set and the ledger's change count
// is taken before the removal. Only an Ok outcome deletes the dealer. The ledger stays balanced,
// gains exactly one change for a removal, and issued still equals the total that was set.
TEST_P(RemoveDealerTest, OnlyAnEmptyDealerGoesAndTheLedgerStillBalances) {
    const RemoveCase& c = GetParam();
    if (c.subCredits >= 0) {
        ASSERT_EQ(storage_->CreateSubAccount(top_, "sub", static_cast<std::int32_t>(c.subCredits),
                                             PermResell, Hash("s")),
                  Outcome::Ok);
    }
    // The balance becomes the total minus what sub received: 0 for Empty, 1 for CreditsLeft, and
    // 10 - 10 = 0 for SubAccountAndNothingLeft, so the last case is refused for its child and not
    // for its credits.
    ASSERT_EQ(storage_->SetCredits("top", c.total), Outcome::Ok);
    const std::int64_t changes = storage_->Audit().changes;

    EXPECT_EQ(storage_->RemoveDealer("top"), c.outcome);
    const bool removed = c.outcome == Outcome::Ok;
    EXPECT_EQ(storage_->DealerByLogin("top").has_value(), !removed);
    const LedgerAudit audit = storage_->Audit();
    EXPECT_TRUE(audit.balanced);
    EXPECT_EQ(audit.changes, changes + (removed ? 1 : 0));  // entries kept, the removal booked
    EXPECT_EQ(audit.issued, c.total);
}

// Empty is removed. CreditsLeft has 1 credit left and gets NotEmpty. SubAccountAndNothingLeft has
// nothing left but has a child, so it gets HasSubAccounts.
INSTANTIATE_TEST_SUITE_P(Cases, RemoveDealerTest,
                         ::testing::Values(RemoveCase{"Empty", -1, 0, Outcome::Ok},
                                           RemoveCase{"CreditsLeft", -1, 1, Outcome::NotEmpty},
                                           RemoveCase{"SubAccountAndNothingLeft", 10, 10,
                                                      Outcome::HasSubAccounts}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A second connection on its own thread recharges sub one credit at a time while storage_ writes a
// backup. The copy must be balanced, and sub's total in it must lie between the commits counted
// before the backup began and the commits counted after the writer stopped.
TEST_F(StorageAdminTest, BackupWhileAnotherConnectionWritesIsAConsistentMoment) {
    // Starting sub at 0 makes its total equal the number of successful recharges.
    ASSERT_EQ(storage_->CreateSubAccount(top_, "sub", 0, PermResell, Hash("s")), Outcome::Ok);
    std::atomic<bool> stop{false};
    std::atomic<int> committed{0};
    std::thread writer([&] {
        Storage other(Path(), OpenMode::Existing);  // as the server would
        // The cap of 90 ends the writer even if stop is never set, and it stays under top's 100
        // credits, so every attempt can succeed.
        while (!stop && committed < 90) {
            if (other.Recharge(top_, "sub", 1) == Outcome::Ok) {
                ++committed;
            }
        }
    });
    // Waits for 20 commits so that the backup overlaps writes still in progress.
    while (committed < 20) {
        std::this_thread::yield();
    }
    // Every commit counted here finished before Backup began, so it must be in the copy; the count
    // read after join bounds the copy from above.
    const int before = committed.load();
    const std::string copy = (dir_.path() / "copy.db").string();
    storage_->Backup(copy);
    stop = true;
    writer.join();

    EXPECT_EQ(ModeOf(copy), 0600u);
    Storage restored(copy, OpenMode::Existing);
    const LedgerAudit audit = restored.Audit();
    EXPECT_TRUE(audit.balanced);
    const auto sub = restored.DealerByLogin("sub");
    ASSERT_TRUE(sub);
    EXPECT_GE(sub->creditsTotal, before);
    EXPECT_LE(sub->creditsTotal, committed.load());
    EXPECT_THROW(storage_->Backup(copy), StorageError);  // never over an existing file
}

}  // namespace
}  // namespace reduzer::accountd
