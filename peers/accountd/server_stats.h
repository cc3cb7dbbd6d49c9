// Counters the server keeps while it runs, for whoever wants to publish them (a metrics
// endpoint, a benchmark). Plain atomics: the server's threads only add, readers only load.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace reduzer::accountd {

struct ServerStats {
    // The dealer requests, in the order of this enum; anything else counts as Other.
    enum Request : std::size_t {
        CreateAccount,
        Recharge,
        CreditsCount,
        OwnInfo,
        SupportCost,
        ExtendSupport,
        AddCreditsToBox,
        OtherRequest,
        kRequestKinds
    };
    // Column i counts status byte kStatusBase + i (the status bytes all lie in 0x20..0x3F);
    // the last column counts anything else.
    static constexpr std::uint8_t kStatusBase = 0x20;
    static constexpr std::size_t kStatusKinds = 33;
    // Request latency: bucket i counts answers that took less than kLatencyBoundsUs[i]
    // microseconds (and at least the bound before); the last bucket counts the rest.
    static constexpr std::array<std::uint64_t, 12> kLatencyBoundsUs = {
        100, 250, 500, 1'000, 2'500, 5'000, 10'000, 25'000, 50'000, 100'000, 250'000, 1'000'000};

    std::atomic<std::int64_t> openConnections{0};
    std::atomic<std::uint64_t> connectionsRefused{0};  // global or per-address limit
    std::atomic<std::uint64_t> handshakes{0};          // connection key accepted
    std::atomic<std::uint64_t> loginsOk{0};
    std::atomic<std::uint64_t> loginsRefused{0};
    std::atomic<std::uint64_t> loginsThrottled{0};
    std::array<std::array<std::atomic<std::uint64_t>, kStatusKinds>, kRequestKinds> requests{};
    std::array<std::atomic<std::uint64_t>, kLatencyBoundsUs.size() + 1> latency{};
    std::atomic<std::uint64_t> latencySumUs{0};  // of every answer counted in latency
    std::atomic<std::uint64_t> logLinesDropped{0};
    std::atomic<std::uint64_t> dbErrors{0};

    void CountRequest(Request kind, std::uint8_t status) {
        const std::size_t offset = static_cast<std::uint8_t>(status - kStatusBase);
        const std::size_t column = offset < kStatusKinds - 1 ? offset : kStatusKinds - 1;
        requests[kind][column].fetch_add(1, std::memory_order_relaxed);
    }
    void CountLatency(std::uint64_t microseconds) {
        std::size_t i = 0;
        while (i < kLatencyBoundsUs.size() && microseconds >= kLatencyBoundsUs[i]) {
            ++i;
        }
        latency[i].fetch_add(1, std::memory_order_relaxed);
        latencySumUs.fetch_add(microseconds, std::memory_order_relaxed);
    }
};

}  // namespace reduzer::accountd
