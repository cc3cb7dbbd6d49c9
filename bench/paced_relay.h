// A loopback TCP relay that carries the server's bytes to the client no faster than a given
// rate, as a dealer's line would: each piece leaves only after the line has had the time to
// carry the one before it (no credit saved up while idle). Client-to-server bytes pass at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace reduzer::bench {

class PacedRelay {
  public:
    // Serves one connection at a time, each relayed to 127.0.0.1:upstreamPort.
    PacedRelay(std::uint16_t upstreamPort, double bytesPerSecond);
    ~PacedRelay();
    PacedRelay(const PacedRelay&) = delete;
    PacedRelay& operator=(const PacedRelay&) = delete;

    std::uint16_t port() const { return port_; }
    // When the relay last handed the client bytes (steady clock).
    std::chrono::steady_clock::time_point lastDelivery() const {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(lastDelivery_.load()));
    }

  private:
    void Run();
    void Relay(int client);

    std::uint16_t upstreamPort_;
    double bytesPerSecond_;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};  // written to end Run()
    std::uint16_t port_ = 0;
    std::atomic<std::chrono::steady_clock::rep> lastDelivery_{0};
    std::thread thread_;
};

// Sends `bytes` bytes to each connection on its port, then closes it: the bare transfer.
class ByteSource {
  public:
    explicit ByteSource(std::size_t bytes);
    ~ByteSource();
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    std::uint16_t port() const { return port_; }

  private:
    std::size_t bytes_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// Connects to 127.0.0.1:port and reads until the peer closes; returns the bytes read.
std::size_t Drain(std::uint16_t port);

}  // namespace reduzer::bench
