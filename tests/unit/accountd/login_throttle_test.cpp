// Failed logins counted in the database: after the free failures, attempts for that login or
// from that address are refused unchecked for a delay that doubles up to its cap; a quiet
// spell forgets; the counts outlive the process.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "storage.h"
#include "support/temp_dir.h"

namespace reduzer::accountd {
namespace {

using test::TempDir;

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
const Storage::ThrottleRules kRules;  // 5 free, 15 min quiet, 1 s doubling to 15 min

class LoginThrottleTest : public ::testing::Test {
  protected:
    void SetUp() override { Open(); }
    void Open() {
        storage_.reset();
        storage_ = std::make_unique<Storage>((dir_.path() / "accounts.db").string());
    }
    void Fail(const char* login, const char* address, int times, std::int64_t at) {
        for (int i = 0; i < times; ++i) {
            storage_->RecordLoginFailure(login, address, at, kRules);
        }
    }
    std::int64_t Blocked(const char* login, const char* address, std::int64_t at) {
        return storage_->LoginBlockedUntil(login, address, at);
    }

    TempDir dir_;
    std::unique_ptr<Storage> storage_;
};

TEST_F(LoginThrottleTest, DelayStartsAfterTheFreeFailuresAndDoublesToItsCap) {
    const std::int64_t t0 = 1'700'000'000'000;
    Fail("dealer", "10.0.0.1", 4, t0);
    EXPECT_EQ(Blocked("dealer", "10.0.0.1", t0), 0);
    // Each failure made right when the previous delay ends earns twice the delay.
    struct Step {
        std::int64_t delay;
    };
    const Step steps[] = {{1 * kSecond},   {2 * kSecond},   {4 * kSecond},  {8 * kSecond},
                          {16 * kSecond},  {32 * kSecond},  {64 * kSecond}, {128 * kSecond},
                          {256 * kSecond}, {512 * kSecond}, {15 * kMinute}, {15 * kMinute}};
    std::int64_t now = t0;
    for (const Step& step : steps) {
        Fail("dealer", "10.0.0.1", 1, now);
        EXPECT_EQ(Blocked("dealer", "10.0.0.1", now), now + step.delay);
        EXPECT_EQ(Blocked("dealer", "10.0.0.1", now + step.delay - 1), now + step.delay);
        EXPECT_EQ(Blocked("dealer", "10.0.0.1", now + step.delay), 0);  // the delay is over
        now += step.delay;
    }
}

TEST_F(LoginThrottleTest, LoginAndAddressAreEachCounted) {
    const std::int64_t t0 = 1'700'000'000'000;
    struct Case {
        const char* name;
        const char* failLogin;
        const char* failAddress;
        const char* tryLogin;
        const char* tryAddress;
        bool blocked;
    };
    const Case cases[] = {
        {"same login, other address", "a", "10.0.0.1", "a", "10.0.0.2", true},
        {"other login, same address", "b", "10.0.0.3", "c", "10.0.0.3", true},
        {"other login, other address", "d", "10.0.0.4", "e", "10.0.0.5", false},
    };
    for (const Case& c : cases) {
        Fail(c.failLogin, c.failAddress, 5, t0);
        EXPECT_EQ(Blocked(c.tryLogin, c.tryAddress, t0 + 1) != 0, c.blocked) << c.name;
    }
}

TEST_F(LoginThrottleTest, CountsSurviveARestartAndAQuietSpellForgetsThem) {
    const std::int64_t t0 = 1'700'000'000'000;
    Fail("dealer", "10.0.0.1", 5, t0);
    Open();
    EXPECT_EQ(Blocked("dealer", "10.0.0.1", t0 + 10), t0 + kSecond);
    // Still counting a little later: the next failure doubles the delay.
    Fail("dealer", "10.0.0.1", 1, t0 + 10 * kSecond);
    EXPECT_EQ(Blocked("dealer", "10.0.0.1", t0 + 10 * kSecond), t0 + 12 * kSecond);
    // After fifteen quiet minutes the count starts again: one failure is free.
    const std::int64_t later = t0 + 12 * kSecond + 15 * kMinute + 1;
    Fail("dealer", "10.0.0.1", 1, later);
    EXPECT_EQ(Blocked("dealer", "10.0.0.1", later), 0);
}

TEST_F(LoginThrottleTest, ForgottenCountsLeaveNoRows) {
    const std::int64_t t0 = 1'700'000'000'000;
    for (int i = 0; i < 50; ++i) {
        Fail(("made-up" + std::to_string(i)).c_str(), "10.0.0.9", 1, t0);
    }
    // The address earned the longest delay: 15 minutes, then 15 quiet ones.
    Fail("dealer", "10.0.0.1", 1, t0 + 31 * kMinute);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_.path() / "accounts.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM login_failures", -1, &count, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 2);  // the last failure's login and address
    sqlite3_finalize(count);
    sqlite3_close(db);
}

TEST_F(LoginThrottleTest, ASuccessForgetsTheLoginButNotTheAddress) {
    const std::int64_t t0 = 1'700'000'000'000;
    Fail("dealer", "10.0.0.1", 5, t0);
    storage_->ClearLoginFailures("dealer");
    EXPECT_EQ(Blocked("dealer", "10.0.0.2", t0), 0);
    EXPECT_NE(Blocked("other", "10.0.0.1", t0), 0);
}

}  // namespace
}  // namespace reduzer::accountd
