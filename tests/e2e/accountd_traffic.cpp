#include "accountd_traffic.h"

#include <chrono>
#include <random>

#include "core/protocol.h"

namespace reduzer::accountd::testing {

bool Progress::WaitFor(long n, int workers, int timeoutMs) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                     [&] { return count >= n || finished >= workers; });
    return count >= n;
}

void DealerTraffic::Run(const ServerPublicKeys& keys, std::uint16_t port,
                        const std::atomic<bool>& stop, Progress& progress, unsigned seed) {
    struct Done {
        Progress& p;
        ~Done() { p.Finish(); }
    } done{progress};
    auto client = RawClient::Connect(port);
    if (!client || !client->Open(keys, login, password)) {
        connectionLost = true;
        return;
    }
    std::mt19937 random(seed);
    while (!stop) {
        const int kind = static_cast<int>(random() % 3);
        if (kind == 2) {
            std::int32_t balance = 0;
            const std::uint8_t status = client->CreditsCount(balance);
            if (status == kNoAnswer) {
                connectionLost = true;
                return;
            }
            if (status != StatusOk || balance != expected) {
                error =
                    "balance " + std::to_string(balance) + ", expected " + std::to_string(expected);
                return;
            }
            continue;
        }
        const std::int32_t amount = 1 + static_cast<std::int32_t>(random() % 3);
        inFlight = amount;
        const std::uint8_t status = kind == 0
                                        ? client->Recharge(child, amount)
                                        : client->AddCredits(boxes[random() % boxes.size()],
                                                             static_cast<std::uint32_t>(amount));
        if (status == kNoAnswer) {
            connectionLost = true;
            return;
        }
        inFlight = 0;
        if (status == StatusOk) {
            expected -= amount;
            ++moves;
            progress.Add();
        } else if (!(status == StatusNoCredits && expected < amount)) {
            error = "unexpected status " + std::to_string(status);
            return;
        }
    }
}

}  // namespace reduzer::accountd::testing
