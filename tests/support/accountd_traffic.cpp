/*
 * Runs one dealer's randomized credit traffic through TUpdateClient on a private event loop,
 * keeping the balance the dealer should have. Several dealers run on their own threads. Each
 * reports answered moves to a shared Progress and marks itself finished on return, so a waiter can
 * see both progress and the end of all workers. AddTrafficDealers fills the database with the
 * boxes, dealers and sub-accounts this traffic uses.
 */
#include "support/accountd_traffic.h"

#include <chrono>
#include <random>

#include "client/update_client.h"
#include "platform/posix/event_loop.h"
#include "platform/posix/tcp_client_socket.h"
#include "support/accountd_fixture.h"
#include "support/quiet_ui.h"

namespace reduzer::test {

bool Progress::WaitFor(long n, int workers, int timeoutMs) {
    std::unique_lock lock(mutex);
    // Waking when every worker has finished keeps a waiter from sitting out the whole timeout
    // after all traffic has stopped.
    changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                     [&] { return count >= n || finished >= workers; });
    return count >= n;
}

void DealerTraffic::Run(const ServerPublicKeys& keys, std::uint16_t port,
                        const std::atomic<bool>& stop, Progress& progress, unsigned seed) {
    // Its destructor calls Finish on every return path, early failures included.
    struct Done {
        Progress& p;
        ~Done() { p.Finish(); }
    } done{progress};

    PosixEventLoop loop;
    QuietUi ui;
    StopFlag never{false};  // the test's stop ends the loop between requests, not inside one
    TUpdateClient client(std::make_unique<PosixTcpClientSocket>(loop), loop, keys,
                         ServerEndpoint{"127.0.0.1", port}, nullptr);
    if (!client.ConnectToServer(never, login, password)) {
        connectionLost = true;
        error = client.ownErrorMessage();
        return;
    }
    std::mt19937 random(seed);
    long answered = 0;
    while (!stop && (roundMoves == 0 || answered < roundMoves)) {
        // About one pick in three checks the balance instead of moving credits. A check does not
        // count toward roundMoves.
        const int kind = static_cast<int>(random() % 3);
        if (kind == 2) {
            std::int32_t balance = 0;
            if (!client.GetDealerCreditsCount(never, balance, false)) {
                // An empty message means the connection ended. A message means the server refused
                // the query, which is kept as the error.
                connectionLost = client.ownErrorMessage().empty();
                error = client.ownErrorMessage();
                return;
            }
            if (balance != expected) {
                error =
                    "balance " + std::to_string(balance) + ", expected " + std::to_string(expected);
                return;
            }
            continue;
        }
        // Each move takes 1 to 3 credits: to the sub-account for kind 0, or to a random shared box
        // for kind 1.
        const std::int32_t amount = 1 + static_cast<std::int32_t>(random() % 3);
        // Set before sending, so that after a lost connection the caller knows how many credits
        // may or may not have moved.
        inFlight = amount;
        const bool ok = kind == 0 ? client.RechargeAccount(never, child, amount)
                                  : client.AddCreditsForAGivenBoxAccount(
                                        never, ui, boxes[random() % boxes.size()],
                                        static_cast<std::uint32_t>(amount));
        const std::string& message = client.ownErrorMessage();
        if (!ok && message.empty()) {
            connectionLost = true;  // the answer never came: the move may or may not be done
            return;
        }
        inFlight = 0;
        if (ok) {
            expected -= amount;
            ++moves;
            ++answered;
            progress.Add();
        } else if (!(message == "ERROR: Not Enough credits." && expected < amount)) {
            error = message;
            return;
        }
    }
}

std::vector<DealerTraffic> AddTrafficDealers(accountd::Storage& storage,
                                             const std::vector<BoxSerial>& boxes, int count,
                                             std::int64_t credits) {
    for (const auto& box : boxes) {
        EXPECT_EQ(storage.AddBox(box, 0), accountd::Outcome::Ok);
    }
    // Dealer i gets login "dealer<i>", password "pw<i>" and a sub-account "dealer<i>-sub" with 0
    // credits and password "x", parented to that dealer.
    std::vector<DealerTraffic> dealers(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        DealerTraffic& d = dealers[static_cast<std::size_t>(i)];
        d.login = "dealer" + std::to_string(i);
        d.password = "pw" + std::to_string(i);
        d.child = d.login + "-sub";
        d.boxes = boxes;
        d.expected = credits;
        AddDealer(storage, d.login, d.password, credits);
        AddDealer(storage, d.child, "x", 0, accountd::PermBoth, d.login);
    }
    return dealers;
}

}  // namespace reduzer::test
