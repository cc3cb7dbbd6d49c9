#include "server.h"

#include <asio.hpp>

#include <atomic>
#include <thread>
#include <vector>

namespace reduzer::accountd {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

std::string PeerText(const tcp::socket& socket) {
    asio::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    if (ec) {
        return "?";
    }
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

}  // namespace

struct AccountServer::Impl {
    Impl(ServerConfig c, Storage& storage, const ServerKeys& k, const RequestLog& l)
        : config(std::move(c)), keys(k), log(l), handler(storage, config.hashIterations) {}

    class Connection;
    asio::awaitable<void> Accept();

    ServerConfig config;
    const ServerKeys& keys;
    const RequestLog& log;
    RequestHandler handler;
    asio::io_context io;
    // The acceptor is touched by the accept loop and by Stop(): both run on this strand.
    asio::strand<asio::io_context::executor_type> acceptStrand{asio::make_strand(io)};
    tcp::acceptor acceptor{acceptStrand};
    asio::signal_set signals{io};
    std::atomic<std::size_t> active{0};
    std::atomic<bool> stopping{false};
};

// One client: reads, steps the session, writes its answers. A watchdog on the same strand
// closes the socket when neither direction has moved for the idle timeout.
class AccountServer::Impl::Connection {
  public:
    Connection(Impl& server, tcp::socket socket)
        : server_(server),
          socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          session_(server.keys, server.handler, server.config.limits),
          peer_(PeerText(socket_)) {}

    static void Start(std::shared_ptr<Connection> self) {
        self->Touch();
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

    asio::awaitable<void> Serve() {
        asio::error_code ec;
        Bytes out;
        for (;;) {
            // Answer every frame that is complete, in order, then send them together.
            bool close = false;
            out.clear();
            try {
                while (auto event = session_.Step()) {
                    server_.log.Write(peer_, session_.login(), event->request, event->result,
                                      event->detail);
                    out.insert(out.end(), event->answer.begin(), event->answer.end());
                    if (event->close) {
                        close = true;
                        break;
                    }
                }
            } catch (const std::exception& e) {
                server_.log.Write(peer_, session_.login(), "-", "closed: server error", e.what());
                co_return;
            }
            if (!out.empty()) {
                co_await asio::async_write(socket_, asio::buffer(out),
                                           asio::redirect_error(asio::use_awaitable, ec));
                if (ec) {
                    co_return;
                }
                Touch();
            }
            if (close) {
                co_return;
            }
            const auto space = session_.parser().FreeSpace();
            if (space.empty()) {
                server_.log.Write(peer_, session_.login(), "-", "closed: too much buffered", "");
                co_return;
            }
            const std::size_t n =
                co_await socket_.async_read_some(asio::buffer(space.data(), space.size()),
                                                 asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                if (timedOut_) {
                    server_.log.Write(peer_, session_.login(), "-", "closed: idle timeout", "");
                }
                co_return;
            }
            session_.parser().Commit(n);
            Touch();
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
                socket_.close(ec);
                co_return;
            }
        }
    }

    void Touch() { deadline_ = Clock::now() + server_.config.idleTimeout; }

    void Finish() {
        done_ = true;
        timer_.cancel();
        asio::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        server_.active.fetch_sub(1);
    }

    Impl& server_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    Session session_;
    std::string peer_;
    Clock::time_point deadline_{};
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
        if (active.load() >= config.maxConnections) {
            log.Write(PeerText(socket), "", "-", "refused: too many connections", "");
            socket.close(ec);
            continue;
        }
        socket.set_option(tcp::no_delay(true), ec);
        active.fetch_add(1);
        Connection::Start(std::make_shared<Connection>(*this, std::move(socket)));
    }
}

}  // namespace reduzer::accountd

namespace reduzer::accountd {

AccountServer::AccountServer(ServerConfig config, Storage& storage, const ServerKeys& keys,
                             const RequestLog& log)
    : impl_(std::make_unique<Impl>(std::move(config), storage, keys, log)) {}

AccountServer::~AccountServer() = default;

bool AccountServer::Listen(std::string& error) {
    asio::error_code ec;
    const auto address = asio::ip::make_address(impl_->config.address, ec);
    if (ec) {
        error = "bad listen address " + impl_->config.address + ": " + ec.message();
        return false;
    }
    const tcp::endpoint endpoint(address, impl_->config.port);
    auto& acceptor = impl_->acceptor;
    const auto failed = [&] {
        if (!ec) {
            return false;
        }
        error = "cannot listen on " + impl_->config.address + ":" +
                std::to_string(impl_->config.port) + ": " + ec.message();
        asio::error_code ignored;
        acceptor.close(ignored);
        return true;
    };
    acceptor.open(endpoint.protocol(), ec);
    if (failed()) {
        return false;
    }
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (failed()) {
        return false;
    }
    acceptor.bind(endpoint, ec);
    if (failed()) {
        return false;
    }
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (failed()) {
        return false;
    }
    return true;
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

}  // namespace reduzer::accountd
