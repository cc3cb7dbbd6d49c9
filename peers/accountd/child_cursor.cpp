#include "child_cursor.h"

#include <sqlite3.h>

#include "pg_child_cursor.h"
#include "sql_connection.h"

namespace reduzer::accountd {
namespace {

constexpr int kBusyTimeoutMs = 10'000;

class SqliteChildCursor : public ChildCursor {
  public:
    SqliteChildCursor(const std::string& databasePath, std::int64_t dealerId);
    ~SqliteChildCursor() override;
    SqliteChildCursor(const SqliteChildCursor&) = delete;
    SqliteChildCursor& operator=(const SqliteChildCursor&) = delete;
    bool Next(Storage::ChildAccount& child) override;
    void Rewind() override;
    void ForEachLogin(const std::function<void(std::string_view login)>& visit) override;

  private:
    void Close();
    [[noreturn]] void Fail(const char* what);
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    sqlite3_stmt* logins_ = nullptr;  // from the index dealers_children alone
    std::int64_t dealerId_;
};

SqliteChildCursor::SqliteChildCursor(const std::string& databasePath, std::int64_t dealerId)
    : dealerId_(dealerId) {
    const auto fail = [this](const char* what) {
        std::string message =
            std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
        Close();
        throw StorageError(message);
    };
    if (sqlite3_open_v2(databasePath.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        fail("open");
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // One of these per streamed answer: a small page cache keeps each connection's memory
    // near the chunk it sends (the default would allow 2 MiB each).
    if (sqlite3_exec(db_, "PRAGMA cache_size=-128", nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail("cache size");
    }
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail("begin");
    }
    if (sqlite3_prepare_v2(db_,
                           "SELECT id, login, credits_total, credits_used, permissions "
                           "FROM dealers WHERE parent_id = ? ORDER BY id",
                           -1, &stmt_, nullptr) != SQLITE_OK) {
        fail("prepare");
    }
    if (sqlite3_prepare_v2(db_, "SELECT login FROM dealers WHERE parent_id = ? ORDER BY id", -1,
                           &logins_, nullptr) != SQLITE_OK) {
        fail("prepare");
    }
    Rewind();
}

SqliteChildCursor::~SqliteChildCursor() {
    Close();
}

void SqliteChildCursor::Close() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    sqlite3_finalize(logins_);
    logins_ = nullptr;
    if (db_) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

void SqliteChildCursor::Rewind() {
    sqlite3_reset(stmt_);
    sqlite3_bind_int64(stmt_, 1, dealerId_);
}

void SqliteChildCursor::Fail(const char* what) {
    throw StorageError(std::string(what) + ": " + sqlite3_errmsg(db_));
}

void SqliteChildCursor::ForEachLogin(const std::function<void(std::string_view login)>& visit) {
    sqlite3_reset(logins_);
    sqlite3_bind_int64(logins_, 1, dealerId_);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(logins_)) == SQLITE_ROW) {
        const void* login = sqlite3_column_blob(logins_, 0);
        const int size = sqlite3_column_bytes(logins_, 0);
        visit(login ? std::string_view(static_cast<const char*>(login),
                                       static_cast<std::size_t>(size))
                    : std::string_view());
    }
    if (rc != SQLITE_DONE) {
        Fail("step");
    }
    sqlite3_reset(logins_);
    Rewind();
}

bool SqliteChildCursor::Next(Storage::ChildAccount& child) {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_DONE) {
        return false;
    }
    if (rc != SQLITE_ROW) {
        Fail("step");
    }
    child.id = sqlite3_column_int64(stmt_, 0);
    const void* login = sqlite3_column_blob(stmt_, 1);
    const int size = sqlite3_column_bytes(stmt_, 1);
    child.login =
        login ? std::string_view(static_cast<const char*>(login), static_cast<std::size_t>(size))
              : std::string_view();
    child.creditsTotal = sqlite3_column_int64(stmt_, 2);
    child.creditsUsed = sqlite3_column_int64(stmt_, 3);
    child.permissions = sqlite3_column_int(stmt_, 4);
    return true;
}

}  // namespace

void ChildCursor::ForEachLogin(const std::function<void(std::string_view login)>& visit) {
    Storage::ChildAccount child;
    while (Next(child)) {
        visit(child.login);
    }
    Rewind();
}

std::unique_ptr<ChildCursor> OpenChildCursor(const std::string& database, std::int64_t dealerId) {
    if (IsPostgresUri(database)) {
        return OpenPostgresChildCursor(database, dealerId);
    }
    return std::make_unique<SqliteChildCursor>(database, dealerId);
}

}  // namespace reduzer::accountd
