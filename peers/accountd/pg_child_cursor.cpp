#include "pg_child_cursor.h"

#include <libpq-fe.h>

#include <cstdlib>

#include "pg_connection.h"

namespace reduzer::accountd {
namespace {

constexpr const char* kFetch = "FETCH 1000 FROM children";

class PgChildCursor : public ChildCursor {
  public:
    PgChildCursor(const std::string& uri, std::int64_t dealerId)
        : conn_(ConnectPostgres(uri)), dealerId_(std::to_string(dealerId)) {
        try {
            Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
            Declare();
        } catch (...) {
            PQclear(batch_);
            PQfinish(conn_);
            throw;
        }
    }
    ~PgChildCursor() override {
        PQclear(batch_);
        PQfinish(conn_);  // the transaction ends with the connection
    }
    PgChildCursor(const PgChildCursor&) = delete;
    PgChildCursor& operator=(const PgChildCursor&) = delete;

    bool Next(Storage::ChildAccount& child) override {
        if (++row_ >= PQntuples(batch_)) {
            if (PQntuples(batch_) == 0) {
                return false;
            }
            Replace(PQexec(conn_, kFetch), "fetch");
            row_ = 0;
            if (PQntuples(batch_) == 0) {
                return false;
            }
        }
        child.id = std::strtoll(PQgetvalue(batch_, row_, 0), nullptr, 10);
        child.login = PostgresBytes(batch_, row_, 1, login_);
        child.creditsTotal = std::strtoll(PQgetvalue(batch_, row_, 2), nullptr, 10);
        child.creditsUsed = std::strtoll(PQgetvalue(batch_, row_, 3), nullptr, 10);
        child.permissions = std::atoi(PQgetvalue(batch_, row_, 4));
        return true;
    }
    // The same transaction's snapshot, so a new cursor sees the same rows.
    void Rewind() override {
        Run("CLOSE children");
        Declare();
    }

  private:
    void Declare() {
        const char* values[] = {dealerId_.c_str()};
        PGresult* declared = PQexecParams(
            conn_,
            "DECLARE children NO SCROLL CURSOR FOR SELECT id, login, credits_total, "
            "credits_used, permissions FROM dealers WHERE parent_id = $1::bigint ORDER BY id",
            1, nullptr, values, nullptr, nullptr, 0);
        Replace(declared, "declare");
        Replace(PQexec(conn_, kFetch), "fetch");
        row_ = -1;
    }
    void Run(const char* sql) { Replace(PQexec(conn_, sql), sql); }
    // Keeps the latest result, which holds the rows of the batch being walked.
    void Replace(PGresult* result, const char* what) {
        try {
            CheckPostgres(conn_, result, what);
        } catch (...) {
            PQclear(result);
            throw;
        }
        if (PQresultStatus(result) == PGRES_TUPLES_OK) {
            PQclear(batch_);
            batch_ = result;
        } else {
            PQclear(result);
        }
    }

    PGconn* conn_;
    std::string dealerId_;
    PGresult* batch_ = nullptr;
    int row_ = -1;
    std::string login_;
};

}  // namespace

std::unique_ptr<ChildCursor> OpenPostgresChildCursor(const std::string& uri,
                                                     std::int64_t dealerId) {
    return std::make_unique<PgChildCursor>(uri, dealerId);
}

}  // namespace reduzer::accountd
