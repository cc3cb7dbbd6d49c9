// Hostile clients against a real server on a free loopback port, each beside a good client
// (from another loopback address) who keeps asking for its balance: the attack is contained,
// and the good client's requests are all answered in good time. The figures are printed for
// the record.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "core/protocol.h"
#include "support/accountd_fixture.h"
#include "support/box_serials.h"
#include "support/test_keys.h"

namespace reduzer::test {
namespace {

using namespace accountd;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kGoodSource = "127.0.0.2";

// Under AddressSanitizer freed memory waits in its quarantine, so the process's resident size
// says nothing about what the server holds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeMeansTheServers = false;
#else
constexpr bool kResidentSizeMeansTheServers = true;
#endif

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The good client: balance requests one after the other until told to stop.
class GoodClient {
  public:
    explicit GoodClient(std::uint16_t port) : port_(port) {}
    ~GoodClient() { Stop(); }

    bool Open() {
        client_ = RawClient::Connect(port_, 10'000, 0, kGoodSource);
        return client_ && client_->Open(TestKeys().publicKeys, "good", "good-pw");
    }
    // Latencies of n requests made now.
    std::vector<double> Measure(int n) {
        std::vector<double> times;
        for (int i = 0; i < n && Ask(times); ++i) {
        }
        return times;
    }
    void Start() {
        thread_ = std::thread([this] {
            while (!stop_ && Ask(busy_)) {
            }
        });
    }
    std::vector<double> Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        return busy_;
    }
    int failures() const { return failures_; }

  private:
    bool Ask(std::vector<double>& times) {
        std::int32_t credits = 0;
        const auto start = Clock::now();
        if (client_->CreditsCount(credits) != StatusOk || credits != 100) {
            ++failures_;
            return false;
        }
        times.push_back(Ms(Clock::now() - start));
        return true;
    }

    std::uint16_t port_;
    std::unique_ptr<RawClient> client_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::vector<double> busy_;
    std::atomic<int> failures_{0};
};

double P99(std::vector<double> times) {
    if (times.empty()) {
        return 0;
    }
    std::sort(times.begin(), times.end());
    return times[std::min(times.size() - 1, times.size() * 99 / 100)];
}

class AccountdAttack : public ServerFixture {
  protected:
    void SetUp() override {
        ServerFixture::SetUp();
        AddDealer(*storage_, "good", "good-pw", 100);
        AddDealer(*storage_, "root", "root-pw", 1'000'000);
        AddDealer(*storage_, "seller", "seller-pw", 10, PermValidate);
        config_.idleTimeout = 1s;
        config_.handshakeTimeout = 1s;
        config_.throttle.firstDelayMs = 100;
        config_.maxPerAddress = 32;
        config_.stats = &stats_;
    }

    // Waits until the server holds no more than n connections.
    bool OpenConnectionsDropTo(std::int64_t n, std::chrono::milliseconds within) {
        const auto deadline = Clock::now() + within;
        while (stats_.openConnections.load() > n && Clock::now() < deadline) {
            NotePeak();
            std::this_thread::yield();
        }
        return stats_.openConnections.load() <= n;
    }

    // Runs the attack while the good client asks; checks the good client was served all along.
    void Beside(const char* name, const std::function<void()>& attack) {
        GoodClient good(port());
        ASSERT_TRUE(good.Open());
        const std::vector<double> quiet = good.Measure(300);
        rssBefore_ = ResidentBytes();
        peakRss_ = rssBefore_;
        good.Start();
        const auto start = Clock::now();
        attack();
        const double took = Ms(Clock::now() - start);
        const std::vector<double> busy = good.Stop();
        EXPECT_EQ(good.failures(), 0) << name;
        EXPECT_GT(busy.size(), 0u) << name;
        // Two cores shared with other work: a generous bound, the figures tell the rest.
        EXPECT_LT(P99(busy), std::max(100.0, 10 * P99(quiet))) << name;
        std::printf(
            "[ figures  ] %s: attack %.0f ms; good client p99 %.2f ms quiet, %.2f ms "
            "under attack (%zu requests); resident +%.1f MiB at peak\n",
            name, took, P99(quiet), P99(busy), busy.size(),
            static_cast<double>(peakRss_ - rssBefore_) / (1 << 20));
    }
    void NotePeak() { peakRss_ = std::max(peakRss_, ResidentBytes()); }

