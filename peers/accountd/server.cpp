#include "server.h"

#include <asio.hpp>

#include <sys/resource.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/protocol.h"
#include "tcp_listen.h"

namespace reduzer::accountd {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Descriptors kept back from connections: the database and its journal, the log, the
// listener, a cursor's own database connection, and room for accept() to fail softly.
constexpr std::size_t kReservedDescriptors = 64;

// The peer's address (what the per-address limit and the login throttle count) and the
// address with its port (what the log names), from one look-up.
struct Peer {
    std::string address;
    std::string text;
};

Peer PeerOf(const tcp::socket& socket) {
    asio::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    if (ec) {
        return {"?", "?"};
    }
    std::string address = endpoint.address().to_string();
    std::string text = address + ":" + std::to_string(endpoint.port());
    return {std::move(address), std::move(text)};
}

ServerStats::Request RequestKind(std::uint32_t code) {
    switch (code) {
        case CmdCreateAccount:
            return ServerStats::CreateAccount;
        case CmdRechargeAccount:
            return ServerStats::Recharge;
        case CmdCreditsCount:
            return ServerStats::CreditsCount;
        case CmdDownloadOwnInfo:
            return ServerStats::OwnInfo;
        case CmdSupportCostQuery:
            return ServerStats::SupportCost;
        case CmdExtendSupport:
            return ServerStats::ExtendSupport;
        case CmdAddCreditsToBox:
            return ServerStats::AddCreditsToBox;
        default:
            return ServerStats::OtherRequest;
    }
}

// Raises the soft open-files limit to the hard one; returns the number of descriptors the
// process may have open.
std::size_t RaiseFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1024;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace

struct AccountServer::Impl {
    Impl(ServerConfig c, Storage& storage, const ServerKeys& k, const RequestLog& l)
        : config(std::move(c)),
          keys(k),
          log(l),
          handler(storage, config.hashIterations, config.throttle) {
        handler.SetOwnInfoChunk(config.ownInfoChunk);
    }

    class Connection;
    asio::awaitable<void> Accept();
    // A slot for a connection from this address, or false when a limit is reached.
    bool Admit(const std::string& address, const char*& why);
    void Release(const std::string& address);

    ServerConfig config;
    const ServerKeys& keys;
    const RequestLog& log;
    RequestHandler handler;
    ServerStats ownStats;  // counted into when the config brings none
    ServerStats& stats = config.stats ? *config.stats : ownStats;
    asio::io_context io;
    // The acceptor is touched by the accept loop and by Stop(): both run on this strand.
    asio::strand<asio::io_context::executor_type> acceptStrand{asio::make_strand(io)};
    tcp::acceptor acceptor{acceptStrand};
    asio::signal_set signals{io};
    std::atomic<std::size_t> active{0};
    std::atomic<bool> stopping{false};
    std::mutex admitMutex;
    std::unordered_map<std::string, std::size_t> perAddress;
};

bool AccountServer::Impl::Admit(const std::string& address, const char*& why) {
    std::lock_guard lock(admitMutex);
    if (active.load() >= config.maxConnections) {
        why = "refused: too many connections";
        return false;
    }
    std::size_t& count = perAddress[address];
    if (count >= config.maxPerAddress) {
        why = "refused: too many connections from this address";
        return false;
    }
    ++count;
    active.fetch_add(1);
    return true;
}

void AccountServer::Impl::Release(const std::string& address) {
    std::lock_guard lock(admitMutex);
    const auto it = perAddress.find(address);
    if (it != perAddress.end() && --it->second == 0) {
        perAddress.erase(it);
    }
    active.fetch_sub(1);
}

// One client: reads a frame, steps the session, writes its answer (a long one chunk by chunk),
// and only then reads on. A watchdog on the same strand closes the socket when the deadline
// in force passes: the handshake's, a started frame's or answer's, or the idle time between
// requests.
class AccountServer::Impl::Connection {
  public:
    Connection(Impl& server, tcp::socket socket, Peer peer)
        : server_(server),
          socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          address_(std::move(peer.address)),
          session_(server.keys, server.handler, server.config.limits, address_),
          peer_(std::move(peer.text)) {}

    static void Start(std::shared_ptr<Connection> self) {
        const auto now = Clock::now();
        self->handshakeEnd_ = now + self->server_.config.handshakeTimeout;
        self->lastFrame_ = now;
        self->UpdateDeadline();
        const auto executor = self->socket_.get_executor();
        asio::co_spawn(executor, self->Watchdog(self), asio::detached);
        asio::co_spawn(executor, self->Run(self), asio::detached);
    }

