// A throwaway PostgreSQL cluster for the tests: initdb into a temporary folder, the server on
// a Unix socket there and no TCP port, removed with the folder at the end. Run as root (where
// initdb refuses to work), the server runs as an unprivileged system user, created if absent.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace reduzer::test {

class PostgresCluster {
  public:
    // Throws std::runtime_error when the cluster cannot be made or started.
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // A new, empty database in the cluster; its connection URI.
    std::string CreateDatabase();
    // The URI of a database of this cluster.
    std::string Uri(const std::string& database) const;

  private:
    TempDir dir_;
    std::string user_;  // who runs the server; empty: this process's user
    int databases_ = 0;
};

// One cluster per test program, started on first use and stopped at its exit.
PostgresCluster& SharedPostgres();

// Runs SQL statements on a database, as a test that reaches behind the program's back does.
void ExecutePostgres(const std::string& uri, const std::string& sql);

}  // namespace reduzer::test
