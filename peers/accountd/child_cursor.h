// A dealer's direct sub-accounts read as a cursor, in creation order, inside one read
// transaction of a connection of its own: the rows can be walked twice (once to measure, once
// to send) and both walks see the same snapshot, while other requests go on beside it.
#pragma once

#include <cstdint>
#include <string>

#include "storage.h"

struct sqlite3;
struct sqlite3_stmt;

namespace reduzer::accountd {

class ChildCursor {
  public:
    // Throws StorageError when the database cannot be read.
    ChildCursor(const std::string& databasePath, std::int64_t dealerId);
    ~ChildCursor();
    ChildCursor(const ChildCursor&) = delete;
    ChildCursor& operator=(const ChildCursor&) = delete;

    // The next row; false at the end. child.login stays valid until the next call.
    bool Next(Storage::ChildAccount& child);
    // Back to the first row, in the same snapshot.
    void Rewind();

  private:
    void Close();
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::int64_t dealerId_;
};

}  // namespace reduzer::accountd
