// reduzer-accountd (in a child process, default settings) under attack, beside a good client
// who asks for its balance on a connection of its own from another loopback address:
//   BM_OwnInfoAmplification/N  N attackers (1, and 32: one address's share) each send 4,096
//                            own-information requests (16 KiB) for a dealer with 2,000
//                            sub-accounts and never read the answers
//   BM_Slowloris             1,024 sockets from one address, each sending a byte a second
// Each row: the good client's p99 latency alone (quiet_p99_ms) and under the attack
// (attack_p99_ms), their ratio (goal: at most 2), the server's peak resident memory during
// the attack (goal: under 64 MiB for the amplification) and the CPU time it spent.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "accountd_forked_server.h"
#include "core/protocol.h"
#include "core/sha1.h"
#include "password_hash.h"
#include "support/accountd_client.h"

namespace reduzer::accountd::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kChildren = 2000;
constexpr auto kAttackTime = 3s;

ForkedServer& Server() {
    static ForkedServer server(ServerConfig{}, [](Storage& storage) {
        const PasswordHash hash = HashPasswordDigest(PasswordDigest("pw"), 1000);
        storage.AddDealer("good", hash, 100, PermBoth, "");
        storage.AddDealer("root", hash, 1'000'000, PermBoth, "");
        for (int i = 0; i < kChildren; ++i) {
            storage.AddDealer("sub" + std::to_string(i), hash, 1, PermResell, "root");
        }
    });
    return server;
}

// Latencies of balance requests made until the deadline.
std::vector<double> Balances(test::RawClient& client, Clock::time_point until) {
    std::vector<double> times;
    std::int32_t credits = 0;
    while (Clock::now() < until) {
        const auto start = Clock::now();
        if (client.CreditsCount(credits) != StatusOk) {
            break;
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return times;
}

struct Figures {
    double quietP99 = 0;
    double attackP99 = 0;
    double peakMiB = 0;
    double cpu = 0;
    std::size_t requests = 0;
};

// The good client alone for a second, then beside the attack once it is in place (ready) until
// the attack time is over.
Figures Measure(
    const std::function<void(std::atomic<bool>& ready, std::atomic<bool>& stop)>& attack) {
    ForkedServer& server = Server();
    auto good = test::RawClient::Connect(server.port(), 10'000, 0, "127.0.0.2");
    if (!good || !good->Open(server.clientKeys(), "good", "pw")) {
        throw std::runtime_error("the good client cannot log in");
    }
    Figures f;
    f.quietP99 = Percentile(Balances(*good, Clock::now() + 1s), 0.99);
    const double cpuBefore = server.CpuSeconds();
    std::atomic<bool> ready{false};
    std::atomic<bool> stop{false};
    std::thread attacker([&] { attack(ready, stop); });
    std::thread sampler([&] {
        while (!stop) {
            f.peakMiB = std::max(f.peakMiB, server.ResidentMiB());
            std::this_thread::sleep_for(5ms);
        }
    });
    while (!ready) {
        std::this_thread::sleep_for(1ms);
    }
    const auto busy = Balances(*good, Clock::now() + kAttackTime);
    stop = true;
    attacker.join();
    sampler.join();
    f.attackP99 = Percentile(busy, 0.99);
    f.requests = busy.size();
    f.cpu = server.CpuSeconds() - cpuBefore;
    return f;
}

void Report(benchmark::State& state, const Figures& f) {
    state.counters["quiet_p99_ms"] = f.quietP99;
    state.counters["attack_p99_ms"] = f.attackP99;
    state.counters["p99_ratio"] = f.quietP99 > 0 ? f.attackP99 / f.quietP99 : 0;
    state.counters["server_peak_mib"] = f.peakMiB;
    state.counters["server_cpu_s"] = f.cpu;
    state.counters["good_requests"] = static_cast<double>(f.requests);
}

void BM_OwnInfoAmplification(benchmark::State& state) {
    const auto attackers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const Figures f = Measure([attackers](std::atomic<bool>& ready, std::atomic<bool>& stop) {
            ForkedServer& server = Server();
            std::size_t answer = 5 + 4;
            for (int i = 0; i < kChildren; ++i) {
                answer += 16 + 2 * ("sub" + std::to_string(i)).size();
            }
            std::vector<std::unique_ptr<test::RawClient>> clients;
            std::vector<std::thread> sends;
            for (int a = 0; a < attackers; ++a) {
                auto c = test::RawClient::Connect(server.port(), 10'000, 4096);
                if (!c || !c->Open(server.clientKeys(), "root", "pw")) {
                    break;
                }
                sends.emplace_back([&answer, client = c.get()] {
                    for (int i = 0; i < 4096 && client->Send(CmdDownloadOwnInfo, nullptr, 0); ++i) {
                        client->SkipAnswer(answer);
                    }
                });
                clients.push_back(std::move(c));
            }
            ready = true;
            while (!stop) {
                std::this_thread::sleep_for(10ms);
            }
            for (auto& c : clients) {
                ::shutdown(c->fd(), SHUT_RDWR);
            }
            for (auto& t : sends) {
                t.join();
            }
        });
        Report(state, f);
    }
}

void BM_Slowloris(benchmark::State& state) {
    for (auto _ : state) {
        const Figures f = Measure([](std::atomic<bool>& ready, std::atomic<bool>& stop) {
            ForkedServer& server = Server();
            std::vector<std::unique_ptr<test::RawClient>> sockets;
            for (int i = 0; i < 1024; ++i) {
                if (auto s = test::RawClient::Connect(server.port(), 1000)) {
                    s->ResetOnClose();
                    sockets.push_back(std::move(s));
                }
            }
            // A challenge frame, one byte per socket per second.
            std::uint8_t frame[4 + 128] = {};
            PutLe32(frame, CmdServerChallenge);
            std::size_t at = 0;
            ready = true;
            while (!stop) {
                const auto round = Clock::now();
                for (auto& s : sockets) {
                    s->SendRaw(frame + at, 1);
                }
                at = (at + 1) % sizeof frame;
                std::this_thread::sleep_until(round + 1s);
            }
        });
        Report(state, f);
    }
}

BENCHMARK(BM_OwnInfoAmplification)->Arg(1)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Slowloris)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace reduzer::accountd::bench

int main(int argc, char** argv) {
    // The slowloris sockets and the good client need more than the usual 1,024 descriptors.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
