#include "metrics_http.h"

#include <asio.hpp>

#include <atomic>
#include <sstream>
#include <thread>

#include "request_handler.h"
#include "tcp_listen.h"

namespace reduzer::accountd {
namespace {

using asio::ip::tcp;

constexpr const char* kPrefix = "reduzer_accountd_";

// In the order of ServerStats::Request.
constexpr const char* kRequestNames[ServerStats::kRequestKinds] = {
    "create_account", "recharge",       "credits_count",      "own_info",
    "support_cost",   "extend_support", "add_credits_to_box", "other"};

// Microseconds as seconds, without trailing zeros: 2500 -> "0.0025".
std::string Seconds(std::uint64_t microseconds) {
    std::string text = std::to_string(microseconds / 1'000'000);
    std::string fraction = std::to_string(1'000'000 + microseconds % 1'000'000).substr(1);
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    return fraction.empty() ? text : text + "." + fraction;
}

void Header(std::ostream& out, const char* name, const char* type, const char* help) {
    out << "# HELP " << kPrefix << name << ' ' << help << "\n# TYPE " << kPrefix << name << ' '
        << type << '\n';
}

template <typename T>
void Single(std::ostream& out, const char* name, const char* type, const char* help,
            const std::atomic<T>& value) {
    Header(out, name, type, help);
    out << kPrefix << name << ' ' << value.load(std::memory_order_relaxed) << '\n';
}

std::string Response(const char* status, const std::string& body,
                     const char* contentType = "text/plain; charset=utf-8") {
    return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

}  // namespace

std::string MetricsText(const ServerStats& s) {
    std::ostringstream out;
    Single(out, "open_connections", "gauge", "Client connections open now.", s.openConnections);
    Single(out, "connections_refused_total", "counter",
           "Connections closed at once for the global or the per-address limit.",
           s.connectionsRefused);
    Single(out, "handshakes_total", "counter", "Handshakes completed (connection key accepted).",
           s.handshakes);
    Header(out, "logins_total", "counter", "Logins by result.");
    out << kPrefix << "logins_total{result=\"ok\"} " << s.loginsOk.load() << '\n'
        << kPrefix << "logins_total{result=\"refused\"} " << s.loginsRefused.load() << '\n'
        << kPrefix << "logins_total{result=\"throttled\"} " << s.loginsThrottled.load() << '\n';
    Header(out, "requests_total", "counter", "Dealer requests by kind and answered status.");
    for (std::size_t kind = 0; kind < ServerStats::kRequestKinds; ++kind) {
        for (std::size_t column = 0; column < ServerStats::kStatusKinds; ++column) {
            const std::uint64_t n = s.requests[kind][column].load(std::memory_order_relaxed);
            if (n == 0) {
                continue;
            }
            const bool known = column + 1 < ServerStats::kStatusKinds;
            out << kPrefix << "requests_total{kind=\"" << kRequestNames[kind] << "\",result=\""
                << (known ? StatusName(static_cast<std::uint8_t>(ServerStats::kStatusBase + column))
                          : "other")
                << "\"} " << n << '\n';
        }
    }
    Header(out, "request_duration_seconds", "histogram", "Time from a request to its answer.");
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < s.latency.size(); ++i) {
        total += s.latency[i].load(std::memory_order_relaxed);
        out << kPrefix << "request_duration_seconds_bucket{le=\""
            << (i < ServerStats::kLatencyBoundsUs.size() ? Seconds(ServerStats::kLatencyBoundsUs[i])
                                                         : std::string("+Inf"))
            << "\"} " << total << '\n';
    }
    out << kPrefix << "request_duration_seconds_sum " << Seconds(s.latencySumUs.load()) << '\n'
        << kPrefix << "request_duration_seconds_count " << total << '\n';
    Single(out, "log_lines_dropped_total", "counter",
           "Log lines dropped because the log output did not keep up.", s.logLinesDropped);
    Single(out, "database_errors_total", "counter",
           "Database failures (the connection was closed without an answer).", s.dbErrors);
    return out.str();
}

struct MetricsEndpoint::Impl {
    Impl(const ServerStats& s, MetricsLimits l) : stats(s), limits(l) {}

