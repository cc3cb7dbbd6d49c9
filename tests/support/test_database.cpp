/*
 * Gives each test either a fresh database from the shared PostgreSQL cluster or an SQLite file
 * path inside its own temporary folder, and runs raw SQL on whichever it holds.
 */
#include "support/test_database.h"

#include <sqlite3.h>

#include <stdexcept>

#include "support/postgres_cluster.h"

namespace reduzer::test {

// name_ reads dir_, which works because dir_ is declared before name_ and so is built first; for
// Postgres the folder is made but never used.
TestDatabase::TestDatabase(Backend backend)
    : backend_(backend),
      name_(backend == Backend::Postgres ? SharedPostgres().CreateDatabase()
                                         : (dir_ / "accounts.db").string()) {}

void TestDatabase::Execute(const std::string& sql) const {
    if (backend_ == Backend::Postgres) {
        ExecutePostgres(name_, sql);
        return;
    }
    sqlite3* db = nullptr;
    std::string error;
    // Each Execute opens and closes its own connection; sqlite3_close also runs after a failed
    // open, and is a no-op on a null handle.
    if (sqlite3_open(name_.c_str(), &db) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "out of memory";
    } else {
        // Waits up to 5000 ms on a lock held by the program under test instead of failing at once
        // with SQLITE_BUSY.
        sqlite3_busy_timeout(db, 5000);
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            error = sqlite3_errmsg(db);
        }
    }
    sqlite3_close(db);
    if (!error.empty()) {
        throw std::runtime_error(sql + ": " + error);
    }
}

std::string BackendName(Backend backend) {
    return backend == Backend::Postgres ? "Postgres" : "Sqlite";
}

}  // namespace reduzer::test
