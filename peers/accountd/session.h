// One connection's protocol state, without any I/O: bytes go in through parser(), each Step()
// handles at most one whole frame and says what to send and whether to close. Order: the
// challenge in clear, then under the stream cipher the check frame, the connection key, the
// login, and the dealer's requests. Anything else, or anything out of order, ends the session.
// A long answer comes as a stream that must be drained before the next Step(): it takes its
// keystream as it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/bytes.h"
#include "core/rc4.h"
#include "core/record_cipher.h"
#include "frame_parser.h"
#include "request_handler.h"
#include "server_keys.h"

namespace reduzer::accountd {

struct SessionLimits {
    std::size_t bufferCapacity = 16 * 1024;  // bytes a connection may have buffered
    int maxLoginAttempts = 3;                // refused logins before the connection is closed
};

// Every field has a default, so a designated initializer names only the fields it sets.
struct SessionEvent {
    Bytes answer{};  // to send, already under the stream cipher where it applies
    // The rest of the answer, to send after answer, chunk by chunk (under the stream cipher).
    std::unique_ptr<AnswerStream> more{};
    std::uint32_t code = 0;  // the frame's request code
    int status = -1;         // the status byte answered, -1 when none
    bool close = false;      // close the connection once the answer is sent
    std::string request{};   // for the log
    std::string result{};    // status name, or why the connection ends
    std::string detail{};
    bool throttled = false;  // a login refused unchecked after too many failures
};

class Session {
  public:
    // address: the client's source address, by which failed logins are also counted.
    Session(const ServerKeys& keys, RequestHandler& handler, SessionLimits limits,
            std::string address = {});

    FrameParser& parser() { return parser_; }
    // Handles the front frame if it is complete; nullopt when more bytes are needed.
    // Throws StorageError when the database fails (the caller ends the connection).
    std::optional<SessionEvent> Step();

    bool loggedIn() const { return state_ == State::LoggedIn; }
    // Bytes of a frame that has started to arrive and is not complete yet.
    bool frameStarted() const { return parser_.Buffered() != 0; }
    const std::string& login() const { return login_; }  // 8-bit text, after login

  private:
    enum class State { Challenge, CipherCheck, ConnectionKey, Login, LoggedIn, Closed };

    SessionEvent Challenge(std::span<const std::uint8_t> payload);
    SessionEvent CipherCheck(std::span<const std::uint8_t> payload);
    SessionEvent ConnectionKeyFrame(std::span<const std::uint8_t> payload);
    SessionEvent Login(std::span<const std::uint8_t> payload);
    SessionEvent Request(std::uint32_t code, std::span<const std::uint8_t> payload);
    SessionEvent Fail(std::uint32_t code, std::string why);

    const ServerKeys& keys_;
    RequestHandler& handler_;
    SessionLimits limits_;
    std::string address_;
    FrameParser parser_;
    State state_ = State::Challenge;
    Rc4Stream rc4_;
    ConnectionKey key_{};
    std::int64_t dealerId_ = 0;
    std::string login_;
    int failedLogins_ = 0;
};

}  // namespace reduzer::accountd
