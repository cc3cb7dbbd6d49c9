// A scripted account-server peer on a free loopback port: it accepts one connection, answers
// the handshake like a real server (or as the test bends it), then runs the test's script.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/bytes.h"
#include "core/handshake.h"
#include "core/rc4.h"

namespace reduzer::test {

// The server's end of one connection, in blocking calls.
class PeerChannel {
  public:
    explicit PeerChannel(int fd) : fd_(fd) {}

    struct Frame {
        std::uint32_t code = 0;
        Bytes payload;  // RC4 removed (and nothing else)
    };
    // Reads one frame; false when the client closed.
    bool ReadFrame(Frame& frame);
    // Reads one frame whose payload is a record and removes the record cipher too.
    bool ReadRecordFrame(std::uint32_t& code, Block128& record);
    void Send(const Bytes& bytes);  // RC4 applied once the channel is secured
    void SendStatus(std::uint8_t status) { Send(Bytes{status}); }
    void SendRecord(const Block128& record);  // record cipher, then RC4
    void SendLe32(std::int32_t value);
    void Close();
    // True when the client closed without sending anything more (waits at most timeoutMs).
    bool ClientClosed(int timeoutMs);
    // Reads and drops whatever the client sends until it closes (a silent server).
    void IgnoreUntilClosed();

    bool secured = false;
    Rc4Stream rc4;
    ConnectionKey key{};

  private:
    bool ReadExact(std::uint8_t* dst, std::size_t n);
    int fd_;
};

struct HandshakeOptions {
    bool corruptChallengeAnswer = false;  // fail the client's check of the server
    std::uint8_t checkStatus = 0x21;
    std::uint8_t keyStatus = 0x21;
    std::uint8_t loginStatus = 0x21;
};

class ScriptedServer {
  public:
    using Script = std::function<void(PeerChannel&)>;

    // script runs after a completed handshake (all three statuses OK); otherwise the
    // connection is closed after the first refusal.
    explicit ScriptedServer(Script script, HandshakeOptions options = {});
    ~ScriptedServer();

    std::uint16_t port() const { return port_; }
    // Waits for the peer thread to finish its script.
    void Join();

    // What the handshake saw.
    std::string loginSeen;
    Sha1Digest digestSeen{};
    int framesAfterChallenge = 0;  // frames received after a failed challenge check

  private:
    void Run();

    Script script_;
    HandshakeOptions options_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace reduzer::test
