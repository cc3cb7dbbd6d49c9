// The embedded backend: one SQLite file in WAL mode.
#pragma once

#include <memory>
#include <string>

#include "sql_connection.h"

namespace reduzer::accountd {

// Opens the file and brings its schema up to date; a file it creates (and so its WAL files,
// which take the file's mode) is for the owner only. Throws StorageError.
std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, OpenMode mode);

}  // namespace reduzer::accountd
