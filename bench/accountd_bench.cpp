// reduzer-accountd in this process on a loopback port, driven by 1, 8 and 64 client threads:
//   BM_Handshake     challenge, check frame and connection key on a fresh connection
//   BM_Login         TUpdateClient.ConnectToServer: the handshake and a login (stored-hash cost
//                    in hash_iterations)
//   BM_CreditsCount  balance requests on logged-in TUpdateClient connections
// cpu_us_per_op is the process CPU time (clients and server together) per operation.
// Every row carries openssl_rsa1024_sign_s, the private-key operations per second that
// `openssl speed rsa1024` measures in the same run (one core), and the server logs every
// request to /dev/null as it would to stderr.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/update_client.h"
#include "core/sha1.h"
#include "platform/posix/event_loop.h"
#include "platform/posix/tcp_client_socket.h"
#include "request_log.h"
#include "server.h"
#include "server_keys.h"
#include "storage.h"
#include "support/accountd_client.h"

namespace reduzer::accountd {
namespace {

constexpr int kDealers = 64;

// Runs openssl speed for two seconds through a shell pipe and returns the sign/s column of the
// last matching rsa 1024 line; it returns 0 when the pipe cannot be opened or no such line
// appears.
double OpenSslRsa1024SignsPerSecond() {
    // Output line: "rsa 1024 bits 0.000091s 0.000006s  11000.0 166000.0" (sign/s, verify/s).
    FILE* pipe = ::popen("openssl speed -seconds 2 rsa1024 2>/dev/null", "r");
    if (!pipe) {
        return 0;
    }
    char line[512];
    double signs = 0;
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream in(line);
        std::string rsa, bits, unit, signTime, verifyTime;
        double perSecond = 0;
        // Six tokens are read and the sixth is sign/s, as in the example line above; the checks on
        // the first three tokens skip headers and other key sizes.
        if (in >> rsa >> bits >> unit >> signTime >> verifyTime >> perSecond && rsa == "rsa" &&
            bits == "1024" && unit == "bits") {
            signs = perSecond;
        }
    }
    ::pclose(pipe);
    return signs;
}

// Written once in main before RunSpecifiedBenchmarks starts any benchmark thread, then only read
// by Annotate.
double g_opensslSigns = 0;

// Holds the single in-process server that every benchmark in this file shares: a temporary
// directory with freshly generated keys and the accounts.db database holding kDealers dealers, a
// request log writing to /dev/null, and an AccountServer running on its own thread until the
// destructor stops it.
struct Environment {
    Environment() {
        char pattern[] = "/tmp/accountd-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        std::string error;
        if (!GenerateServerKeys(dir / "keys", false, error)) {
            throw std::runtime_error(error);
        }
        keys = std::make_unique<ServerKeys>(*LoadServerKeys(dir / "keys", error));
        // Clients get only the public halves of the two key pairs, through clientKeys.
        clientKeys.ServerAuthRSA = keys->serverAuth.PublicKey();
        clientKeys.KeyTransportRSA = keys->keyTransport.PublicKey();
        storage = std::make_unique<Storage>((dir / "accounts.db").string());
        for (int i = 0; i < kDealers; ++i) {
            // Each stored hash uses kDefaultHashIterations, the same figure set in
            // config.hashIterations, so BM_Login pays the default stored-hash cost that it reports
            // in hash_iterations.
            storage->AddDealer(Login(i),
                               HashPasswordDigest(PasswordDigest("pw"), kDefaultHashIterations),
                               1000, PermBoth, "");
        }
        nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        log = std::make_unique<RequestLog>(nullFd);
        ServerConfig config;
        // Port 0 lets the system pick a free port; clients read it back with server->port() after
        // Listen.
        config.port = 0;
        config.hashIterations = kDefaultHashIterations;
        config.maxPerAddress = config.maxConnections;  // every client comes from loopback
        server = std::make_unique<AccountServer>(config, *storage, *keys, *log);
        if (!server->Listen(error)) {
            throw std::runtime_error(error);
        }
        thread = std::thread([this] { server->Run(); });
    }
    // Stop must come before join or Run never returns; the server is reset before the storage it
    // was built on, and the directory is removed last.
    ~Environment() {
        server->Stop();
        thread.join();
        server.reset();
        storage.reset();
        ::close(nullFd);
        std::filesystem::remove_all(dir);
    }
    static std::string Login(int i) { return "bench" + std::to_string(i); }