  private:
    asio::awaitable<void> Run(std::shared_ptr<Connection> self) {
        (void)self;  // keeps the connection alive while it runs
        co_await Serve();
        Finish();
    }

    void Log(std::string_view request, std::string_view result, std::string_view detail) {
        server_.log.Write(peer_, session_.login(), request, result, detail);
    }

    void Count(const SessionEvent& event) {
        ServerStats& stats = server_.stats;
        if (event.code == CmdConnectionKey && event.status == StatusOk) {
            stats.handshakes.fetch_add(1, std::memory_order_relaxed);
        } else if (event.code == CmdLogin && event.status >= 0) {
            if (event.status == StatusOk) {
                stats.loginsOk.fetch_add(1, std::memory_order_relaxed);
            } else if (event.throttled) {
                stats.loginsThrottled.fetch_add(1, std::memory_order_relaxed);
            } else {
                stats.loginsRefused.fetch_add(1, std::memory_order_relaxed);
            }
        } else if (session_.loggedIn() && event.status >= 0) {
            stats.CountRequest(RequestKind(event.code), static_cast<std::uint8_t>(event.status));
        }
    }

    // Writes bytes under the write deadline; false when the connection is gone.
    asio::awaitable<bool> Send(const Bytes& bytes) {
        writing_ = true;
        writeStart_ = Clock::now();
        UpdateDeadline();
        asio::error_code ec;
        co_await asio::async_write(socket_, asio::buffer(bytes),
                                   asio::redirect_error(asio::use_awaitable, ec));
        writing_ = false;
        co_return !ec;
    }

    asio::awaitable<void> Serve() {
        asio::error_code ec;
        Bytes chunk;
        for (;;) {
            std::optional<SessionEvent> event;
            const auto started = Clock::now();
            try {
                event = session_.Step();
            } catch (const std::exception& e) {
                server_.stats.dbErrors.fetch_add(1, std::memory_order_relaxed);
                Log("-", "closed: server error", e.what());
                co_return;
            }
            if (event) {
                lastFrame_ = Clock::now();
                frameStart_ = lastFrame_;  // a next frame that came early starts now
                Count(*event);
                Log(event->request, event->result, event->detail);
                if (!event->answer.empty() && !co_await Send(event->answer)) {
                    co_return LogTimeout();
                }
                try {
                    while (event->more && event->more->Next(chunk)) {
                        if (!co_await Send(chunk)) {
                            co_return LogTimeout();
                        }
                    }
                } catch (const std::exception& e) {
                    server_.stats.dbErrors.fetch_add(1, std::memory_order_relaxed);
                    Log("-", "closed: server error", e.what());
                    co_return;
                }
                event->more.reset();
                chunk = Bytes();
                if (event->close) {
                    co_return;
                }
                if (session_.loggedIn() && event->code != CmdLogin) {
                    server_.stats.CountLatency(static_cast<std::uint64_t>(
                        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() -
                                                                              started)
                            .count()));
                }
                UpdateDeadline();
                continue;
            }
            const auto space = session_.parser().FreeSpace();
            if (space.empty()) {
                Log("-", "closed: too much buffered", "");
                co_return;
            }
            const bool wasStarted = session_.frameStarted();
            const std::size_t n =
                co_await socket_.async_read_some(asio::buffer(space.data(), space.size()),
                                                 asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                co_return LogTimeout();
            }
            session_.parser().Commit(n);
            if (!wasStarted) {
                frameStart_ = Clock::now();
                UpdateDeadline();
            }
        }
    }

    void LogTimeout() {
        if (timedOut_) {
            Log("-", std::string("closed: ") + deadlineReason_, "");
        }
    }

    // The deadline in force for what the connection is waiting for now.
    void UpdateDeadline() {
        Clock::time_point deadline;
        const ServerConfig& config = server_.config;
        if (writing_) {
            deadline = writeStart_ + config.idleTimeout;
            deadlineReason_ = "write timeout";
        } else if (session_.frameStarted()) {
            deadline = frameStart_ + config.idleTimeout;
            deadlineReason_ = "frame timeout";
        } else {
            deadline = lastFrame_ + config.sessionIdleTimeout;
            deadlineReason_ = "idle timeout";
        }
        if (!session_.loggedIn() && handshakeEnd_ < deadline) {
            deadline = handshakeEnd_;
            deadlineReason_ = "handshake timeout";
        }
        const bool sooner = deadline < deadline_;
        deadline_ = deadline;
        if (sooner) {
            timer_.cancel();  // the watchdog wakes and waits for the new deadline
        }
    }

