// A PostgreSQL database carries its schema version: init writes it, the server and the
// operator's commands refuse any other, and migrate moves an older one forward. The command
// line takes a URI wherever it takes a file, and a lost connection is replaced.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "cli.h"
#include "core/sha1.h"
#include "storage.h"
#include "support/test_database.h"

namespace reduzer::accountd {
namespace {

using test::Backend;
using test::TestDatabase;

struct VersionCase {
    const char* name;
    const char* change;   // applied to a database of the current schema
    const char* refusal;  // in what a plain open says
    bool migrates;        // whether migrate brings it back
};

class PgSchemaTest : public ::testing::TestWithParam<VersionCase> {
  protected:
    TestDatabase db_{Backend::Postgres};
};

TEST_P(PgSchemaTest, AnotherVersionIsRefusedUntilMigrated) {
    {
        Storage created(db_.name(), OpenMode::CreateNew);
        ASSERT_EQ(
            created.AddDealer("top", HashPasswordDigest(PasswordDigest("pw"), 1), 50, PermBoth, ""),
            Outcome::Ok);
    }
    db_.Execute(GetParam().change);
    try {
        Storage refused(db_.name(), OpenMode::Existing);
        FAIL() << "opened";
    } catch (const StorageError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().refusal), std::string::npos) << e.what();
    }
    if (!GetParam().migrates) {
        EXPECT_THROW(Storage(db_.name(), OpenMode::Migrate), StorageError);
        return;
    }
    { Storage migrated(db_.name(), OpenMode::Migrate); }
    Storage storage(db_.name(), OpenMode::Existing);
    EXPECT_EQ(storage.SetDisabled("top", true), Outcome::Ok);
    EXPECT_FALSE(storage.FindLogin("top"));
    EXPECT_EQ(storage.DealerByLogin("top")->creditsTotal, 50);
    EXPECT_TRUE(storage.Audit().balanced);
}

INSTANTIATE_TEST_SUITE_P(Versions, PgSchemaTest,
                         ::testing::Values(VersionCase{"First",
                                                       "ALTER TABLE dealers DROP COLUMN disabled; "
                                                       "UPDATE schema_version SET version = 1",
                                                       "migrate moves it forward", true},
                                           VersionCase{"Newer",
                                                       "UPDATE schema_version SET version = 99",
                                                       "a newer program", false},
                                           VersionCase{"None", "DROP TABLE schema_version",
                                                       "init --db URI creates one", false}),
                         [](const auto& p) { return std::string(p.param.name); });

class PgCliTest : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv("REDUZER_NEW_PASSWORD", "secret", 1); }
    void TearDown() override { ::unsetenv("REDUZER_NEW_PASSWORD"); }
    int Run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        args.insert(args.end(), {"--db", db_.name()});
        return RunAccountd(args, out_, err_);
    }
    TestDatabase db_{Backend::Postgres};
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(PgCliTest, TheOperatorsCommandsWorkOnAUri) {
    EXPECT_EQ(Run({"init"}), kExitOk) << err_.str();
    EXPECT_EQ(Run({"init"}), kExitFailure);
    EXPECT_NE(err_.str().find("already holds"), std::string::npos) << err_.str();
    EXPECT_EQ(Run({"add-dealer", "alice", "--credits", "40"}), kExitOk) << err_.str();
    EXPECT_EQ(Run({"set-price", "5"}), kExitOk) << err_.str();
    EXPECT_EQ(Run({"migrate"}), kExitOk) << err_.str();
    EXPECT_EQ(Run({"list"}), kExitOk) << err_.str();
    EXPECT_NE(out_.str().find("alice"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("balanced"), std::string::npos) << out_.str();
    // pg_dump, not this program, copies a shared database.
    EXPECT_EQ(Run({"backup", "/tmp/never-written.db"}), kExitFailure);
    EXPECT_NE(err_.str().find("pg_dump"), std::string::npos) << err_.str();
}

// A restarted database server, or a cut link, fails the calls under way; the next ones run on
// a new connection.
TEST(PgConnectionTest, ALostConnectionIsReplacedOnTheNextCall) {
    const TestDatabase db(Backend::Postgres);
    Storage storage(db.name());
    ASSERT_EQ(
        storage.AddDealer("top", HashPasswordDigest(PasswordDigest("pw"), 1), 5, PermBoth, ""),
        Outcome::Ok);
    const auto cutLinks = [&] {
        db.Execute(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
            "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    };
    cutLinks();
    EXPECT_THROW(storage.Dealers(), StorageError);
    ASSERT_EQ(storage.Dealers().size(), 1u);
    EXPECT_EQ(storage.SetCredits("top", 9), Outcome::Ok);
    // The same within a write transaction, whose statements go out without waiting.
    cutLinks();
    EXPECT_THROW(storage.SetCredits("top", 7), StorageError);
    EXPECT_EQ(storage.Dealer(storage.FindLogin("top")->id)->creditsTotal, 9);
    EXPECT_EQ(storage.SetCredits("top", 8), Outcome::Ok);
    EXPECT_TRUE(storage.Audit().balanced);
}

}  // namespace
}  // namespace reduzer::accountd
