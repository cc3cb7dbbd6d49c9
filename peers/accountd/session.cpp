#include "session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/codepage.h"
#include "core/handshake.h"
#include "core/protocol.h"
#include "core/secure_random.h"

namespace reduzer::accountd {
namespace {

std::string CodeText(std::uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

SessionEvent Status(std::uint32_t code, std::uint8_t status, bool close = false) {
    return {.answer = Bytes{status},
            .code = code,
            .status = status,
            .close = close,
            .request = RequestName(code),
            .result = StatusName(status)};
}

// Takes the keystream chunk by chunk, in the order the chunks are sent.
class CipheredStream : public AnswerStream {
  public:
    CipheredStream(std::unique_ptr<AnswerStream> inner, Rc4Stream& rc4)
        : inner_(std::move(inner)), rc4_(rc4) {}
    bool Next(Bytes& out) override {
        if (!inner_->Next(out)) {
            return false;
        }
        rc4_.CryptWithRC4(out.data(), static_cast<std::int32_t>(out.size()));
        return true;
    }

  private:
    std::unique_ptr<AnswerStream> inner_;
    Rc4Stream& rc4_;
};

}  // namespace

Session::Session(const ServerKeys& keys, RequestHandler& handler, SessionLimits limits,
                 std::string address)
    : keys_(keys),
      handler_(handler),
      limits_(limits),
      address_(std::move(address)),
      parser_(limits.bufferCapacity) {}

std::optional<SessionEvent> Session::Step() {
    if (state_ == State::Closed) {
        return std::nullopt;
    }
    const ParseResult frame = parser_.Parse(state_ == State::Challenge ? nullptr : &rc4_);
    if (frame.status == ParseStatus::Incomplete) {
        return std::nullopt;
    }
    if (frame.status == ParseStatus::Unknown) {
        state_ = State::Closed;
        return SessionEvent{.code = frame.request,
                            .close = true,
                            .request = CodeText(frame.request),
                            .result = "closed: unknown request"};
    }
    const auto payload = parser_.Payload();
    SessionEvent event;
    switch (state_) {
        case State::Challenge:
            event = frame.request == CmdServerChallenge ? Challenge(payload)
                                                        : Fail(frame.request, "out of order");
            break;
        case State::CipherCheck:
            event = frame.request == CmdCipherCheck ? CipherCheck(payload)
                                                    : Fail(frame.request, "out of order");
            break;
        case State::ConnectionKey:
            event = frame.request == CmdConnectionKey ? ConnectionKeyFrame(payload)
                                                      : Fail(frame.request, "out of order");
            break;
        case State::Login:
            event =
                frame.request == CmdLogin ? Login(payload) : Fail(frame.request, "not logged in");
            break;
        case State::LoggedIn:
            event = Request(frame.request, payload);
            break;
        case State::Closed:
            break;
    }
    parser_.Consume();
    if (event.close) {
        state_ = State::Closed;
    }
    return event;
}

SessionEvent Session::Fail(std::uint32_t code, std::string why) {
    return {.code = code,
            .close = true,
            .request = RequestName(code),
            .result = "closed: " + std::move(why)};
}

SessionEvent Session::Challenge(std::span<const std::uint8_t> payload) {
    Block128 challenge;
    std::copy_n(payload.begin(), challenge.size(), challenge.begin());
    SessionEvent event{.answer = Bytes(kChallengeSize),
                       .code = CmdServerChallenge,
                       .request = RequestName(CmdServerChallenge),
                       .result = "answered"};
    // A challenge that is not below the modulus has no answer the client could check.
    if (!keys_.serverAuth.CryptBlockWithPrivateKey(challenge.data(), event.answer.data())) {
        return Fail(CmdServerChallenge, "challenge out of range");
    }
    RandomProtocolBytes(event.answer.data() + 64, 64);
    const auto streamKey = StreamKeyFromChallenge(keys_.serverAuthPublic, challenge);
    rc4_.PrepareRC4State(streamKey.data(), static_cast<std::int32_t>(streamKey.size()));
    state_ = State::CipherCheck;
    return event;  // the answer goes out in clear; the stream starts with the next frame
}

SessionEvent Session::CipherCheck(std::span<const std::uint8_t> payload) {
    const auto expected = CheckFramePayload();
    const bool ok = payload.size() == expected.size() &&
                    std::equal(payload.begin(), payload.end(), expected.begin());
    SessionEvent event = Status(CmdCipherCheck, ok ? StatusOk : StatusSyncFailed, !ok);
    rc4_.CryptWithRC4(event.answer.data(), static_cast<std::int32_t>(event.answer.size()));
    if (ok) {
        state_ = State::ConnectionKey;
    }
    return event;
}

SessionEvent Session::ConnectionKeyFrame(std::span<const std::uint8_t> payload) {
    Block128 block;
    std::copy_n(payload.begin(), block.size(), block.begin());
    Block128 recovered{};
    std::optional<ConnectionKey> key;
    if (keys_.keyTransport.CryptBlockWithPrivateKey(block.data(), recovered.data())) {
        key = ConnectionKeyFromBlock(recovered);
    }
    SessionEvent event = Status(CmdConnectionKey, key ? StatusOk : StatusSyncFailed, !key);
    rc4_.CryptWithRC4(event.answer.data(), static_cast<std::int32_t>(event.answer.size()));
    if (key) {
        key_ = *key;
        state_ = State::Login;
    }
    std::fill(recovered.begin(), recovered.end(), 0);
    return event;
}

SessionEvent Session::Login(std::span<const std::uint8_t> payload) {
    Block128 block;
    std::copy_n(payload.begin(), block.size(), block.begin());
    RecordDecrypt(key_, block.data(), block.size());
    const LoginRequest request = ParseLoginBlock(block);
    std::fill(block.begin(), block.end(), 0);
    const LoginCheck check = handler_.Authenticate(request, address_);
    SessionEvent event;
    if (check.dealerId) {
        event = Status(CmdLogin, StatusOk);
        dealerId_ = *check.dealerId;
        login_ = request.login;
        state_ = State::LoggedIn;
    } else {
        ++failedLogins_;
        event = Status(CmdLogin, StatusAccessDenied, failedLogins_ >= limits_.maxLoginAttempts);
    }
    event.detail = AnsiToUtf8(request.login);
    if (check.throttled) {
        event.detail += " throttled";
        event.throttled = true;
    }
    rc4_.CryptWithRC4(event.answer.data(), static_cast<std::int32_t>(event.answer.size()));
    return event;
}

SessionEvent Session::Request(std::uint32_t code, std::span<const std::uint8_t> payload) {
    switch (code) {
        case CmdCreateAccount:
        case CmdRechargeAccount:
        case CmdDownloadOwnInfo:
        case CmdSupportCostQuery:
        case CmdExtendSupport:
        case CmdCreditsCount:
        case CmdAddCreditsToBox:
            break;
        default:
            return Fail(code, "out of order");
    }
    Block128 record{};
    const bool hasRecord = payload.size() == record.size();
    if (hasRecord) {
        std::copy_n(payload.begin(), record.size(), record.begin());
        RecordDecrypt(key_, record.data(), record.size());
    }
    HandlerAnswer answer = handler_.Handle(dealerId_, code, hasRecord ? &record : nullptr, key_);
    std::fill(record.begin(), record.end(), 0);
    rc4_.CryptWithRC4(answer.bytes.data(), static_cast<std::int32_t>(answer.bytes.size()));
    std::unique_ptr<AnswerStream> more;
    if (answer.stream) {
        more = std::make_unique<CipheredStream>(std::move(answer.stream), rc4_);
    }
    return {.answer = std::move(answer.bytes),
            .more = std::move(more),
            .code = code,
            .status = answer.status,
            .request = RequestName(code),
            .result = StatusName(answer.status),
            .detail = std::move(answer.detail)};
}

}  // namespace reduzer::accountd
