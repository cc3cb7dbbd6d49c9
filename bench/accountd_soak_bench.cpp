// reduzer-accountd (in a child process) answering balance requests on 64 connections for a
// long run: its resident memory after the whole run against the figure after the first
// 10,000 requests (goal: within 10%).
//   bench_accountd_soak [--requests=N]   (default 1,000,000)
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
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

// Each connection logs in as its own dealer on its own thread; all come from loopback, so
// maxPerAddress is raised to this count.
constexpr int kConnections = 64;
constexpr long kWarmUp = 10'000;
// Set from --requests in main before any benchmark runs.
long g_requests = 1'000'000;

void BM_Soak(benchmark::State& state) {
    for (auto _ : state) {
        ServerConfig config;
        config.maxPerAddress = kConnections;
        // The server lives for this iteration only; leaving the scope terminates the child.
        ForkedServer server(config, [](Storage& storage) {
            const PasswordHash hash = HashPasswordDigest(PasswordDigest("pw"), 1000);
            for (int i = 0; i < kConnections; ++i) {
                storage.AddDealer("soak" + std::to_string(i), hash, 100, PermBoth, "");
            }
        });
        std::vector<std::unique_ptr<test::RawClient>> clients;
        for (int i = 0; i < kConnections; ++i) {
            auto c = test::RawClient::Connect(server.port());
            if (!c || !c->Open(server.clientKeys(), "soak" + std::to_string(i), "pw")) {
                state.SkipWithError("cannot log in");
                return;
            }
            clients.push_back(std::move(c));
        }
        std::atomic<long> done{0};
        std::atomic<bool> failed{false};
        double warmMiB = 0;
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (auto& c : clients) {
            threads.emplace_back([&, client = c.get()] {
                std::int32_t credits = 0;
                while (!failed) {
                    // fetch_add gives each request a unique number across threads; a thread stops
                    // at the first number at or past g_requests, so numbers 0 to g_requests - 1
                    // are each sent once unless a request fails.
                    const long n = done.fetch_add(1);
                    if (n >= g_requests) {
                        return;
                    }
                    if (client->CreditsCount(credits) != StatusOk) {
                        failed = true;
                        return;
                    }
                    // Only one thread draws kWarmUp, so warmMiB is written once and read after the
                    // joins; other threads' requests may still be in flight.
                    if (n == kWarmUp) {
                        warmMiB = server.ResidentMiB();
                    }
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (failed) {
            state.SkipWithError("a request failed");
            return;
        }
        const double endMiB = server.ResidentMiB();
        state.counters["requests"] = static_cast<double>(g_requests);
        state.counters["requests_per_s"] = static_cast<double>(g_requests) / seconds;
        state.counters["rss_after_10k_mib"] = warmMiB;
        state.counters["rss_at_end_mib"] = endMiB;
        // 20 MiB after warm-up and 21 MiB at the end give 5%; with g_requests at or below kWarmUp
        // no sample is taken and the figure is 0.
        state.counters["growth_pct"] = warmMiB > 0 ? (endMiB - warmMiB) * 100 / warmMiB : 0;
        state.counters["server_cpu_s"] = server.CpuSeconds();
    }
}

BENCHMARK(BM_Soak)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace reduzer::accountd::bench

int main(int argc, char** argv) {
    // Our own option first; the rest are Google Benchmark's.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        // 11 is the length of --requests=; every other argument, argv[0] included, is passed on in
        // order.
        if (std::strncmp(argv[i], "--requests=", 11) == 0) {
            reduzer::accountd::bench::g_requests = std::strtol(argv[i] + 11, nullptr, 10);
        } else {
            rest.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
