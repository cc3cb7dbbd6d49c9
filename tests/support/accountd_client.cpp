/*
 * Speaks the account server's protocol over a blocking loopback TCP socket, one call per request.
 * Connect makes the socket, Handshake proves the server's key and turns on the stream cipher, and
 * Open then logs in. After the handshake, Send and Receive pass every byte, frame codes included,
 * through one shared RC4 stream. So every call must send and read exactly what the server sends
 * back, or the two keystreams drift apart. Record requests go through SendRecord, which also
 * enciphers the 128-byte record under the connection key that Handshake chose.
 */
#include "support/accountd_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "core/bytes.h"
#include "core/protocol.h"
#include "core/record_cipher.h"

namespace reduzer::test {

std::unique_ptr<RawClient> RawClient::Connect(std::uint16_t port, int timeoutMs, int receiveBuffer,
                                              const char* source) {
    // Any failure from here to connect closes the descriptor and returns null, so the caller gets
    // either a connected client or nothing.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Splits milliseconds into seconds and microseconds: 1500 gives {1, 500000} and the default
    // 10000 gives {10, 0}.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (receiveBuffer > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    // Nagle's delay is turned off so that each small frame leaves at once instead of waiting for
    // more bytes.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Binding before connect makes the kernel use this source address instead of choosing one.
    if (source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            return nullptr;
        }
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<RawClient>(new RawClient(fd));
}

RawClient::~RawClient() {
    ::close(fd_);
}

void RawClient::ResetOnClose() {
    // Linger on with a zero timeout makes the later close in the destructor send a reset.
    const linger reset{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

bool RawClient::SendRaw(const std::uint8_t* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        // MSG_NOSIGNAL makes a send on a connection the peer has closed fail with an error instead
        // of raising SIGPIPE.
        const ssize_t n = ::send(fd_, data + done, length - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte send also counts as failure, so the loop cannot spin without making
        // progress.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool RawClient::Send(std::uint32_t code, const std::uint8_t* payload, std::size_t length) {
    // The frame is the four-byte code written by PutLe32, then the payload. A 128-byte record
    // makes a 132-byte frame.
    Bytes frame(4 + length);
    PutLe32(frame.data(), code);
    if (length) {
        std::memcpy(frame.data() + 4, payload, length);
    }
    if (secured_) {
        // The code is enciphered together with the payload, so the keystream moves forward by the
        // whole frame length.
        rc4_.CryptWithRC4(frame.data(), static_cast<std::int32_t>(frame.size()));
    }
    return SendRaw(frame.data(), frame.size());
}

bool RawClient::Receive(std::uint8_t* out, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::recv(fd_, out + done, length - done, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Deciphers only after all length bytes have arrived, moving the keystream by exactly the
    // bytes taken. A failed read deciphers nothing.
    if (secured_) {
        rc4_.CryptWithRC4(out, static_cast<std::int32_t>(length));
    }
    return true;
}

void RawClient::SkipAnswer(std::size_t n) {
    // Runs the keystream over n throwaway bytes, so the next Receive stays in step with the
    // server's stream even though those answer bytes were never read.
    Bytes sink(n);
    rc4_.CryptWithRC4(sink.data(), static_cast<std::int32_t>(n));
}

bool RawClient::ClosedByServer(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint8_t sink[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        // A poll timeout or error goes back round the loop, and the deadline check above ends it.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        // Data that is still arriving is read and thrown away. Only end of stream, or an error
        // other than EAGAIN or EINTR, counts as closed.
        const ssize_t n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            return true;
        }
    }
}

bool RawClient::Handshake(const ServerPublicKeys& keys) {
    const Block128 challenge = MakeChallenge();
    Block128 answer{};
    if (!Send(CmdServerChallenge, challenge.data(), challenge.size()) ||
        !Receive(answer.data(), answer.size()) ||
        !ChallengeAnswerMatches(keys.ServerAuthRSA, challenge, answer)) {
        return false;
    }
    // Keying needs both the server's auth key and this challenge. From here on, Send and Receive,
    // and so Status, go through the cipher.
    const auto streamKey = StreamKeyFromChallenge(keys.ServerAuthRSA, challenge);
    rc4_.PrepareRC4State(streamKey.data(), static_cast<std::int32_t>(streamKey.size()));
    secured_ = true;
    // The check frame is the first enciphered frame, and its answer is the first byte the server
    // enciphers.
    const auto check = CheckFramePayload();
    if (!Send(CmdCipherCheck, check.data(), check.size()) || Status() != StatusOk) {
        return false;
    }
    ConnectionKeyBlock block = MakeConnectionKeyBlock(keys.KeyTransportRSA);
    // The key is kept before the block is enciphered in place, because SendRecord and the record
    // decryptions use the plain key.
    key_ = block.key;
    CryptBlockWithPublicKey(keys.KeyTransportRSA, block.block.data(), block.block.data());
    return Send(CmdConnectionKey, block.block.data(), block.block.size()) && Status() == StatusOk;
}

std::uint8_t RawClient::Login(std::string_view login, std::string_view password) {
    return SendRecord(CmdLogin, MakeLoginBlock(login, password));
}

bool RawClient::Open(const ServerPublicKeys& keys, std::string_view login,
                     std::string_view password) {
    return Handshake(keys) && Login(login, password) == StatusOk;
}

std::uint8_t RawClient::Status() {
    // A failed read and a status byte of 0 both come back as kNoAnswer.
    std::uint8_t status = kNoAnswer;
    return Receive(&status, 1) ? status : kNoAnswer;
}

std::uint8_t RawClient::SendRecord(std::uint32_t code, Block128 record) {
    RecordEncrypt(key_, record.data(), record.size());
    if (!Send(code, record.data(), record.size())) {
        return kNoAnswer;
    }
    return Status();
}

std::uint8_t RawClient::CreateAccount(std::string_view login, std::string_view password,
                                      std::int32_t credits, std::uint32_t attributes) {
    return SendRecord(CmdCreateAccount,
                      MakeCreateAccountRecord(login, password, credits, attributes));
}

std::uint8_t RawClient::Recharge(std::string_view login, std::int32_t credits) {
    return SendRecord(CmdRechargeAccount, MakeRechargeRecord(login, credits));
}

std::uint8_t RawClient::CreditsCount(std::int32_t& credits) {
    if (!Send(CmdCreditsCount, nullptr, 0)) {
        return kNoAnswer;
    }
    const std::uint8_t status = Status();
    std::uint8_t value[4];
    // A refusal carries no value, so nothing more is read and credits stays as it was.
    if (status != StatusOk) {
        return status;
    }
    if (!Receive(value, 4)) {
        return kNoAnswer;
    }
    credits = GetLe32Signed(value);
    return status;
}

std::uint8_t RawClient::OwnInfo(std::vector<TOwnDataBaseItemsValues>& items, Bytes* blockOut) {
    if (!Send(CmdDownloadOwnInfo, nullptr, 0)) {
        return kNoAnswer;
    }
    const std::uint8_t status = Status();
    if (status != StatusOk) {
        return status;
    }
    std::uint8_t length[4];
    if (!Receive(length, 4)) {
        return kNoAnswer;
    }
    // The block's length comes first, as four bytes read with GetLe32, and then exactly that many
    // bytes are read.
    Bytes block(GetLe32(length));
    if (!Receive(block.data(), block.size())) {
        return kNoAnswer;
    }
    // The block is deciphered under the connection key before it is decoded, and blockOut receives
    // this deciphered copy.
    RecordDecrypt(key_, block.data(), block.size());
    DecodeOwnInformation(block, items);
    if (blockOut) {
        *blockOut = block;
    }
    return status;
}

std::uint8_t RawClient::SupportCost(std::uint32_t quantity, SupportCostAnswer& answer) {
    const std::uint8_t status = SendRecord(CmdSupportCostQuery, MakeSupportCostQuery(quantity));
    if (status != StatusOk) {
        return status;
    }
    // After an OK status, the server's answer record follows and is deciphered under the
    // connection key.
    Block128 record{};
    if (!Receive(record.data(), record.size())) {
        return kNoAnswer;
    }
    RecordDecrypt(key_, record.data(), record.size());
    answer = ParseSupportCostAnswer(record);
    return status;
}

std::uint8_t RawClient::ExtendSupport(const BoxSerial& serial) {
    return SendRecord(CmdExtendSupport, MakeExtendSupportRecord(serial));
}

std::uint8_t RawClient::AddCredits(const BoxSerial& serial, std::uint32_t credits) {
    return SendRecord(CmdAddCreditsToBox, MakeAddCreditsRecord(serial, credits));
}

}  // namespace reduzer::test
