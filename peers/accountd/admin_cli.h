// What the subcommands of reduzer-accountd share: a usage error found after parsing, numbers
// and the database path from their arguments, and the serve command (serve_command.cpp).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "cmdline/command_line.h"

namespace reduzer::accountd {

struct UsageError {
    std::string text;
};

// A whole number from min to max; throws UsageError naming what it is.
std::int64_t ParseNumber(const std::string& text, std::int64_t min, std::int64_t max,
                         const char* what);

// --db, else REDUZER_ACCOUNTD_DB; throws UsageError without either.
std::string DatabasePath(const ParsedCommandLine& args);

class Storage;

// The database of every command but init: a mistyped path must not become a new, empty one.
// Throws StorageError.
std::unique_ptr<Storage> OpenDatabase(const ParsedCommandLine& args);

int Serve(const ParsedCommandLine& args, std::ostream& out, std::ostream& err);

}  // namespace reduzer::accountd
