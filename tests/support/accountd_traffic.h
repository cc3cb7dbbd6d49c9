// One dealer's stream of credit moves for the load and crash tests, through the client's own
// TUpdateClient, with the balance the dealer must have by its own count of the answers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/box_serial.h"
#include "core/rsa_block.h"

namespace reduzer::accountd {
class Storage;
}

namespace reduzer::test {

struct Progress {
    void Add() {
        {
            std::lock_guard lock(mutex);
            ++count;
        }
        changed.notify_all();
    }
    void Finish() {
        {
            std::lock_guard lock(mutex);
            ++finished;
        }
        changed.notify_all();
    }
    // True once count reaches n; false when timeoutMs passes first or every worker of
    // workers has finished before.
    bool WaitFor(long n, int workers, int timeoutMs);

    std::mutex mutex;
    std::condition_variable changed;
    long count = 0;
    int finished = 0;
};

struct DealerTraffic {
    std::string login;
    std::string password;
    std::string child;             // a sub-account of this dealer
    std::vector<BoxSerial> boxes;  // shared by all dealers
    std::int64_t expected = 0;     // balance by the answers received
    std::int64_t inFlight = 0;     // credits of a move sent but never answered
    long moves = 0;
    std::string error;  // a wrong answer, empty when all was right
    bool connectionLost = false;
    long roundMoves = 0;  // Run returns by itself after this many answered moves; 0: never

    // Moves credits until stop is set, the connection ends or roundMoves are done. expected
    // must hold the starting balance.
    void Run(const ServerPublicKeys& keys, std::uint16_t port, const std::atomic<bool>& stop,
             Progress& progress, unsigned seed);
};

// count dealers (dealer0, dealer1, ...), each with credits and a sub-account of its own, and
// the boxes, which all of them use.
std::vector<DealerTraffic> AddTrafficDealers(accountd::Storage& storage,
                                             const std::vector<BoxSerial>& boxes, int count,
                                             std::int64_t credits);

}  // namespace reduzer::test
