// Own Account Status of a dealer with 250,000 sub-accounts (an 11.4 MiB block) from an
// in-process reduzer-accountd, three ways, each beside its floor:
//  - over bare loopback, beside OpenSSL alone Triple-DES encrypting and then decrypting as many
//    bytes (the server must encrypt the block and the client decrypt it);
//  - through a relay limited to 8 MB/s, beside the bare transfer of the answer's bytes through
//    the same relay (on a real line the decryption should hide behind the transfer), with the
//    client's time from the line's last byte to the command's end;
//  - the peak resident memory of `reduzer-dealer own-status`, beside the same command for a
//    dealer without sub-accounts, against the block size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "bench_client_support.h"
#include "commands/commands.h"
#include "core/sha1.h"
#include "paced_relay.h"
#include "password_hash.h"

namespace {

using namespace reduzer;
using Clock = std::chrono::steady_clock;

constexpr int kAccounts = 250'000;
constexpr double kLineBytesPerSecond = 8e6;

class CountRows final : public IDialogs {
  public:
    std::optional<NewAccountInput> AskNewAccount() override { return std::nullopt; }
    std::optional<RechargeInput> AskRecharge() override { return std::nullopt; }
    std::optional<ExtendSupportInput> AskExtendSupport() override { return std::nullopt; }
    std::optional<AddCreditsInput> AskAddCredits() override { return std::nullopt; }
    void ShowOwnAccounts(OwnAccountData& data) override {
        rows = data.OwnDataBaseItems.size();
        blockBytes = data.ReceivedDataBase.size();
    }
    std::size_t rows = 0;
    std::size_t blockBytes = 0;
};

// The dealer's sub-accounts, written straight into the database in one transaction.
void AddSubAccounts(const std::filesystem::path& db, int count) {
    sqlite3* handle = nullptr;
    sqlite3_open(db.c_str(), &handle);
    sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(handle,
                       "INSERT INTO dealers(login, salt, iterations, hash, credits_total, "
                       "credits_used, permissions, parent_id, created) "
                       "SELECT ?1, x'00', 1, x'00', ?2, ?3, ?4, id, 0 FROM dealers "
                       "WHERE login = CAST('dealer' AS BLOB)",
                       -1, &insert, nullptr);
    for (int i = 0; i < count; ++i) {
        char login[32];
        std::snprintf(login, sizeof login, "shop-%06d-north", i);  // 16 characters
        sqlite3_bind_blob(insert, 1, login, 16, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, 100 + i % 900);
        sqlite3_bind_int(insert, 3, i % 100);
        sqlite3_bind_int(insert, 4, 1 + i % 3);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(handle);
}

// One server for every benchmark: "dealer" with the sub-accounts, "empty" with none.
bench::LocalServer& Server() {
    static const std::unique_ptr<bench::LocalServer> server = [] {
        auto s = std::make_unique<bench::LocalServer>(1000);
        for (const char* login : {"dealer", "empty"}) {
            s->storage().AddDealer(login,
                                   accountd::HashPasswordDigest(PasswordDigest("secret"), 1000),
                                   1000, accountd::PermBoth, {});
        }
        AddSubAccounts(s->dir() / "accounts.db", kAccounts);
        s->Start();
        return s;
    }();
    return *server;
}

// OpenSSL alone: encrypt then decrypt `bytes` with des-ede3-cbc, in seconds.
double TripleDesRoundTrip(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes / 8 * 8, 0x5A);
    const unsigned char key[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                   13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    const unsigned char iv[8] = {};
    const auto start = Clock::now();
    for (int encrypt : {1, 0}) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_CipherInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, key, iv, encrypt);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        int out = 0;
        EVP_CipherUpdate(ctx, buffer.data(), &out, buffer.data(), static_cast<int>(buffer.size()));
        EVP_CIPHER_CTX_free(ctx);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the command once; false (with the benchmark skipped) when it fails.
bool RunCommand(benchmark::State& state, bench::BenchContext& bc, const CountRows& dialogs) {
    const bool ok = ReceiveSoldInfoCommand(bc.ctx);
    if (!ok || dialogs.rows != kAccounts) {
        state.SkipWithError(bc.ui.memo.empty() ? "failed" : bc.ui.memo.back().c_str());
        return false;
    }
    return true;
}

// Times the command on every iteration and, outside the timing, its floor (seconds) after it;
// returns the mean of each in milliseconds, or nothing when the command failed.
std::optional<std::pair<double, double>> CommandBeside(benchmark::State& state,
                                                       bench::BenchContext& bc,
                                                       const CountRows& dialogs,
                                                       const std::function<double()>& floor) {
    double wall = 0;
    double floorSum = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!RunCommand(state, bc, dialogs)) {
            return std::nullopt;
        }
        wall += Seconds(start);
        state.PauseTiming();
        floorSum += floor();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    return std::pair{wall / n * 1e3, floorSum / n * 1e3};
}

void BM_OwnAccountStatus(benchmark::State& state) {
    CountRows dialogs;
    bench::BenchContext bc(Server(), dialogs);
    const auto ms =
        CommandBeside(state, bc, dialogs, [&] { return TripleDesRoundTrip(dialogs.blockBytes); });
    if (!ms) {
        return;
    }
    state.counters["block_MiB"] = static_cast<double>(dialogs.blockBytes) / (1 << 20);
    state.counters["command_ms"] = ms->first;
    state.counters["3des_enc_dec_ms"] = ms->second;
    state.counters["x_3des"] = ms->first / ms->second;
}

// The download answer's bytes (status, length and block) through a relay of its own.
double BareTransfer(std::size_t blockBytes) {
    bench::ByteSource source(5 + blockBytes);
    bench::PacedRelay relay(source.port(), kLineBytesPerSecond);
    const auto start = Clock::now();
    bench::Drain(relay.port());
    return Seconds(start);
}

void BM_OwnAccountStatusOn8MBpsLine(benchmark::State& state) {
    bench::PacedRelay relay(Server().port(), kLineBytesPerSecond);
    CountRows dialogs;
    bench::BenchContext bc(Server(), dialogs);
    bc.settings.port = relay.port();
    double afterLastByte = 0;  // the client's work once the line has delivered everything
    const auto ms = CommandBeside(state, bc, dialogs, [&] {
        afterLastByte += Seconds(relay.lastDelivery());
        return BareTransfer(dialogs.blockBytes);
    });
    if (!ms) {
        return;
    }
    state.counters["after_last_byte_ms"] =
        afterLastByte / static_cast<double>(state.iterations()) * 1e3;
    state.counters["command_ms"] = ms->first;
    state.counters["bare_transfer_ms"] = ms->second;
    state.counters["x_transfer"] = ms->first / ms->second;
}

// The child's own high-water mark, read from /proc while it is held at its exit: ru_maxrss
// would not do, since a child's figure starts from its parent's size at the fork.
double VmHwmBytes(pid_t pid) {
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (status == nullptr) {
        return 0;
    }
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1) {
            break;
        }
    }
    std::fclose(status);
    return kib * 1024;
}

