#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "core/protocol.h"
#include "core/record_cipher.h"
#include "core/secure_random.h"
#include "support/test_keys.h"

namespace reduzer::test {

bool PeerChannel::ReadExact(std::uint8_t* dst, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd_, dst + got, n - got, 0);
        if (r <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(r);
    }
    if (secured) {
        rc4.CryptWithRC4(dst, static_cast<std::int32_t>(n));
    }
    return true;
}

bool PeerChannel::ReadFrame(Frame& frame) {
    std::uint8_t code[4];
    if (!ReadExact(code, 4)) {
        return false;
    }
    frame.code = GetLe32(code);
    const std::int32_t length = RequestPayloadLength(frame.code);
    frame.payload.assign(length > 0 ? static_cast<std::size_t>(length) : 0, 0);
    return frame.payload.empty() || ReadExact(frame.payload.data(), frame.payload.size());
}

bool PeerChannel::ReadRecordFrame(std::uint32_t& code, Block128& record) {
    Frame frame;
    if (!ReadFrame(frame) || frame.payload.size() != record.size()) {
        return false;
    }
    code = frame.code;
    std::memcpy(record.data(), frame.payload.data(), record.size());
    RecordDecrypt(key, record.data(), record.size());
    return true;
}

void PeerChannel::Send(const Bytes& bytes) {
    Bytes out = bytes;
    if (secured) {
        rc4.CryptWithRC4(out.data(), static_cast<std::int32_t>(out.size()));
    }
    std::size_t sent = 0;
    while (sent < out.size()) {
        const ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

void PeerChannel::SendRecord(const Block128& record) {
    Block128 out = record;
    RecordEncrypt(key, out.data(), out.size());
    Send(Bytes(out.begin(), out.end()));
}

void PeerChannel::SendLe32(std::int32_t value) {
    Bytes bytes(4);
    PutLe32(bytes.data(), static_cast<std::uint32_t>(value));
    Send(bytes);
}

void PeerChannel::Close() {
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        fd_ = -1;
    }
}

bool PeerChannel::ClientClosed(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) {
        return false;
    }
    std::uint8_t byte;
    return ::recv(fd_, &byte, 1, 0) == 0;
}

void PeerChannel::IgnoreUntilClosed() {
    std::uint8_t buffer[512];
    while (fd_ >= 0 && ::recv(fd_, buffer, sizeof buffer, 0) > 0) {
    }
}

ScriptedServer::ScriptedServer(Script script, HandshakeOptions options)
    : script_(std::move(script)), options_(options) {
    TestKeys();  // make the keys before the client needs them
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 4) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    socklen_t length = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
    ::shutdown(listenFd_, SHUT_RDWR);
    Join();
    ::close(listenFd_);
}

void ScriptedServer::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ScriptedServer::Run() {
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) {
        return;
    }
    PeerChannel peer(fd);
    const TestKeyPairs& keys = TestKeys();

    PeerChannel::Frame frame;
    if (!peer.ReadFrame(frame) || frame.code != CmdServerChallenge) {
        peer.Close();
        return;
    }
    Block128 challenge{};
    std::memcpy(challenge.data(), frame.payload.data(), challenge.size());
    Block128 answer{};
    RandomProtocolBytes(answer.data(), answer.size());
    keys.serverAuth.CryptBlockWithPrivateKey(challenge.data(), answer.data());
    if (options_.corruptChallengeAnswer) {
        answer[5] ^= 0x01;
    }
    peer.Send(Bytes(answer.begin(), answer.end()));
    if (options_.corruptChallengeAnswer) {
        while (peer.ReadFrame(frame)) {
            ++framesAfterChallenge;
        }
        peer.Close();
        return;
    }
    const auto streamKey = StreamKeyFromChallenge(keys.publicKeys.ServerAuthRSA, challenge);
    peer.rc4.PrepareRC4State(streamKey.data(), static_cast<std::int32_t>(streamKey.size()));
    peer.secured = true;

    if (!peer.ReadFrame(frame) || frame.code != CmdCipherCheck) {
        peer.Close();
        return;
    }
    peer.SendStatus(options_.checkStatus);
    if (options_.checkStatus != StatusOk) {
        peer.Close();
        return;
    }

    if (!peer.ReadFrame(frame) || frame.code != CmdConnectionKey) {
        peer.Close();
        return;
    }
    Block128 sealed{};
    Block128 keyBlock{};
    std::memcpy(sealed.data(), frame.payload.data(), sealed.size());
    keys.keyTransport.CryptBlockWithPrivateKey(sealed.data(), keyBlock.data());
    const auto key = ConnectionKeyFromBlock(keyBlock);
    peer.SendStatus(key ? options_.keyStatus : static_cast<std::uint8_t>(StatusSyncFailed));
    if (!key || options_.keyStatus != StatusOk) {
        peer.Close();
        return;
    }
    peer.key = *key;

    std::uint32_t code = 0;
    Block128 login{};
    if (!peer.ReadRecordFrame(code, login) || code != CmdLogin) {
        peer.Close();
        return;
    }
    const LoginRequest request = ParseLoginBlock(login);
    loginSeen = request.login;
    digestSeen = request.digest;
    peer.SendStatus(options_.loginStatus);
    if (options_.loginStatus != StatusOk) {
        peer.Close();
        return;
    }
    if (script_) {
        script_(peer);
    }
    peer.Close();
}

}  // namespace reduzer::test
