// The shared backend: a PostgreSQL database that any number of servers use at once, through
// libpq with prepared statements and bound parameters.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sql_connection.h"

struct pg_conn;
struct pg_result;

namespace reduzer::accountd {

// The schema version this program reads and writes (the schema_version table holds the
// database's).
int PostgresSchemaVersion();

// Connects and checks (or creates, or migrates) the schema as mode says. Throws StorageError.
std::unique_ptr<SqlConnection> OpenPostgres(const std::string& uri, OpenMode mode);

// A plain connection, its notices kept off standard error; throws StorageError.
pg_conn* ConnectPostgres(const std::string& uri);

// Throws unless result is a success (what names the step); a lost serialization or a deadlock
// becomes a SerializationFailure, which the caller answers by running the transaction again.
void CheckPostgres(pg_conn* conn, const pg_result* result, const char* what);

// A column of a text-format result as its bytes: a bytea column is decoded into buffer.
std::string_view PostgresBytes(const pg_result* result, int row, int column, std::string& buffer);

}  // namespace reduzer::accountd
