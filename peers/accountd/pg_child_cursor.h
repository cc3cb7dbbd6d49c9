// The sub-account cursor on PostgreSQL: a server-side cursor in a read-only repeatable-read
// transaction, fetched a batch at a time, so a quarter of a million rows never sit in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "child_cursor.h"

namespace reduzer::accountd {

std::unique_ptr<ChildCursor> OpenPostgresChildCursor(const std::string& uri, std::int64_t dealerId);

}  // namespace reduzer::accountd
