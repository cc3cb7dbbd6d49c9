// A dealer's direct sub-accounts read as a cursor, in creation order, inside one read
// transaction of a connection of its own: the rows can be walked twice (once to measure, once
// to send) and both walks see the same snapshot, while other requests go on beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "storage.h"

namespace reduzer::accountd {

class ChildCursor {
  public:
    virtual ~ChildCursor() = default;
    // The next row; false at the end. child.login stays valid until the next call.
    virtual bool Next(Storage::ChildAccount& child) = 0;
    // Back to the first row, in the same snapshot.
    virtual void Rewind() = 0;
    // Every row's login in turn, in the same snapshot, then back to the first row: the walk
    // that measures an answer before it is sent. A database that holds the logins in an index
    // of their own reads them without the rest of the rows.
    virtual void ForEachLogin(const std::function<void(std::string_view login)>& visit);
};

// database: what Storage was opened with (a file or a PostgreSQL URI). Throws StorageError
// when the database cannot be read.
std::unique_ptr<ChildCursor> OpenChildCursor(const std::string& database, std::int64_t dealerId);

}  // namespace reduzer::accountd
