// The metrics endpoint in-process on a free loopback port: the figures in Prometheus's text
// format at /metrics, and the answers to everything else a network may send it.
#include "metrics_http.h"

#include <gtest/gtest.h>

#include "core/protocol.h"
#include "support/tcp_exchange.h"

namespace reduzer::accountd {
namespace {

using test::TcpExchange;

class MetricsHttpTest : public ::testing::Test {
  protected:
    // The limits are small enough for the cases below to reach them: requests over 512 bytes, a
    // 300 ms deadline and four connections. Port 0 lets the system pick a free loopback port,
    // which the tests read back through port(); Listen must succeed before Start.
    void SetUp() override {
        endpoint_ = std::make_unique<MetricsEndpoint>(
            stats_, MetricsLimits{.maxRequestBytes = 512,
                                  .deadline = std::chrono::milliseconds(300),
                                  .maxConnections = 4});
        std::string error;
        ASSERT_TRUE(endpoint_->Listen("127.0.0.1", 0, error)) << error;
        endpoint_->Start();
    }

    // Declared before endpoint_, so it is destroyed after the endpoint that was built with it.
    ServerStats stats_;
    std::unique_ptr<MetricsEndpoint> endpoint_;
};

TEST_F(MetricsHttpTest, FiguresInTheTextFormat) {
    // The figures are set before the request, so the answer must show exactly these values.
    stats_.loginsOk += 2;
    stats_.loginsThrottled += 1;
    stats_.openConnections += 3;
    stats_.CountRequest(ServerStats::CreditsCount, StatusOk);
    stats_.CountRequest(ServerStats::CreateAccount, StatusNoCredits);
    // A status outside the named ones, which the expected lines below report under result "other".
    stats_.CountRequest(ServerStats::OtherRequest, 0x01);
    // Latencies are in microseconds: the sum 2.0003 s is (300 + 2,000,000) / 1,000,000. Buckets
    // are cumulative, so the 0.00025 bucket holds 0, the 0.0005 and 1 buckets hold 1, and +Inf
    // holds both.
    stats_.CountLatency(300);        // below 500 us
    stats_.CountLatency(2'000'000);  // above every bound

    const auto answer = TcpExchange(endpoint_->port(), "GET /metrics HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(answer);
    // rfind with position 0 matches only at the start, so this checks the status line is first.
    EXPECT_EQ(answer->rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << *answer;
    EXPECT_NE(answer->find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
    // The body begins after the first blank line, and the Content-Length header must equal its
    // size in bytes.
    const std::string body = answer->substr(answer->find("\r\n\r\n") + 4);
    EXPECT_NE(answer->find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos);
    // The expected lines after each TYPE line begin with a newline, so each matches a whole line
    // rather than the tail of a longer metric name.
    for (const char* line : {
             "# TYPE reduzer_accountd_open_connections gauge\n",
             "\nreduzer_accountd_open_connections 3\n",
             "\nreduzer_accountd_logins_total{result=\"ok\"} 2\n",
             "\nreduzer_accountd_logins_total{result=\"refused\"} 0\n",
             "\nreduzer_accountd_logins_total{result=\"throttled\"} 1\n",
             "\nreduzer_accountd_requests_total{kind=\"credits_count\",result=\"StatusOk\"} 1\n",
             "\nreduzer_accountd_requests_total{kind=\"create_account\",result=\"StatusNoCredits\"}"
             " "
             "1\n",
             "\nreduzer_accountd_requests_total{kind=\"other\",result=\"other\"} 1\n",
             "# TYPE reduzer_accountd_request_duration_seconds histogram\n",
             "\nreduzer_accountd_request_duration_seconds_bucket{le=\"0.00025\"} 0\n",
             "\nreduzer_accountd_request_duration_seconds_bucket{le=\"0.0005\"} 1\n",
             "\nreduzer_accountd_request_duration_seconds_bucket{le=\"1\"} 1\n",
             "\nreduzer_accountd_request_duration_seconds_bucket{le=\"+Inf\"} 2\n",
             "\nreduzer_accountd_request_duration_seconds_sum 2.0003\n",
             "\nreduzer_accountd_request_duration_seconds_count 2\n",
             "\nreduzer_accountd_log_lines_dropped_total 0\n",
             "\nreduzer_accountd_database_errors_total 0\n",
         }) {
        EXPECT_NE(body.find(line), std::string::npos) << line << "\n" << body;
    }
    // A kind and result pair that was never counted must not appear, even with a zero.
    EXPECT_EQ(body.find("result=\"StatusAccessDenied\""), std::string::npos);  // only counted cells
}

struct HttpCase {
    const char* name;
    std::string request;
    // An empty answer gives an empty first line here, because find returns npos and substr(0,
    // npos) of an empty string is empty.
    const char* statusLine;  // "" : closed without an answer
};

// gtest prints the case name instead of dumping the struct's bytes.
void PrintTo(const HttpCase& c, std::ostream* os) {
    *os << c.name;
}

class MetricsHttpAnswers : public MetricsHttpTest,
                           public ::testing::WithParamInterface<HttpCase> {};

// The exchange fails only if the endpoint neither answered nor closed within the longer wait given
// here.
TEST_P(MetricsHttpAnswers, EveryRequestGetsAnAnswerOrAClose) {
    const auto answer = TcpExchange(endpoint_->port(), GetParam().request, 3000);
    ASSERT_TRUE(answer) << "neither answered nor closed";
    const std::string expected = GetParam().statusLine;
    EXPECT_EQ(answer->substr(0, answer->find("\r\n")), expected) << *answer;
}

// NeverFinished lacks the blank line, so only the deadline ends it. TooLarge carries over 600
// header bytes against the 512 limit. PathBeginningLikeIt shows that the path must match exactly,
// not as a prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetricsHttpAnswers,
    ::testing::Values(
        HttpCase{"WithQuery", "GET /metrics?x=1 HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 200 OK"},
        HttpCase{"BareLineFeeds", "GET /metrics HTTP/1.0\n\n", "HTTP/1.1 200 OK"},
        HttpCase{"OtherPath", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        HttpCase{"PathBeginningLikeIt", "GET /metricsx HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        HttpCase{"Post", "POST /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        HttpCase{"NotHttp", "hello there\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        HttpCase{"TooLarge", "GET /metrics HTTP/1.1\r\nX: " + std::string(600, 'a') + "\r\n\r\n",
                 "HTTP/1.1 431 Request Header Fields Too Large"},
        HttpCase{"NeverFinished", "GET /metrics HTTP/1.1\r\n", ""}),  // closed at the deadline
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace reduzer::accountd
