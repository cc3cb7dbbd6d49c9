#include "support/postgres_cluster.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "support/child_process.h"

namespace reduzer::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kServerUser = "postgres";
constexpr const char* kSystemUser = "reduzer-pgtest";

// The newest server installed the Debian way, else the one on PATH.
std::string ServerProgram(const std::string& name) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        if (fs::exists(entry.path() / "bin" / name)) {
            found.push_back(entry.path() / "bin" / name);
        }
    }
    if (!found.empty()) {
        std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
            return std::stoi(a.parent_path().parent_path().filename().string()) <
                   std::stoi(b.parent_path().parent_path().filename().string());
        });
        return found.back().string();
    }
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        if (fs::exists(fs::path(dir) / name)) {
            return (fs::path(dir) / name).string();
        }
    }
    throw std::runtime_error(name + " not found: install postgresql");
}

std::string SystemProgram(const std::string& name) {
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        if (fs::exists(fs::path(dir) / name)) {
            return (fs::path(dir) / name).string();
        }
    }
    throw std::runtime_error(name + " not found");
}

// The package's own user when there is one, else a system user of our own.
std::string UnprivilegedUser() {
    if (::getpwnam(kServerUser)) {
        return kServerUser;
    }
    if (!::getpwnam(kSystemUser)) {
        // Another test program may be adding it at the same moment: only its absence counts.
        RunProgram(SystemProgram("useradd"),
                   {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kSystemUser});
        if (!::getpwnam(kSystemUser)) {
            throw std::runtime_error(std::string("cannot add the system user ") + kSystemUser);
        }
    }
    return kSystemUser;
}

}  // namespace

PostgresCluster::PostgresCluster() {
    if (::geteuid() == 0) {
        user_ = UnprivilegedUser();
        const passwd* pw = ::getpwnam(user_.c_str());
        if (!pw || ::chown(dir_.path().c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            throw std::runtime_error("cannot hand " + dir_.path().string() + " to " + user_);
        }
    }
    const auto run = [this](const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> line = args;
        std::string path = program;
        if (!user_.empty()) {
            line.insert(line.begin(), {"-u", user_, "--", program});
            path = SystemProgram("runuser");
        }
        const ProcessResult r = RunProgram(path, line);
        if (r.exitCode != 0) {
            throw std::runtime_error(program + " failed: " + r.err + r.out +
                                     ReadFile(dir_ / "server.log"));
        }
    };
    const std::string data = (dir_ / "data").string();
    run(ServerProgram("initdb"), {"-D", data, "--auth=trust", "--username=postgres", "--no-sync",
                                  "--encoding=UTF8", "--locale=C"});
    // Unix socket only, no fsync: the cluster lives as long as the test.
    run(ServerProgram("pg_ctl"),
        {"-D", data, "-l", (dir_ / "server.log").string(), "-w", "-t", "60", "-o",
         "-k " + dir_.path().string() + " -c listen_addresses= -F -c max_connections=300",
         "start"});
}

PostgresCluster::~PostgresCluster() {
    std::vector<std::string> line = {
        ServerProgram("pg_ctl"), "-D", (dir_ / "data").string(), "-m", "immediate", "-w", "stop"};
    std::string path = line.front();
    if (!user_.empty()) {
        line.insert(line.begin(), {"-u", user_, "--"});
        path = SystemProgram("runuser");
    } else {
        line.erase(line.begin());
    }
    try {
        RunProgram(path, line);
    } catch (const std::exception&) {
        // The folder goes anyway; a server left running would only lose its files.
    }
}

std::string PostgresCluster::Uri(const std::string& database) const {
    return "postgresql:///" + database + "?host=" + dir_.path().string() + "&user=postgres";
}

std::string PostgresCluster::CreateDatabase() {
    const std::string name = "test" + std::to_string(++databases_);
    ExecutePostgres(Uri("postgres"), "CREATE DATABASE " + name);
    return Uri(name);
}

PostgresCluster& SharedPostgres() {
    static PostgresCluster cluster;
    return cluster;
}

void ExecutePostgres(const std::string& uri, const std::string& sql) {
    PGconn* conn = PQconnectdb(uri.c_str());
    std::string error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = PQerrorMessage(conn);
    } else {
        PGresult* r = PQexec(conn, sql.c_str());
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            error = PQresultErrorMessage(r);
        }
        PQclear(r);
    }
    PQfinish(conn);
    if (!error.empty()) {
        throw std::runtime_error(sql + ": " + error);
    }
}

}  // namespace reduzer::test
