// An empty account database of either backend, for the tests that run as one table over
// both: an SQLite file in a temporary folder, or a fresh database in the shared PostgreSQL
// cluster.
#pragma once

#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace reduzer::test {

enum class Backend { Sqlite, Postgres };

class TestDatabase {
  public:
    explicit TestDatabase(Backend backend);
    // What Storage and --db take.
    const std::string& name() const { return name_; }
    // Runs SQL on it behind the program's back.
    void Execute(const std::string& sql) const;

  private:
    Backend backend_;
    TempDir dir_;
    std::string name_;
};

// For the names of parameterized tests.
std::string BackendName(Backend backend);

}  // namespace reduzer::test
