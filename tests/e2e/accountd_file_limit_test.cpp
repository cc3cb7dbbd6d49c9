// At start the server raises its soft open-files limit to the hard one and keeps connections
// below it, with descriptors in reserve. Run in a child process: a lowered hard limit cannot be
// raised again.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/accountd_fixture.h"
#include "support/test_keys.h"

namespace reduzer::test {
namespace {

using namespace accountd;

TEST(AccountdFileLimit, SoftLimitIsRaisedAndConnectionsStayBelowIt) {
    TempDir dir;
    Storage storage((dir.path() / "accounts.db").string());
    const ServerKeys& keys = TestServerKeys();  // made before the fork
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const rlimit low{100, 300};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) {
            ::_exit(10);
        }
        ServerConfig config;
        config.port = 0;
        config.maxConnections = 1024;
        const RequestLog quiet(-1);
        AccountServer server(config, storage, keys, quiet);
        std::string error;
        if (!server.Listen(error)) {
            ::_exit(11);
        }
        rlimit now{};
        ::getrlimit(RLIMIT_NOFILE, &now);
        if (now.rlim_cur != 300) {
            ::_exit(12);
        }
        ::_exit(server.maxConnections() == 300 - 64 ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setrlimit, 11 listen, 12 soft limit, 13 cap";
}

}  // namespace
}  // namespace reduzer::test