// Peak resident set of one `reduzer-dealer own-status` run for login, in bytes.
double CliPeakRss(const std::string& login, std::string& error) {
    bench::LocalServer& server = Server();
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    const std::string keys = (test::TestKeyDir() / accountd::kClientKeysFile).string();
    const std::string dataDir = server.dir().string();
    // REDUZER_BENCH_DEALER names another build of the program to compare with.
    const char* other = std::getenv("REDUZER_BENCH_DEALER");
    std::vector<std::string> args = {other != nullptr ? other : REDUZER_DEALER_PATH};
    for (const std::string& arg : {std::string("--server"), address, std::string("--server-keys"),
                                   keys, std::string("--data-dir"), dataDir, std::string("--login"),
                                   login, std::string("own-status")}) {
        args.push_back(arg);
    }
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    ::setenv("REDUZER_PASSWORD", "secret", 1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execv(argv[0], argv.data());  // stops with SIGTRAP once the new program is in
        ::_exit(127);
    }
    double peak = 0;
    int status = 0;
    bool optionsSet = false;
    while (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        int deliver = 0;
        if (!optionsSet) {
            ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT);
            optionsSet = true;
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            peak = VmHwmBytes(pid);
        } else {
            deliver = WSTOPSIG(status);
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, deliver);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || peak == 0) {
        error = "reduzer-dealer own-status failed for " + login;
    }
    return peak;
}

void BM_OwnAccountStatusCliPeakMemory(benchmark::State& state) {
    CountRows dialogs;
    {
        bench::BenchContext bc(Server(), dialogs);
        if (!RunCommand(state, bc, dialogs)) {
            return;
        }
    }
    double peak = 0;
    double baseline = 0;
    for (auto _ : state) {
        std::string error;
        peak = CliPeakRss("dealer", error);
        baseline = CliPeakRss("empty", error);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    const double block = static_cast<double>(dialogs.blockBytes);
    state.counters["block_MiB"] = block / (1 << 20);
    state.counters["peak_MiB"] = peak / (1 << 20);
    state.counters["baseline_MiB"] = baseline / (1 << 20);
    state.counters["growth_MiB"] = (peak - baseline) / (1 << 20);
    state.counters["x_block"] = (peak - baseline) / block;
}

BENCHMARK(BM_OwnAccountStatus)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_OwnAccountStatusOn8MBpsLine)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_OwnAccountStatusCliPeakMemory)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
