// The few things Storage asks of a database connection, so that the same checks and ledger
// rules run on an embedded SQLite file or on a PostgreSQL server shared by several processes.
// Statements are written with SQLite's placeholders (? and ?N); a connection that needs
// others rewrites them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "storage.h"

namespace reduzer::accountd {

// A write transaction lost against a concurrent one and was rolled back; running the whole
// change again is safe.
class SerializationFailure : public StorageError {
  public:
    using StorageError::StorageError;
};

// A prepared statement; Reset() makes it ready for the next use, bound-free.
class SqlStatement {
  public:
    virtual ~SqlStatement() = default;
    virtual SqlStatement& Bind(int index, std::int64_t value) = 0;
    virtual SqlStatement& Bind(int index, std::string_view bytes) = 0;
    virtual SqlStatement& BindText(int index, std::string_view text) = 0;
    virtual SqlStatement& BindNull(int index) = 0;
    // True while there is a row. Throws StorageError (SerializationFailure when the
    // transaction must be run again).
    virtual bool Step() = 0;
    // Runs a statement whose rows are not read. A connection may send it on without waiting
    // and report its failure at a later step or at the commit.
    virtual void Run() {
        while (Step()) {
        }
    }
    virtual std::int64_t Int(int column) = 0;
    virtual bool IsNull(int column) = 0;
    // Valid until the next step or reset of the statement.
    virtual std::string_view BlobView(int column) = 0;
    std::string Blob(int column) { return std::string(BlobView(column)); }
    virtual void Reset() = 0;
};

class SqlConnection {
  public:
    virtual ~SqlConnection() = default;
    virtual std::unique_ptr<SqlStatement> Prepare(const char* sql) = 0;
    // A transaction whose checks see the state its change is applied to.
    virtual void BeginWrite() = 0;
    // A read-only transaction that sees one moment.
    virtual void BeginRead() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() noexcept = 0;
    // A consistent copy into a new file; throws when the database has no such copy.
    virtual void Backup(const std::string& path) = 0;
    // The database takes an INSERT within a WITH (and its RETURNING rows in the statement).
    virtual bool InsertsInWith() const { return false; }
    // The link to the database is gone (a server restarted, a network failed): the
    // connection is of no further use.
    virtual bool Broken() const { return false; }
};

// A PostgreSQL connection URI rather than a file path.
bool IsPostgresUri(std::string_view database);

}  // namespace reduzer::accountd