    ServerStats stats_;
    std::size_t rssBefore_ = 0;
    std::size_t peakRss_ = 0;
};

TEST_F(AccountdAttack, PipelinedOwnInformationRequestsNeverRead) {
    for (int i = 0; i < 2000; ++i) {
        AddDealer(*storage_, "sub" + std::to_string(i), "x", 1, PermResell, "root");
    }
    StartServer();
    Beside("own-information requests back to back", [&] {
        auto attacker = RawClient::Connect(port(), 10'000, 4096);
        ASSERT_TRUE(attacker && attacker->Open(TestKeys().publicKeys, "root", "root-pw"));
        // 4,096 requests (16 KiB) as fast as the socket takes them; the answers are never read,
        // only their keystream is taken so that the requests stay valid.
        std::size_t answerSize = 5 + 4;
        for (int i = 0; i < 2000; ++i) {
            answerSize += 16 + 2 * ("sub" + std::to_string(i)).size();
        }
        std::thread send([&] {
            for (int i = 0; i < 4096 && attacker->Send(CmdDownloadOwnInfo, nullptr, 0); ++i) {
                attacker->SkipAnswer(answerSize);
            }
        });
        // The answers stall on the full socket; the write deadline then ends the attacker.
        EXPECT_TRUE(OpenConnectionsDropTo(1, 10s));
        ::shutdown(attacker->fd(), SHUT_RDWR);
        send.join();
        NotePeak();
        const auto answered =
            stats_.requests[ServerStats::OwnInfo][StatusOk - ServerStats::kStatusBase].load();
        EXPECT_LT(answered, 4096u);
        std::printf("[ figures  ] own-information answers given before the close: %llu\n",
                    static_cast<unsigned long long>(answered));
    });
    if (kResidentSizeMeansTheServers) {
        EXPECT_LT(peakRss_ - rssBefore_, std::size_t{64} << 20);
    }
}

TEST_F(AccountdAttack, ThousandSilentSocketsFromOneAddress) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 2200) {
        GTEST_SKIP() << "open-files limit " << limit.rlim_max << " is below the attack";
    }
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    config_.handshakeTimeout = 60s;  // the silent ones stay as long as they may
    StartServer();
    std::vector<std::unique_ptr<RawClient>> silent;
    Beside("1,024 silent sockets from one address", [&] {
        for (int i = 0; i < 1024; ++i) {
            auto s = RawClient::Connect(port(), 1000);
            ASSERT_TRUE(s) << i;
            s->ResetOnClose();
            silent.push_back(std::move(s));
        }
        // A newcomer from another address is served while they sit there.
        auto fresh = RawClient::Connect(port(), 10'000, 0, kGoodSource);
        ASSERT_TRUE(fresh && fresh->Open(TestKeys().publicKeys, "good", "good-pw"));
        std::int32_t credits = 0;
        EXPECT_EQ(fresh->CreditsCount(credits), StatusOk);
    });
    // Only the address's share was kept; the rest were closed at once.
    const auto deadline = Clock::now() + 10s;
    while (stats_.connectionsRefused.load() < 1024 - 32 && Clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(stats_.connectionsRefused.load(), 1024u - 32u);
    EXPECT_LE(stats_.openConnections.load(), 32 + 2);  // and the two good ones
}

TEST_F(AccountdAttack, OneByteAtATimeNeverCompletesAFrame) {
    config_.idleTimeout = 300ms;
    config_.handshakeTimeout = 60s;  // only the frame deadline is at work here
    StartServer();
    Beside("one byte every 100 ms, idle timeout 300 ms", [&] {
        auto attacker = Connect();
        std::uint8_t frame[4 + 128] = {};
        PutLe32(frame, CmdServerChallenge);
        const auto start = Clock::now();
        bool closed = false;
        std::size_t sent = 0;
        while (!closed && sent < sizeof frame) {
            attacker->SendRaw(frame + sent++, 1);
            closed = attacker->ClosedByServer(100);  // the attacker's pace
        }
        EXPECT_TRUE(closed);
        EXPECT_LT(sent, sizeof frame);
        const double after = Ms(Clock::now() - start);
        EXPECT_LT(after, 1500) << "closed " << after << " ms after its first byte";
        std::printf("[ figures  ] slow frame closed after %.0f ms and %zu bytes\n", after, sent);
    });
}

TEST_F(AccountdAttack, PasswordGuessingIsThrottledAcrossConnectionsAndRestarts) {
    StartServer();
    int answered = 0;
    Beside("password guessing", [&] {
        const auto start = Clock::now();
        while (Clock::now() - start < 1s) {
            auto attacker = Connect();
            ASSERT_TRUE(attacker->Handshake(TestKeys().publicKeys));
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(attacker->Login("root", "guess" + std::to_string(answered)),
                          StatusAccessDenied);
                ++answered;
            }
        }
    });
    // With delays of 100, 200, 400 ms... only a handful of guesses were checked at all.
    const auto checked = stats_.loginsRefused.load();
    EXPECT_LE(checked, 12u);
    EXPECT_EQ(checked + stats_.loginsThrottled.load(), static_cast<std::uint64_t>(answered));
    std::printf("[ figures  ] %d guesses answered in 1 s, %llu of them checked\n", answered,
                static_cast<unsigned long long>(checked));
    // Even the right password is refused while the delay runs, also after a restart.
    StopServer();
    config_.throttle.firstDelayMs = 60'000;
    StartServer();
    auto late = Connect();
    ASSERT_TRUE(late->Handshake(TestKeys().publicKeys));
    EXPECT_EQ(late->Login("root", "root-pw"), StatusAccessDenied);
    // Another dealer from another address is not held up.
    auto other = RawClient::Connect(port(), 10'000, 0, kGoodSource);
    ASSERT_TRUE(other && other->Open(TestKeys().publicKeys, "seller", "seller-pw"));
}

TEST_F(AccountdAttack, ThrottledRefusalsAreLoggedAndTheRightPasswordWorksAfterTheDelay) {
    const auto logFile = dir_.path() / "log";
    const int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    log_ = RequestLog(fd);
    StartServer();
    auto client = Connect();
    ASSERT_TRUE(client->Handshake(TestKeys().publicKeys));
    // Three refusals close a connection; the count goes on in the next one.
    for (int i = 0; i < 5; ++i) {
        if (i == 3) {
            client = Connect();
            ASSERT_TRUE(client->Handshake(TestKeys().publicKeys));
        }
        ASSERT_EQ(client->Login("root", "wrong"), StatusAccessDenied);
    }
    client = Connect();
    ASSERT_TRUE(client->Handshake(TestKeys().publicKeys));
    EXPECT_EQ(client->Login("root", "root-pw"), StatusAccessDenied);
    // The delay is 100 ms here: try again until it is over.
    const auto deadline = Clock::now() + 5s;
    std::uint8_t status = StatusAccessDenied;
    while (status != StatusOk && Clock::now() < deadline) {
        client = Connect();
        ASSERT_TRUE(client->Handshake(TestKeys().publicKeys));
        status = client->Login("root", "root-pw");
    }
    EXPECT_EQ(status, StatusOk);
    StopServer();
    log_.Flush();
    log_ = RequestLog(-1);
    ::close(fd);
    std::ifstream in(logFile);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("CmdLogin StatusAccessDenied root throttled"), std::string::npos) << text;
}

TEST_F(AccountdAttack, RefusedCreateAccountRequestsCostNoHash) {
    // A hash this costly takes seconds: a refusal that computed one could not be quick.
    config_.hashIterations = 20'000'000;
    StartServer();
    Beside("refused create-account requests back to back", [&] {
        auto attacker = LoggedIn("seller", "seller-pw");  // may not resell
        ASSERT_TRUE(attacker);
        auto rich = LoggedIn("root", "root-pw");
        ASSERT_TRUE(rich);
        std::vector<double> times;
        for (int i = 0; i < 100; ++i) {
            const auto start = Clock::now();
            ASSERT_EQ(attacker->CreateAccount("x" + std::to_string(i), "pw", 1, 1),
                      StatusNoPermission);
            // Login taken and credits short are refused before the hash as well.
            ASSERT_EQ(rich->CreateAccount("good", "pw", 1, 1), StatusLoginExists);
            ASSERT_EQ(rich->CreateAccount("new", "pw", 2'000'000, 1), StatusNoCredits);
            times.push_back(Ms(Clock::now() - start));
        }
        EXPECT_LT(P99(times), 200);
        std::printf("[ figures  ] three refused create-account requests: p99 %.2f ms\n",
                    P99(times));
    });
}

TEST_F(AccountdAttack, ALogNobodyReadsNeverStopsTheServer) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // Each line let through (no rate limit here): the queue itself must hold.
    log_ = RequestLog(fds[1], {.queueLines = 256, .sourceBurst = 1e9});
    StartServer();
    Beside("standard error never drained", [&] {
        auto client = LoggedIn("root", "root-pw");
        ASSERT_TRUE(client);
        std::int32_t credits = 0;
        for (int i = 0; i < 5000; ++i) {
            ASSERT_EQ(client->CreditsCount(credits), StatusOk) << i;
        }
    });
    EXPECT_GT(log_.dropped(), 0u);
    const auto start = Clock::now();
    StopServer();
    log_ = RequestLog(-1);  // gives up on the stuck pipe
    EXPECT_LT(Clock::now() - start, 5s);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(AccountdAttack, ADealerDecidingLongerThanTheIdleTimeoutStaysConnected) {
    config_.idleTimeout = 100ms;
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const BoxSerial box = Serial("0A.0000:0000-0000:0007");
    ASSERT_EQ(storage_->AddBox(box, now - 10), Outcome::Ok);
    storage_->SetPrice(5);
    StartServer();
    auto dealer = LoggedIn("root", "root-pw");
    ASSERT_TRUE(dealer);
    SupportCostAnswer cost;
    ASSERT_EQ(dealer->SupportCost(1, cost), StatusOk);
    // The dealer thinks for several idle timeouts: the connection must still be there.
    EXPECT_FALSE(dealer->ClosedByServer(500));
    EXPECT_EQ(dealer->ExtendSupport(box), StatusOk);
}

}  // namespace
}  // namespace reduzer::test
