// The command line in-process, with its output in buffers.
#include "cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "core/sha1.h"
#include "server_keys.h"
#include "storage.h"
#include "support/temp_dir.h"

namespace reduzer::accountd {
namespace {

using test::TempDir;

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("REDUZER_NEW_PASSWORD", "secret", 1);
        ::unsetenv("REDUZER_ACCOUNTD_DB");
    }
    void TearDown() override { ::unsetenv("REDUZER_NEW_PASSWORD"); }

    int Run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        return RunAccountd(args, out_, err_);
    }
    std::string Db() const { return (dir_.path() / "accounts.db").string(); }

    TempDir dir_;
    std::ostringstream out_;
    std::ostringstream err_;
};

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

class CliUsage : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsage, ExitsWithTwoAndSaysWhy) {
    std::vector<std::string> args = GetParam().args;
    for (auto& a : args) {
        if (a == "DB") {
            a = Db();
        }
    }
    EXPECT_EQ(Run(args), kExitUsage);
    EXPECT_NE(err_.str().find("usage:"), std::string::npos) << err_.str();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsage,
    ::testing::Values(
        UsageCase{"NoCommand", {}}, UsageCase{"UnknownCommand", {"frobnicate"}},
        UsageCase{"UnknownOption", {"list", "--db", "DB", "--colour"}},
        UsageCase{"MissingDatabase", {"list"}}, UsageCase{"OptionWithoutValue", {"list", "--db"}},
        UsageCase{"BadSerial", {"add-box", "FF.0000", "--db", "DB"}},
        UsageCase{"CreditsNotANumber", {"set-credits", "a", "ten", "--db", "DB"}},
        UsageCase{"NegativePrice", {"set-price", "-1", "--db", "DB"}},
        UsageCase{"BadPermissions", {"add-dealer", "a", "--permissions", "all", "--db", "DB"}},
        UsageCase{"LoginTooLong", {"add-dealer", std::string(64, 'a'), "--db", "DB"}},
        UsageCase{"ServeWithoutKeys", {"serve", "--db", "DB"}},
        UsageCase{"BadListenAddress", {"serve", "--db", "DB", "--keys", "k", "--listen", "x"}},
        UsageCase{"BadLogFormat", {"serve", "--db", "DB", "--keys", "k", "--log-format", "xml"}},
        UsageCase{"NoConnectionsPerAddress",
                  {"serve", "--db", "DB", "--keys", "k", "--max-per-address", "0"}},
        UsageCase{"ZeroHandshakeTime",
                  {"serve", "--db", "DB", "--keys", "k", "--handshake-timeout", "0"}},
        UsageCase{"SessionTimeNotANumber",
                  {"serve", "--db", "DB", "--keys", "k", "--session-timeout", "soon"}},
        UsageCase{"KeygenWithoutFolder", {"keygen"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(CliTest, AdministratorBuildsADatabaseWithoutAClient) {
    ASSERT_EQ(Run({"init", "--db", Db()}), kExitOk);
    EXPECT_EQ(Run({"add-dealer", "alice", "--credits", "100", "--db", Db()}), kExitOk);
    EXPECT_EQ(
        Run({"add-dealer", "bob", "--permissions", "resell", "--parent", "alice", "--db", Db()}),
        kExitOk);
    EXPECT_EQ(Run({"add-dealer", "bob", "--db", Db()}), kExitFailure);
    EXPECT_NE(err_.str().find("already registered"), std::string::npos);
    EXPECT_EQ(Run({"add-dealer", "carol", "--parent", "nobody", "--db", Db()}), kExitFailure);
    EXPECT_EQ(Run({"add-box", "FF.0000:0000-0000:0001", "--expired", "--db", Db()}), kExitOk);
    EXPECT_EQ(Run({"add-box", "ff.0000-0000-0000-0001", "--db", Db()}), kExitFailure);
    EXPECT_EQ(Run({"set-credits", "alice", "150", "--db", Db()}), kExitOk);
    EXPECT_EQ(Run({"set-credits", "nobody", "1", "--db", Db()}), kExitFailure);
    EXPECT_EQ(Run({"set-price", "12", "--db", Db()}), kExitOk);
    ::setenv("REDUZER_ACCOUNTD_DB", Db().c_str(), 1);
    EXPECT_EQ(Run({"list"}), kExitOk);
    const std::string listing = out_.str();
    EXPECT_NE(listing.find("support extension price: 12"), std::string::npos);
    EXPECT_NE(listing.find("FF.0000:0000-0000:0001"), std::string::npos);
    EXPECT_NE(listing.find("balanced"), std::string::npos);
    EXPECT_NE(listing.find("150 credits issued"), std::string::npos);

    Storage storage(Db());
    const auto bob = storage.Dealer(storage.FindLogin("bob")->id);
    EXPECT_EQ(bob->permissions, PermResell);
    EXPECT_EQ(bob->parentLogin, "alice");
    EXPECT_TRUE(VerifyPasswordDigest(PasswordDigest("secret"), storage.FindLogin("bob")->hash));
}

TEST_F(CliTest, AddDealerWithoutPasswordSourceIsAUsageError) {
    ::unsetenv("REDUZER_NEW_PASSWORD");
    if (::isatty(0)) {
        GTEST_SKIP() << "standard input is a terminal";
    }
    ASSERT_EQ(Run({"init", "--db", Db()}), kExitOk);
    EXPECT_EQ(Run({"add-dealer", "alice", "--db", Db()}), kExitUsage);
}

TEST_F(CliTest, KeygenWritesPrivateKeysForTheOwnerOnlyAndKeepsExistingOnes) {
    const auto keys = dir_.path() / "keys";
    ASSERT_EQ(Run({"keygen", keys.string()}), kExitOk);
    struct stat st {};
    ASSERT_EQ(::stat((keys / "server-auth.pem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((keys / "key-transport.pem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string error;
    const auto first = LoadServerKeys(keys, error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(first->serverAuth.Bits(), 512);
    EXPECT_EQ(first->keyTransport.Bits(), 1024);
    EXPECT_LE(first->keyTransport.PublicKey().exponent.size(), 2u);

    EXPECT_EQ(Run({"keygen", keys.string()}), kExitFailure);
    EXPECT_EQ(LoadServerKeys(keys, error)->serverAuth.PublicKey().modulus,
              first->serverAuth.PublicKey().modulus);
    EXPECT_EQ(Run({"keygen", keys.string(), "--force"}), kExitOk);
    EXPECT_NE(LoadServerKeys(keys, error)->serverAuth.PublicKey().modulus,
              first->serverAuth.PublicKey().modulus);
}

class CliMissingDatabase : public CliTest,
                           public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(CliMissingDatabase, FailsWithoutCreatingIt) {
    const auto keys = dir_.path() / "keys";
    ASSERT_EQ(Run({"keygen", keys.string()}), kExitOk);
    const std::string mistyped = (dir_.path() / "acounts.db").string();
    std::vector<std::string> args = GetParam();
    for (auto& a : args) {
        a = a == "KEYS" ? keys.string() : a == "OUT" ? (dir_.path() / "copy.db").string() : a;
    }
    args.insert(args.end(), {"--db", mistyped});
    EXPECT_EQ(Run(args), kExitFailure);
    EXPECT_NE(err_.str().find("no database at " + mistyped), std::string::npos) << err_.str();
    EXPECT_FALSE(std::filesystem::exists(mistyped));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "copy.db"));
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommandButInit, CliMissingDatabase,
    ::testing::Values(
        std::vector<std::string>{"serve", "--keys", "KEYS", "--listen", "127.0.0.1:0"},
        std::vector<std::string>{"list"}, std::vector<std::string>{"add-dealer", "a"},
        std::vector<std::string>{"add-box", "FF.0000:0000-0000:0001"},
        std::vector<std::string>{"set-credits", "a", "1"},
        std::vector<std::string>{"set-price", "1"}, std::vector<std::string>{"set-password", "a"},
        std::vector<std::string>{"disable", "a"}, std::vector<std::string>{"enable", "a"},
        std::vector<std::string>{"remove-dealer", "a"}, std::vector<std::string>{"backup", "OUT"}),
    [](const auto& tested) {
        std::string name = tested.param[0];
        std::erase(name, '-');
        return name;
    });

TEST_F(CliTest, InitCreatesAnOwnerOnlyDatabaseOnce) {
    ASSERT_EQ(Run({"init", "--db", Db()}), kExitOk);
    struct stat st {};
    ASSERT_EQ(::stat(Db().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(Run({"add-dealer", "alice", "--db", Db()}), kExitOk);
    EXPECT_EQ(Run({"init", "--db", Db()}), kExitFailure);
    EXPECT_NE(err_.str().find("already exists"), std::string::npos) << err_.str();
    EXPECT_TRUE(Storage(Db()).FindLogin("alice"));
}

TEST_F(CliTest, OperatorLooksAfterADealer) {
    ASSERT_EQ(Run({"init", "--db", Db()}), kExitOk);
    ASSERT_EQ(Run({"add-dealer", "alice", "--credits", "100", "--db", Db()}), kExitOk);
    ASSERT_EQ(Run({"add-dealer", "bob", "--parent", "alice", "--db", Db()}), kExitOk);
    {
        Storage storage(Db());
        ASSERT_EQ(storage.CreateSubAccount(storage.FindLogin("alice")->id, "shop", 34, PermResell,
                                           HashPasswordDigest(PasswordDigest("s"), 100)),
                  Outcome::Ok);
    }

    ::setenv("REDUZER_ACCOUNTD_PASSWORD", "", 1);
    EXPECT_EQ(Run({"set-password", "alice", "--db", Db()}), kExitFailure);
    EXPECT_NE(err_.str().find("empty"), std::string::npos) << err_.str();
    EXPECT_EQ(Run({"add-dealer", "carol", "--db", Db()}), kExitFailure);
    ::setenv("REDUZER_ACCOUNTD_PASSWORD", "new secret", 1);
    EXPECT_EQ(Run({"set-password", "alice", "--db", Db()}), kExitOk);
    EXPECT_EQ(Run({"set-password", "nobody", "--db", Db()}), kExitFailure);
    ::unsetenv("REDUZER_ACCOUNTD_PASSWORD");

    EXPECT_EQ(Run({"set-credits", "alice", "33", "--db", Db()}), kExitFailure);
    EXPECT_NE(err_.str().find("already used"), std::string::npos) << err_.str();
    EXPECT_EQ(Run({"disable", "alice", "--db", Db()}), kExitOk);
    EXPECT_EQ(Run({"list", "--db", Db()}), kExitOk);
    EXPECT_NE(out_.str().find("(disabled)"), std::string::npos) << out_.str();
    EXPECT_EQ(Run({"remove-dealer", "alice", "--db", Db()}), kExitFailure);
    EXPECT_NE(err_.str().find("sub-accounts"), std::string::npos) << err_.str();
    EXPECT_EQ(Run({"remove-dealer", "shop", "--db", Db()}), kExitFailure);
    EXPECT_NE(err_.str().find("still has credits"), std::string::npos) << err_.str();
    EXPECT_EQ(Run({"remove-dealer", "bob", "--db", Db()}), kExitOk);

    Storage storage(Db());
    EXPECT_FALSE(storage.FindLogin("alice"));
    EXPECT_FALSE(storage.DealerByLogin("bob"));
    EXPECT_EQ(storage.DealerByLogin("alice")->creditsTotal, 100);
    ASSERT_EQ(Run({"enable", "alice", "--db", Db()}), kExitOk);
    const auto alice = storage.FindLogin("alice");
    ASSERT_TRUE(alice);
    EXPECT_TRUE(VerifyPasswordDigest(PasswordDigest("new secret"), alice->hash));
    EXPECT_FALSE(VerifyPasswordDigest(PasswordDigest("secret"), alice->hash));
}

TEST_F(CliTest, BackupIsADatabaseOfItsOwnAndNeverOverwrites) {
    ASSERT_EQ(Run({"init", "--db", Db()}), kExitOk);
    ASSERT_EQ(Run({"add-dealer", "alice", "--credits", "7", "--db", Db()}), kExitOk);
    const std::string copy = (dir_.path() / "copy.db").string();
    ASSERT_EQ(Run({"backup", copy, "--db", Db()}), kExitOk);
    ASSERT_EQ(Run({"add-dealer", "bob", "--db", Db()}), kExitOk);
    EXPECT_EQ(Run({"backup", copy, "--db", Db()}), kExitFailure);

    std::filesystem::remove(Db());
    ASSERT_EQ(Run({"list", "--db", copy}), kExitOk);
    EXPECT_NE(out_.str().find("alice"), std::string::npos) << out_.str();
    EXPECT_EQ(out_.str().find("bob"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("7 credits issued, balanced"), std::string::npos) << out_.str();
}

}  // namespace
}  // namespace reduzer::accountd
