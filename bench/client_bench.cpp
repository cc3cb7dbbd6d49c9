// One whole Create Account command (connect, the challenge, check, key and login frames, the
// balance, the creation and the balance again) against an in-process reduzer-accountd on
// loopback, beside the server's own processing time for the same bytes: the client's share of
// the wall time is the difference.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "commands/commands.h"
#include "core/sha1.h"
#include "password_hash.h"
#include "platform/posix/event_loop.h"
#include "platform/posix/tcp_client_socket.h"
#include "server.h"
#include "server_keys.h"
#include "session.h"
#include "storage.h"

namespace {

using namespace reduzer;
using Clock = std::chrono::steady_clock;

// The client's socket, keeping a copy of every byte it sends.
class RecordingSocket final : public IClientSocket {
  public:
    RecordingSocket(PosixEventLoop& loop, Bytes& sent) : inner_(loop), sent_(sent) {}
    void setHandlers(Handlers h) override { inner_.setHandlers(std::move(h)); }
    void open(const std::string& host, std::uint16_t port) override { inner_.open(host, port); }
    bool isActive() const override { return inner_.isActive(); }
    std::int64_t send(const std::uint8_t* data, std::size_t length) override {
        const std::int64_t n = inner_.send(data, length);
        if (n > 0) {
            sent_.insert(sent_.end(), data, data + n);
        }
        return n;
    }
    std::int64_t receive(std::uint8_t* dst, std::size_t max) override {
        return inner_.receive(dst, max);
    }
    std::size_t bytesAvailable() const override { return inner_.bytesAvailable(); }
    void close() override { inner_.close(); }

  private:
    PosixTcpClientSocket inner_;
    Bytes& sent_;
};

class QuietUi final : public ICommandUi {
  public:
    void memoClear() override { memo_.clear(); }
    void memoAdd(const std::string& line) override { memo_.push_back(line); }
    int memoCount() const override { return static_cast<int>(memo_.size()); }
    std::string memoLine(int i) const override { return memo_.at(static_cast<std::size_t>(i)); }
    void memoReplace(int i, const std::string& line) override {
        memo_.at(static_cast<std::size_t>(i)) = line;
    }
    void startActivityMark() override {}
    void stopActivityMark() override {}
    std::string statusText() const override { return {}; }
    void setStatusText(const std::string&) override {}
    bool confirm(const std::string&) override { return true; }
    void showError(const std::string&) override {}
    const std::vector<std::string>& memo() const { return memo_; }

  private:
    std::vector<std::string> memo_;
};

class NextAccount final : public IDialogs {
  public:
    std::optional<NewAccountInput> askNewAccount() override {
        return NewAccountInput{"shop-" + std::to_string(++n_), "shop-password", "1",
                               Permissions::Both};
    }
    std::optional<RechargeInput> askRecharge() override { return std::nullopt; }
    std::optional<ExtendSupportInput> askExtendSupport() override { return std::nullopt; }
    std::optional<AddCreditsInput> askAddCredits() override { return std::nullopt; }
    void showOwnAccounts(OwnAccountData&) override {}

  private:
    int n_ = 0;
};

std::filesystem::path TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "client-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

void BM_CreateAccountCommand(benchmark::State& state) {
    const auto iterations = static_cast<std::uint32_t>(state.range(0));
    const std::filesystem::path dir = TempFolder();
    std::string error;
    if (!accountd::GenerateServerKeys(dir / "keys", false, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto serverKeys = accountd::LoadServerKeys(dir / "keys", error);
    std::ifstream pem(dir / "keys" / accountd::kClientKeysFile);
    const auto clientKeys = ServerPublicKeysFromPem(
        std::string(std::istreambuf_iterator<char>(pem), std::istreambuf_iterator<char>()), &error);

    // The live server, and a second database that replays get to (same dealer, same cost).
    accountd::Storage live((dir / "live.db").string());
    accountd::Storage replayDb((dir / "replay.db").string());
    const auto hash = accountd::HashPasswordDigest(PasswordDigest("secret"), iterations);
    live.AddDealer("dealer", hash, 1'000'000'000, accountd::PermBoth, {});
    replayDb.AddDealer("dealer", hash, 1'000'000'000, accountd::PermBoth, {});
    accountd::ServerConfig config;
    config.port = 0;
    config.threads = 1;
    config.hashIterations = iterations;
    accountd::RequestLog quiet(-1);
    accountd::AccountServer server(config, live, *serverKeys, quiet);
    if (!server.Listen(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::thread serving([&] { server.Run(); });
    accountd::RequestHandler replayHandler(replayDb, iterations);

    PosixEventLoop loop;
    StopFlag stop{false};
    QuietUi ui;
    NextAccount dialogs;
    ClientSettings settings{"127.0.0.1", server.port(), *clientKeys, dir, {}};
    AppFiles files = AppFiles::InFolder(dir);
    OwnAccountData own;
    Bytes sent;
    CommandContext ctx{ui,
                       dialogs,
                       loop,
                       stop,
                       settings,
                       files,
                       [&] { return std::make_unique<RecordingSocket>(loop, sent); },
                       [] {
                           return DealerCredentials{"dealer", "secret"};
                       },
                       own,
                       nullptr,
                       {}};

    double wall = 0;
    double serverTime = 0;
    for (auto _ : state) {
        sent.clear();
        const auto start = Clock::now();
        const bool ok = CreateNewAccountComand(ctx);
        const auto end = Clock::now();
        if (!ok) {
            state.SkipWithError(ui.memo().empty() ? "failed" : ui.memo().back().c_str());
            break;
        }
        wall += std::chrono::duration<double>(end - start).count();

        // The server's own work for these bytes: one session fed the same stream.
        state.PauseTiming();
        accountd::Session session(*serverKeys, replayHandler, {});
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
    server.Stop();
    serving.join();
    std::filesystem::remove_all(dir);
}

// The stored-hash cost decides most of a login; the default and a cheap one.
BENCHMARK(BM_CreateAccountCommand)
    ->Arg(accountd::kDefaultHashIterations)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