    asio::awaitable<void> Watchdog(std::shared_ptr<Connection> self) {
        (void)self;
        asio::error_code ec;
        while (!done_) {
            timer_.expires_at(deadline_);
            co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            if (done_) {
                co_return;
            }
            if (deadline_ <= Clock::now()) {
                timedOut_ = true;
                // A reset, not a FIN: the kernel would otherwise go on trying to hand answers to
                // a peer that does not read them, holding the buffer long after the close.
                socket_.set_option(asio::socket_base::linger(true, 0), ec);
                socket_.close(ec);
                co_return;
            }
        }
    }

    void Finish() {
        done_ = true;
        timer_.cancel();
        asio::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        server_.stats.openConnections.fetch_sub(1, std::memory_order_relaxed);
        server_.Release(address_);
    }

    Impl& server_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    std::string address_;
    Session session_;
    std::string peer_;
    Clock::time_point handshakeEnd_{};
    Clock::time_point lastFrame_{};
    Clock::time_point frameStart_{};
    Clock::time_point writeStart_{};
    Clock::time_point deadline_ = Clock::time_point::max();
    const char* deadlineReason_ = "";
    bool writing_ = false;
    bool done_ = false;
    bool timedOut_ = false;
};

asio::awaitable<void> AccountServer::Impl::Accept() {
    asio::steady_timer pause(io);
    for (;;) {
        asio::error_code ec;
        tcp::socket socket = co_await acceptor.async_accept(
            asio::make_strand(io), asio::redirect_error(asio::use_awaitable, ec));
        if (stopping || !acceptor.is_open()) {
            co_return;
        }
        if (ec) {
            // Out of descriptors and the like: let connections end before accepting again.
            log.Note("accept failed: " + ec.message());
            pause.expires_after(std::chrono::milliseconds(100));
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        const char* why = "";
        Peer peer = PeerOf(socket);
        if (!Admit(peer.address, why)) {
            stats.connectionsRefused.fetch_add(1, std::memory_order_relaxed);
            log.Write(peer.text, "", "-", why, "");
            socket.close(ec);
            continue;
        }
        socket.set_option(tcp::no_delay(true), ec);
        if (config.sendBuffer > 0) {
            socket.set_option(asio::socket_base::send_buffer_size(config.sendBuffer), ec);
        }
        stats.openConnections.fetch_add(1, std::memory_order_relaxed);
        Connection::Start(std::make_shared<Connection>(*this, std::move(socket), std::move(peer)));
    }
}

}  // namespace reduzer::accountd

namespace reduzer::accountd {

AccountServer::AccountServer(ServerConfig config, Storage& storage, const ServerKeys& keys,
                             const RequestLog& log)
    : impl_(std::make_unique<Impl>(std::move(config), storage, keys, log)) {}

AccountServer::~AccountServer() = default;

bool AccountServer::Listen(std::string& error) {
    const std::size_t files = RaiseFileLimit();
    const std::size_t room = files > kReservedDescriptors ? files - kReservedDescriptors : 1;
    if (impl_->config.maxConnections > room) {
        impl_->log.Note("open-files limit " + std::to_string(files) + ": at most " +
                        std::to_string(room) + " connections");
        impl_->config.maxConnections = room;
    }
    return ListenOn(impl_->acceptor, impl_->config.address, impl_->config.port, "cannot listen on",
                    error);
}

std::uint16_t AccountServer::port() const {
    asio::error_code ec;
    const auto endpoint = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

void AccountServer::Run() {
    Impl& impl = *impl_;
    if (impl.config.handleSignals) {
        impl.signals.add(SIGINT);
        impl.signals.add(SIGTERM);
        impl.signals.async_wait([this](const asio::error_code& ec, int signal) {
            if (!ec) {
                impl_->log.Note("signal " + std::to_string(signal) + ": stopping");
                Stop();
            }
        });
    }
    asio::co_spawn(impl.acceptStrand, impl.Accept(), asio::detached);
    unsigned threads = impl.config.threads;
    if (threads == 0) {
        threads = std::max(1u, std::thread::hardware_concurrency());
    }
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i) {
        pool.emplace_back([&impl] { impl.io.run(); });
    }
    impl.io.run();
    for (auto& thread : pool) {
        thread.join();
    }
}

void AccountServer::Stop() {
    impl_->stopping = true;
    asio::post(impl_->acceptStrand, [impl = impl_.get()] {
        asio::error_code ec;
        impl->acceptor.close(ec);
        impl->signals.cancel(ec);
        impl->io.stop();
    });
}

std::size_t AccountServer::activeConnections() const {
    return impl_->active.load();
}

std::size_t AccountServer::maxConnections() const {
    return impl_->config.maxConnections;
}

}  // namespace reduzer::accountd
