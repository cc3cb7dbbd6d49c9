// The account servers of one database in this process, each with its own connection and port,
// driven by 8 logged-in TUpdateClient connections spread over them:
//   BM_Balance  balance requests per second
//   BM_Move     credit moves (a recharge of one credit) per second, each committed before its
//               answer
// on   sqlite_1    the SQLite file, one server
//      postgres_1  a PostgreSQL database (a throwaway local cluster), one server
//      postgres_3  the same with three servers.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <map>
#include <memory>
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
#include "support/postgres_cluster.h"
#include "support/temp_dir.h"

namespace reduzer::accountd {
namespace {

constexpr int kClients = 8;
constexpr std::int64_t kCredits = 2'000'000'000;

struct Setup {
    const char* name;
    bool postgres;
    int servers;
};
constexpr std::array<Setup, 3> kSetups{
    {{"sqlite_1", false, 1}, {"postgres_1", true, 1}, {"postgres_3", true, 3}}};

std::string Login(int i) {
    return "bench" + std::to_string(i);
}

// The servers of one setup, running until the program ends.
class Servers {
  public:
    explicit Servers(const Setup& setup) {
        std::string error;
        if (!GenerateServerKeys(dir_ / "keys", false, error)) {
            throw std::runtime_error(error);
        }
        keys_ = std::make_unique<ServerKeys>(*LoadServerKeys(dir_ / "keys", error));
        clientKeys.ServerAuthRSA = keys_->serverAuth.PublicKey();
        clientKeys.KeyTransportRSA = keys_->keyTransport.PublicKey();
        const std::string db = setup.postgres ? test::SharedPostgres().CreateDatabase()
                                              : (dir_ / "accounts.db").string();
        {
            Storage storage(db);
            const PasswordHash hash = HashPasswordDigest(PasswordDigest("pw"), 1000);
            for (int i = 0; i < kClients; ++i) {
                storage.AddDealer(Login(i), hash, kCredits, PermBoth, "");
                storage.AddDealer(Login(i) + "-sub", hash, 0, PermBoth, Login(i));
            }
        }
        nullFd_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        log_ = std::make_unique<RequestLog>(nullFd_);
        for (int s = 0; s < setup.servers; ++s) {
            Server& server = servers_.emplace_back();
            server.storage = std::make_unique<Storage>(db, OpenMode::Existing);
            ServerConfig config;
            config.port = 0;
            config.hashIterations = 1000;
            // A request waits for the database on its thread: as many threads as this server's
            // share of the clients, so that no backend is held to the core count. More would
            // only wait idle and wake for nothing (with 8 each, three servers ran 25% slower).
            config.threads = (kClients + setup.servers - 1) / setup.servers;
            config.maxPerAddress = config.maxConnections;
            server.server = std::make_unique<AccountServer>(config, *server.storage, *keys_, *log_);
            if (!server.server->Listen(error)) {
                throw std::runtime_error(error);
            }
            ports.push_back(server.server->port());
        }
        for (Server& server : servers_) {
            server.thread = std::thread([&server] { server.server->Run(); });
        }
    }
    ~Servers() {
        for (Server& server : servers_) {
            server.server->Stop();
            server.thread.join();
        }
        servers_.clear();
        ::close(nullFd_);
    }
    Servers(const Servers&) = delete;
    Servers& operator=(const Servers&) = delete;

    ServerPublicKeys clientKeys;
    std::vector<std::uint16_t> ports;

  private:
    struct Server {
        std::unique_ptr<Storage> storage;
        std::unique_ptr<AccountServer> server;
        std::thread thread;
    };
    test::TempDir dir_;
    std::unique_ptr<ServerKeys> keys_;
    int nullFd_ = -1;
    std::unique_ptr<RequestLog> log_;
    std::vector<Server> servers_;
};

Servers& ServersOf(std::size_t setup) {
    static std::map<std::size_t, std::unique_ptr<Servers>> running;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    auto& servers = running[setup];
    if (!servers) {
        servers = std::make_unique<Servers>(kSetups[setup]);
    }
    return *servers;
}

// One client per benchmark thread, logged in on the servers in turn.
template <typename Request>
void Drive(benchmark::State& state, Request request) {
    const auto setup = static_cast<std::size_t>(state.range(0));
    state.SetLabel(kSetups[setup].name);
    Servers& servers = ServersOf(setup);
    const int i = state.thread_index();
    PosixEventLoop loop;
    StopFlag stop{false};
    TUpdateClient client(
        std::make_unique<PosixTcpClientSocket>(loop), loop, servers.clientKeys,
        ServerEndpoint{"127.0.0.1",
                       servers.ports[static_cast<std::size_t>(i) % servers.ports.size()]},
        nullptr);
    if (!client.ConnectToServer(stop, Login(i), "pw")) {
        state.SkipWithError("login failed");
        return;
    }
    double done = 0;
    for (auto _ : state) {
        if (!request(client, stop, Login(i) + "-sub")) {
            state.SkipWithError("request failed");
            break;
        }
        ++done;
    }
    state.counters["per_s"] = benchmark::Counter(done, benchmark::Counter::kIsRate);
}

void BM_Balance(benchmark::State& state) {
    Drive(state, [](TUpdateClient& client, StopFlag& stop, const std::string&) {
        std::int32_t credits = 0;
        return client.GetDealerCreditsCount(stop, credits, false);
    });
}

void BM_Move(benchmark::State& state) {
    Drive(state, [](TUpdateClient& client, StopFlag& stop, const std::string& sub) {
        return client.RechargeAccount(stop, sub, 1);
    });
}

BENCHMARK(BM_Balance)->DenseRange(0, 2)->Threads(kClients)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Move)->DenseRange(0, 2)->Threads(kClients)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace reduzer::accountd

BENCHMARK_MAIN();
