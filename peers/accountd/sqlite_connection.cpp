#include "sqlite_connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace reduzer::accountd {
namespace {

constexpr int kBusyTimeoutMs = 10'000;

const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS settings(
    key TEXT PRIMARY KEY,
    value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS dealers(
    id INTEGER PRIMARY KEY,
    login BLOB NOT NULL UNIQUE,
    salt BLOB NOT NULL,
    iterations INTEGER NOT NULL,
    hash BLOB NOT NULL,
    credits_total INTEGER NOT NULL DEFAULT 0,
    credits_used INTEGER NOT NULL DEFAULT 0,
    permissions INTEGER NOT NULL CHECK(permissions BETWEEN 0 AND 3),
    parent_id INTEGER REFERENCES dealers(id),
    created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS boxes(
    id INTEGER PRIMARY KEY,
    serial BLOB NOT NULL UNIQUE CHECK(length(serial) = 9),
    credits INTEGER NOT NULL DEFAULT 0,
    support_credits INTEGER NOT NULL DEFAULT 0,
    support_end INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS ledger(
    id INTEGER PRIMARY KEY,
    time INTEGER NOT NULL,
    kind TEXT NOT NULL,
    actor BLOB NOT NULL,
    subject BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS ledger_entries(
    ledger_id INTEGER NOT NULL REFERENCES ledger(id),
    account TEXT NOT NULL CHECK(account IN ('admin', 'dealer', 'box', 'box-support')),
    account_id INTEGER NOT NULL,
    delta INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS ledger_entries_by_account ON ledger_entries(account, account_id);
)SQL";

// Changes to the schema above, each run once on a database whose user_version is below its
// version, in order. Later changes go at the end with the next version.
struct Migration {
    int version;
    const char* sql;
};
const Migration kMigrations[] = {
    {1, "SELECT 1"},  // the tables above
    {2, "ALTER TABLE dealers ADD COLUMN disabled INTEGER NOT NULL DEFAULT 0"},
    // The own-information answer is measured before it is sent: its logins in creation order
    // straight from an index, without a lookup of each row (about half the time).
    {3,
     "DROP INDEX IF EXISTS dealers_by_parent; "
     "CREATE INDEX IF NOT EXISTS dealers_children ON dealers(parent_id, id, login)"},
};

// Failed logins: key is 'l' + login or 'a' + source address; times in Unix milliseconds.
const char* const kThrottleSchema = R"SQL(
CREATE TABLE IF NOT EXISTS login_failures(
    key BLOB PRIMARY KEY,
    failures INTEGER NOT NULL,
    last_failure INTEGER NOT NULL,
    blocked_until INTEGER NOT NULL);
)SQL";

class SqliteStatement : public SqlStatement {
  public:
    SqliteStatement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) !=
            SQLITE_OK) {
            throw StorageError(std::string("prepare: ") + sqlite3_errmsg(db));
        }
    }
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqlStatement& Bind(int index, std::int64_t value) override {
        Check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    SqlStatement& Bind(int index, std::string_view bytes) override {
        Check(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
        return *this;
    }
    SqlStatement& BindText(int index, std::string_view text) override {
        Check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                  SQLITE_UTF8));
        return *this;
    }
    SqlStatement& BindNull(int index) override {
        Check(sqlite3_bind_null(stmt_, index));
        return *this;
    }
    bool Step() override {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        throw StorageError(std::string("step: ") + sqlite3_errmsg(db_));
    }
    std::int64_t Int(int column) override { return sqlite3_column_int64(stmt_, column); }
    bool IsNull(int column) override { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string_view BlobView(int column) override {
        const void* data = sqlite3_column_blob(stmt_, column);
        const int size = sqlite3_column_bytes(stmt_, column);
        return data ? std::string_view(static_cast<const char*>(data),
                                       static_cast<std::size_t>(size))
                    : std::string_view();
    }
    void Reset() override {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

  private:
    void Check(int rc) {
        if (rc != SQLITE_OK) {
            throw StorageError(std::string("bind: ") + sqlite3_errmsg(db_));
        }
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// The file for the owner only before SQLite sees it: SQLite gives its WAL and shared-memory
// files the mode of the database file.
void CreateFile(const std::string& path, OpenMode mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    if (errno == EEXIST && mode == OpenMode::CreateIfMissing) {
        return;
    }
    throw StorageError(errno == EEXIST ? path + " already exists"
                                       : "cannot create " + path + ": " + std::strerror(errno));
}

class SqliteConnection : public SqlConnection {
  public:
    SqliteConnection(const std::string& path, OpenMode mode) {
        if (mode == OpenMode::CreateNew || mode == OpenMode::CreateIfMissing) {
            CreateFile(path, mode);
        } else if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
            throw StorageError("no database at " + path +
                               " (reduzer-accountd init --db FILE creates one)");
        }
        // Never SQLITE_OPEN_CREATE: the file is there by now, or the open fails.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw StorageError("cannot open " + path + ": " + message);
        }
        try {
            sqlite3_busy_timeout(db_, kBusyTimeoutMs);
            sqlite3_extended_result_codes(db_, 1);
            Exec("PRAGMA journal_mode=WAL");
            // WAL with NORMAL loses no committed transaction when the process dies; only a
            // power failure can take the last ones back.
            Exec("PRAGMA synchronous=NORMAL");
            Exec("PRAGMA foreign_keys=ON");
            Exec("BEGIN IMMEDIATE");
            Exec(kSchema);
            Exec(kThrottleSchema);
            Migrate();
            Exec("COMMIT");
        } catch (...) {
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteConnection() override { sqlite3_close(db_); }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    std::unique_ptr<SqlStatement> Prepare(const char* sql) override {
        return std::make_unique<SqliteStatement>(db_, sql);
    }
    // BEGIN IMMEDIATE takes the write lock at once.
    void BeginWrite() override { Exec("BEGIN IMMEDIATE"); }
    void BeginRead() override { Exec("BEGIN"); }
    void Commit() override { Exec("COMMIT"); }
    void Rollback() noexcept override { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }
    void Backup(const std::string& path) override {
        CreateFile(path, OpenMode::CreateNew);
        try {
            // One read transaction: the copy holds every change committed before it began.
            SqliteStatement s(db_, "VACUUM INTO ?");
            s.BindText(1, path).Run();
        } catch (...) {
            ::unlink(path.c_str());
            throw;
        }
    }

  private:
    void Exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            throw StorageError(message);
        }
    }
    void Migrate() {
        int version = 0;
        {
            SqliteStatement s(db_, "PRAGMA user_version");
            version = s.Step() ? static_cast<int>(s.Int(0)) : 0;
        }
        for (const Migration& m : kMigrations) {
            if (m.version > version) {
                Exec(m.sql);
                version = m.version;
                Exec(("PRAGMA user_version=" + std::to_string(version)).c_str());
            }
        }
    }

    sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, OpenMode mode) {
    return std::make_unique<SqliteConnection>(path, mode);
}

bool IsPostgresUri(std::string_view database) {
    return database.starts_with("postgresql://") || database.starts_with("postgres://");
}

}  // namespace reduzer::accountd
