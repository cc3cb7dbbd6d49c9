// Own Account Status end to end (request to decoded rows) for a block near 12 MiB from an
// in-process reduzer-accountd on loopback, beside the time OpenSSL alone takes to Triple-DES
// encrypt and then decrypt as many bytes: the server must encrypt the block and the client
// decrypt it, so that pair is the floor.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>

#include "bench_client_support.h"
#include "commands/commands.h"
#include "core/sha1.h"
#include "password_hash.h"

namespace {

using namespace reduzer;
using Clock = std::chrono::steady_clock;

constexpr int kAccounts = 250'000;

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

void BM_OwnAccountStatus(benchmark::State& state) {
    bench::LocalServer server(1000);
    server.storage().AddDealer("dealer",
                               accountd::HashPasswordDigest(PasswordDigest("secret"), 1000), 1000,
                               accountd::PermBoth, {});
    AddSubAccounts(server.dir() / "accounts.db", kAccounts);
    server.start();
    CountRows dialogs;
    bench::BenchContext bc(server, dialogs);

    double wall = 0;
    double floor = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool ok = ReceiveSoldInfoCommand(bc.ctx);
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        if (!ok || dialogs.rows != kAccounts) {
            state.SkipWithError(bc.ui.memo.empty() ? "failed" : bc.ui.memo.back().c_str());
            break;
        }
        state.PauseTiming();
        floor += TripleDesRoundTrip(dialogs.blockBytes);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["block_MiB"] = static_cast<double>(dialogs.blockBytes) / (1 << 20);
    state.counters["command_ms"] = wall / n * 1e3;
    state.counters["3des_enc_dec_ms"] = floor / n * 1e3;
    state.counters["x_3des"] = wall / floor;
}

BENCHMARK(BM_OwnAccountStatus)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
