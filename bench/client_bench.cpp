// One whole Create Account command (connect, the challenge, check, key and login frames, the
// balance, the creation and the balance again) against an in-process reduzer-accountd on
// loopback, beside the server's own processing time for the same bytes: the client's share of
// the wall time is the difference.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_client_support.h"
#include "commands/commands.h"
#include "core/sha1.h"
#include "password_hash.h"
#include "platform/posix/tcp_client_socket.h"
#include "session.h"

namespace {

using namespace reduzer;
using Clock = std::chrono::steady_clock;

// The client's socket, keeping a copy of every byte it sends.
class RecordingSocket final : public IClientSocket {
  public:
    RecordingSocket(PosixEventLoop& loop, Bytes& sent) : inner_(loop), sent_(sent) {}
    void SetHandlers(Handlers h) override { inner_.SetHandlers(std::move(h)); }
    void Open(const std::string& host, std::uint16_t port) override { inner_.Open(host, port); }
    bool IsActive() const override { return inner_.IsActive(); }
    std::int64_t Send(const std::uint8_t* data, std::size_t length) override {
        const std::int64_t n = inner_.Send(data, length);
        if (n > 0) {
            sent_.insert(sent_.end(), data, data + n);
        }
        return n;
    }
    std::int64_t Receive(std::uint8_t* dst, std::size_t max) override {
        return inner_.Receive(dst, max);
    }
    std::size_t BytesAvailable() const override { return inner_.BytesAvailable(); }
    void Close() override { inner_.Close(); }

  private:
    PosixTcpClientSocket inner_;
    Bytes& sent_;
};

class NextAccount final : public IDialogs {
  public:
    std::optional<NewAccountInput> AskNewAccount() override {
        return NewAccountInput{"shop-" + std::to_string(++n_), "shop-password", "1",
                               Permissions::Both};
    }
    std::optional<RechargeInput> AskRecharge() override { return std::nullopt; }
    std::optional<ExtendSupportInput> AskExtendSupport() override { return std::nullopt; }
    std::optional<AddCreditsInput> AskAddCredits() override { return std::nullopt; }
    void ShowOwnAccounts(OwnAccountData&) override {}

  private:
    int n_ = 0;
};

void BM_CreateAccountCommand(benchmark::State& state) {
    const auto iterations = static_cast<std::uint32_t>(state.range(0));
    bench::LocalServer server(iterations);
    const auto hash = accountd::HashPasswordDigest(PasswordDigest("secret"), iterations);
    server.storage().AddDealer("dealer", hash, 1'000'000'000, accountd::PermBoth, {});
    server.Start();

    // The same dealer in a second database, for replaying the client's bytes.
    accountd::Storage replayDb((server.dir() / "replay.db").string());
    replayDb.AddDealer("dealer", hash, 1'000'000'000, accountd::PermBoth, {});
    accountd::RequestHandler replayHandler(replayDb, iterations);

    NextAccount dialogs;
    Bytes sent;
    PosixEventLoop* loop = nullptr;
    bench::BenchContext bc(server, dialogs,
                           [&] { return std::make_unique<RecordingSocket>(*loop, sent); });
    loop = &bc.loop;

    double wall = 0;
    double serverTime = 0;
    for (auto _ : state) {
        sent.clear();
        const auto start = Clock::now();
        const bool ok = CreateNewAccountComand(bc.ctx);
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        if (!ok) {
            state.SkipWithError(bc.ui.memo.empty() ? "failed" : bc.ui.memo.back().c_str());
            break;
        }
        // The server's own work for these bytes: one session fed the same stream.
        state.PauseTiming();
        accountd::Session session(server.keys(), replayHandler, {});
        session.parser().Append(sent.data(), sent.size());
        const auto serverStart = Clock::now();
        while (session.Step()) {
        }
        serverTime += std::chrono::duration<double>(Clock::now() - serverStart).count();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["command_ms"] = wall / n * 1e3;
    state.counters["server_ms"] = serverTime / n * 1e3;
    state.counters["client_adds_ms"] = (wall - serverTime) / n * 1e3;
    state.counters["hash_iterations"] = iterations;
}

// The stored-hash cost decides most of a login and a creation; the default and a cheap one.
BENCHMARK(BM_CreateAccountCommand)
    ->Arg(accountd::kDefaultHashIterations)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
