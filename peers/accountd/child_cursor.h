// A dealer's direct sub-accounts read as a cursor, in creation order, inside one read
// transaction of a connection of its own: the rows can be walked twice (once to measure, once
// to send) and both walks see the same snapshot, while other requests go on beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage.h"

namespace reduzer::accountd {

class ChildCursor {
  public:
    virtual ~ChildCursor() = default;
    // The next row; false at the end. child.login stays valid until the next call.
    virtual bool Next(Storage::ChildAccount& child) = 0;
    // Back to the first row, in the same snapshot.
    virtual void Rewind() = 0;
};

// database: what Storage was opened with (a file or a PostgreSQL URI). Throws StorageError
// when the database cannot be read.
std::unique_ptr<ChildCursor> OpenChildCursor(const std::string& database, std::int64_t dealerId);

}  // namespace reduzer::accountd
