// reduzer-accountd whose standard error nobody reads: requests from many addresses go on
// being answered past the pipe's capacity, and SIGTERM still stops it at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "accountd_server_process.h"
#include "core/protocol.h"
#include "support/accountd_fixture.h"
#include "support/test_keys.h"

namespace reduzer::test {
namespace {

using namespace accountd;
using Clock = std::chrono::steady_clock;

TEST(AccountdStderr, AStuckStandardErrorNeitherFreezesTheServerNorItsStop) {
    TempDir dir;
    const auto db = dir.path() / "accounts.db";
    {
        Storage storage(db.string());
        AddDealer(storage, "root", "root-pw", 100);
    }
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    ServerProcess server(db, err[1], {"--log-format", "json"});
    ASSERT_NE(server.port(), 0);
    // Sixteen addresses, each within its own log share: together they fill the 64 KiB pipe
    // many times over.
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int a = 0; a < 16; ++a) {
        clients.emplace_back([&, a] {
            const std::string source = "127.0.0." + std::to_string(10 + a);
            auto client = RawClient::Connect(server.port(), 10'000, 0, source.c_str());
            if (!client || !client->Open(TestKeys().publicKeys, "root", "root-pw")) {
                return;
            }
            std::int32_t credits = 0;
            for (int i = 0; i < 300 && client->CreditsCount(credits) == StatusOk; ++i) {
                ++answered;
            }
        });
    }
    for (auto& t : clients) {
        t.join();
    }
    EXPECT_EQ(answered.load(), 16 * 300);
    // The pipe is full: what is in it is JSON, one object a line.
    char head[256] = {};
    ASSERT_GT(::read(err[0], head, sizeof head - 1), 0);
    EXPECT_EQ(std::string(head).rfind("{\"time\":\"", 0), 0u) << head;
    const auto start = Clock::now();
    const int status = server.Signal(SIGTERM);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(err[0]);
    ::close(err[1]);
}

}  // namespace
}  // namespace reduzer::test
