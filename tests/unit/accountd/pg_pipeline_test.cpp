// A write transaction sends the statements whose rows nobody reads without waiting for them.
// A failure among them must still fail the transaction (at the next read or at the commit),
// change nothing, and leave the connection fit for the next transaction.
#include <gtest/gtest.h>

#include <string>

#include "pg_connection.h"
#include "storage.h"
#include "support/test_database.h"

namespace reduzer::accountd {
namespace {

using test::Backend;
using test::TestDatabase;

constexpr const char* kInsertBox = "INSERT INTO boxes(serial, support_end) VALUES(?, 0)";
constexpr const char* kCountBoxes = "SELECT count(*) FROM boxes";

std::int64_t CountBoxes(SqlConnection& conn) {
    const auto count = conn.Prepare(kCountBoxes);
    EXPECT_TRUE(count->Step());
    return count->Int(0);
}

struct FailureCase {
    const char* name;
    bool readAfter;  // a statement whose rows are read follows the failing one
};

class PgPipelineTest : public ::testing::TestWithParam<FailureCase> {
  protected:
    void SetUp() override { Storage create(db_.name()); }
    TestDatabase db_{Backend::Postgres};
};

TEST_P(PgPipelineTest, AnUnreadStatementThatFailsFailsItsTransaction) {
    const auto conn = OpenPostgres(db_.name(), OpenMode::Existing);
    const auto insert = conn->Prepare(kInsertBox);

    conn->BeginWrite();
    insert->Bind(1, std::string_view("123456789")).Run();
    insert->Reset();
    insert->Bind(1, std::string_view("short")).Run();  // breaks the serial's length check
    insert->Reset();
    if (GetParam().readAfter) {
        EXPECT_THROW(CountBoxes(*conn), StorageError);
    } else {
        EXPECT_THROW(conn->Commit(), StorageError);
    }
    conn->Rollback();
    EXPECT_FALSE(conn->Broken());  // kept, not replaced by a new connection

    EXPECT_EQ(CountBoxes(*conn), 0);  // the good insert went with the bad one
    conn->BeginWrite();
    insert->Bind(1, std::string_view("987654321")).Run();
    insert->Reset();
    EXPECT_EQ(CountBoxes(*conn), 1);  // its own unread insert, read back in the transaction
    conn->Commit();
    EXPECT_FALSE(conn->Broken());

    const auto other = OpenPostgres(db_.name(), OpenMode::Existing);
    EXPECT_EQ(CountBoxes(*other), 1);
}

INSTANTIATE_TEST_SUITE_P(Where, PgPipelineTest,
                         ::testing::Values(FailureCase{"AtTheNextRead", true},
                                           FailureCase{"AtTheCommit", false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace reduzer::accountd