    asio::awaitable<void> Accept();
    asio::awaitable<void> Serve(tcp::socket socket);
    std::string Answer(const std::string& request) const;

    const ServerStats& stats;
    MetricsLimits limits;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    std::size_t active = 0;  // only touched on the io thread
};

std::string MetricsEndpoint::Impl::Answer(const std::string& request) const {
    // "GET /metrics HTTP/1.1": method, target and version, one space apart.
    const std::string line = request.substr(0, request.find_first_of("\r\n"));
    const auto space1 = line.find(' ');
    const auto space2 = space1 == std::string::npos ? space1 : line.find(' ', space1 + 1);
    if (space2 == std::string::npos || line.compare(space2 + 1, 5, "HTTP/") != 0) {
        return Response("400 Bad Request", "bad request\n");
    }
    if (line.compare(0, space1, "GET") != 0) {
        return Response("405 Method Not Allowed", "only GET\n");
    }
    const std::string target = line.substr(space1 + 1, space2 - space1 - 1);
    if (target.substr(0, target.find('?')) != "/metrics") {
        return Response("404 Not Found", "not found; the figures are at /metrics\n");
    }
    return Response("200 OK", MetricsText(stats), "text/plain; version=0.0.4; charset=utf-8");
}

asio::awaitable<void> MetricsEndpoint::Impl::Serve(tcp::socket socket) {
    ++active;
    asio::error_code ec;
    asio::steady_timer deadline(io);
    deadline.expires_after(limits.deadline);
    deadline.async_wait([&socket](const asio::error_code& waited) {
        if (!waited) {
            asio::error_code ignored;
            socket.close(ignored);
        }
    });
    std::string request;
    char buffer[1024];
    bool complete = false;
    while (!complete && request.size() <= limits.maxRequestBytes) {
        const std::size_t n = co_await socket.async_read_some(
            asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            break;
        }
        request.append(buffer, n);
        complete = request.find("\r\n\r\n") != std::string::npos ||
                   request.find("\n\n") != std::string::npos;
    }
    if (complete || request.size() > limits.maxRequestBytes) {
        const std::string answer =
            complete && request.size() <= limits.maxRequestBytes
                ? Answer(request)
                : Response("431 Request Header Fields Too Large", "request too large\n");
        co_await asio::async_write(socket, asio::buffer(answer),
                                   asio::redirect_error(asio::use_awaitable, ec));
    }
    deadline.cancel();
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
    --active;
}

asio::awaitable<void> MetricsEndpoint::Impl::Accept() {
    for (;;) {
        asio::error_code ec;
        tcp::socket socket =
            co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (!acceptor.is_open()) {
            co_return;
        }
        if (ec) {
            continue;
        }
        if (active >= limits.maxConnections) {
            socket.close(ec);
            continue;
        }
        asio::co_spawn(io, Serve(std::move(socket)), asio::detached);
    }
}

MetricsEndpoint::MetricsEndpoint(const ServerStats& stats, MetricsLimits limits)
    : impl_(std::make_unique<Impl>(stats, limits)) {}

MetricsEndpoint::~MetricsEndpoint() {
    Stop();
}

bool MetricsEndpoint::Listen(const std::string& address, std::uint16_t port, std::string& error) {
    return ListenOn(impl_->acceptor, address, port, "cannot serve metrics on", error);
}

std::uint16_t MetricsEndpoint::port() const {
    asio::error_code ec;
    const auto endpoint = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

void MetricsEndpoint::Start() {
    asio::co_spawn(impl_->io, impl_->Accept(), asio::detached);
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

void MetricsEndpoint::Stop() {
    if (!impl_->thread.joinable()) {
        return;
    }
    asio::post(impl_->io, [impl = impl_.get()] {
        asio::error_code ec;
        impl->acceptor.close(ec);
        impl->io.stop();
    });
    impl_->thread.join();
}

}  // namespace reduzer::accountd