    std::filesystem::path dir;
    std::unique_ptr<ServerKeys> keys;
    ServerPublicKeys clientKeys;
    std::unique_ptr<Storage> storage;
    int nullFd = -1;
    std::unique_ptr<RequestLog> log;
    std::unique_ptr<AccountServer> server;
    std::thread thread;
};

// Built on the first call, which main makes before any benchmark thread exists, so the
// construction does not race and key generation is not timed.
Environment& Env() {
    static Environment env;
    return env;
}

// Process CPU time (client and server threads together) per operation: on a busy machine the
// wall-clock rates fall with the share of the cores this process gets; this does not.
std::atomic<long> g_ops{0};

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Only thread 0 takes samples; g_ops counts every thread's operations and the CPU time covers the
// whole process, so one pair of samples covers the run.
struct CpuMeter {
    explicit CpuMeter(const benchmark::State& state) : lead(state.thread_index() == 0) {}
    void Start() {
        if (lead) {
            ops = g_ops.load();
            cpu = ProcessCpuSeconds();
        }
    }
    void Stop(benchmark::State& state) {
        if (lead) {
            const double n = static_cast<double>(g_ops.load() - ops);
            // With no operations the figure is 0 instead of a division by zero.
            const double perOp = n > 0 ? (ProcessCpuSeconds() - cpu) * 1e6 / n : 0;
            // Only the lead sets the counter, so the per-thread sum equals its value and
            // kAvgThreads then divides by the thread count; multiplying first undoes that: with 8
            // threads, 50 us becomes 400, summed 400, shown 50.
            state.counters["cpu_us_per_op"] =
                benchmark::Counter(perOp * state.threads(), benchmark::Counter::kAvgThreads);
        }
    }
    bool lead;
    long ops = 0;
    double cpu = 0;
};

void Annotate(benchmark::State& state, double done) {
    // kIsRate divides the sum of every thread's done by the elapsed real time; the openssl figure
    // is set by every thread, so kAvgThreads brings the sum back to one value.
    state.counters["per_s"] = benchmark::Counter(done, benchmark::Counter::kIsRate);
    state.counters["openssl_rsa1024_sign_s"] =
        benchmark::Counter(g_opensslSigns, benchmark::Counter::kAvgThreads);
}

std::unique_ptr<TUpdateClient> MakeClient(PosixEventLoop& loop) {
    return std::make_unique<TUpdateClient>(
        std::make_unique<PosixTcpClientSocket>(loop), loop, Env().clientKeys,
        ServerEndpoint{"127.0.0.1", Env().server->port()}, nullptr);
}

void BM_Handshake(benchmark::State& state) {
    Environment& env = Env();
    double done = 0;
    CpuMeter meter(state);
    bool first = true;
    for (auto _ : state) {
        // The meter starts in the first iteration, after every thread's setup such as
        // BM_CreditsCount's login, so setup stays out of the counts.
        if (first) {
            meter.Start();
            first = false;
        }
        auto client = test::RawClient::Connect(env.server->port());
        if (!client) {
            // The loop must be left after SkipWithError; the meter and counters are still filled
            // with the work done so far.
            state.SkipWithError("connect failed");
            break;
        }
        client->ResetOnClose();
        if (!client->Handshake(env.clientKeys)) {
            state.SkipWithError("handshake failed");
            break;
        }
        ++done;
        ++g_ops;
    }
    meter.Stop(state);
    Annotate(state, done);
}

void BM_Login(benchmark::State& state) {
    PosixEventLoop loop;
    StopFlag stop{false};
    // With up to 64 threads each thread logs in as its own dealer; thread 3 uses bench3.
    const std::string login = Environment::Login(state.thread_index() % kDealers);
    double done = 0;
    CpuMeter meter(state);
    bool first = true;
    for (auto _ : state) {
        if (first) {
            meter.Start();
            first = false;
        }
        // A new client each iteration, so each operation pays connect, handshake and login.
        auto client = MakeClient(loop);
        if (!client->ConnectToServer(stop, login, "pw")) {
            state.SkipWithError("login failed");
            break;
        }
        ++done;
        ++g_ops;
    }
    meter.Stop(state);
    Annotate(state, done);
    state.counters["hash_iterations"] =
        benchmark::Counter(kDefaultHashIterations, benchmark::Counter::kAvgThreads);
}

void BM_CreditsCount(benchmark::State& state) {
    PosixEventLoop loop;
    StopFlag stop{false};
    auto client = MakeClient(loop);
    // The login happens once before the loop, so only balance requests are timed; on failure the
    // function returns before any counter is set.
    if (!client->ConnectToServer(stop, Environment::Login(state.thread_index() % kDealers), "pw")) {
        state.SkipWithError("login failed");
        return;
    }
    double done = 0;
    std::int32_t credits = 0;
    CpuMeter meter(state);
    bool first = true;
    for (auto _ : state) {
        if (first) {
            meter.Start();
            first = false;
        }
        if (!client->GetDealerCreditsCount(stop, credits, false)) {
            state.SkipWithError("balance request failed");
            break;
        }
        ++done;
        ++g_ops;
    }
    meter.Stop(state);
    Annotate(state, done);
}

// The server's own private-key path (the core's CRT transform), one thread, for comparison.
void BM_PrivateKeyOp(benchmark::State& state) {
    // Arg 512 picks serverAuth and any other value keyTransport; the block size comes from
    // key.Bits(), not from the argument.
    const RsaPrivateKey& key =
        state.range(0) == 512 ? Env().keys->serverAuth : Env().keys->keyTransport;
    // One block of the key's size: 1024 bits give 128 bytes.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(key.Bits() / 8), 0x5A);
    block.back() = 0;
    std::vector<std::uint8_t> out(block.size());
    double done = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(key.CryptBlockWithPrivateKey(block.data(), out.data()));
        ++done;
    }
    Annotate(state, done);
}

BENCHMARK(BM_PrivateKeyOp)->Arg(512)->Arg(1024)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Handshake)->Threads(1)->Threads(8)->Threads(64)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Login)->Threads(1)->Threads(8)->Threads(64)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_CreditsCount)->Threads(1)->Threads(8)->Threads(64)->UseRealTime()->MinTime(1.0);

}  // namespace
}  // namespace reduzer::accountd

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // openssl is measured before Env() creates the server thread, so the two do not compete for
    // cores.
    reduzer::accountd::g_opensslSigns = reduzer::accountd::OpenSslRsa1024SignsPerSecond();
    std::cerr << "openssl speed rsa1024: " << reduzer::accountd::g_opensslSigns
              << " private-key operations per second; stored-hash cost "
              << reduzer::accountd::kDefaultHashIterations << " PBKDF2 iterations\n";
    reduzer::accountd::Env();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
