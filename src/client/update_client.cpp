/*
 * Turns an event-driven socket into blocking request and answer calls. Each call posts one frame,
 * then pumps the event loop until the expected answer bytes arrive, the connection ends, the stop
 * flag is raised or the server stays silent for the whole timeout. Socket events reach
 * UpdateClientRead, which appends received bytes to the receive queue or, while a streamed record
 * is active, writes them straight into the caller's buffer. The waits consume the queue from its
 * front. ConnectToServer must succeed first: it checks the server, starts the RC4 layer and sends
 * the connection key that the record cipher of every later request uses.
 */
#include "client/update_client.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/handshake.h"
#include "core/log_writer.h"
#include "core/protocol.h"
#include "core/records.h"

namespace reduzer {
namespace {

using Clock = std::chrono::steady_clock;
// The longest pump any wait asks for, so the stop flag and the deadline are looked at again after
// each request of at most 10 ms.
constexpr int kWaitSliceMs = 10;

}  // namespace

// The receive queue is a ZeroedBuffer of kReceiveBufferSize bytes; all counters start at zero, so
// no frame is pending and nothing is queued before the socket connects.
TUpdateClient::TUpdateClient(std::unique_ptr<IClientSocket> socket, IEventPump& pump,
                             const ServerPublicKeys& keys, ServerEndpoint endpoint, LogWriter* log)
    : UpdateClient(std::move(socket)),
      pump_(pump),
      keys_(keys),
      endpoint_(std::move(endpoint)),
      log_(log),
      SockReadData(kReceiveBufferSize) {
    // Each handler captures this, which is why the destructor removes them before it closes the
    // socket.
    UpdateClient->SetHandlers({[this] { UpdateClientConnect(); },
                               [this] { UpdateClientDisconnect(); },
                               [this] { UpdateClientError(); }, [this] { UpdateClientRead(); }});
}

TUpdateClient::~TUpdateClient() {
    // The handlers are removed first so that nothing Close reports can call back into an object
    // that is being destroyed.
    UpdateClient->SetHandlers({});
    UpdateClient->Close();
}

bool TUpdateClient::SocketActive() const {
    return UpdateClient->IsActive();
}

// A new connection starts with no partly sent frame, and clearing Connecting ends the wait loop in
// ConnectToServer.
void TUpdateClient::UpdateClientConnect() {
    PostIndx = 0;
    PostLeng = 0;
    Connected = true;
    Connecting = false;
}

void TUpdateClient::UpdateClientDisconnect() {
    Connected = false;
}

// Connected is left as it is; ConnectToServer stops waiting and then judges the outcome by
// SocketActive.
void TUpdateClient::UpdateClientError() {
    Connecting = false;
}

// There are two destinations. While a streamed record is active, bytes go straight into its
// buffer, at most kOwnInfoReadChunk per call (a 200000-byte record with nothing arrived yet gives
// room 65536). Otherwise they are appended behind the SockReadLeng bytes already queued.
void TUpdateClient::UpdateClientRead() {
    try {
        std::uint8_t* at = nullptr;
        std::size_t room = 0;
        if (stream_ != nullptr) {
            at = stream_->data + stream_->arrived;
            room = std::min(stream_->length - stream_->arrived, kOwnInfoReadChunk);
        } else {
            at = SockReadData.get() + SockReadLeng;
            room = kReceiveBufferSize - static_cast<std::size_t>(SockReadLeng);
        }
        if (room == 0) {
            return;  // the rest waits in the socket until a wait consumes bytes
        }
        const std::int64_t n = UpdateClient->Receive(at, room);
        if (n > 0) {
            // The RC4 layer is removed on arrival, in receive order, so the queue and the stream
            // buffer only ever hold bytes without it; a streamed record then advances its own
            // decryptor over everything that has arrived.
            if (ChannelSecured) {
                rc4_.CryptWithRC4(at, static_cast<std::int32_t>(n));
            }
            // Counted on both paths, so WaitUntil sees progress on a streamed record as well as on
            // the queue.
            bytesReceived_ += static_cast<std::uint64_t>(n);
            if (stream_ != nullptr) {
                stream_->arrived += static_cast<std::size_t>(n);
                stream_->decryptor.Advance(stream_->data, stream_->arrived);
            } else {
                SockReadLeng += static_cast<std::int32_t>(n);
            }
        }
    } catch (...) {
        // A failed receive changes nothing; the socket reports the failure as onError.
    }
}

// Returns true while a frame is pending and the socket is up, so the loop in PostDataToServer
// keeps calling. It returns false once the frame is gone (and resets the cursor) or the socket has
// closed. A partial send advances PostIndx and shrinks PostLeng by the count sent.
bool TUpdateClient::SendPostedData() {
    if (!SocketActive()) {
        return false;
    }
    if (PostLeng == 0) {
        PostIndx = 0;
        return false;
    }
    try {
        const std::int64_t n =
            UpdateClient->Send(SockPostData.data() + PostIndx, static_cast<std::size_t>(PostLeng));
        if (n > 0) {
            PostIndx += static_cast<std::int32_t>(n);
            PostLeng -= static_cast<std::int32_t>(n);
        }
    } catch (...) {
        // Nothing was sent; the caller's loop asks again or ends when the socket is closed.
    }
    return true;
}

bool TUpdateClient::PostDataToServer(std::uint32_t code, const std::uint8_t* data,
                                     std::int32_t dataLength) {
    if (!SocketActive()) {
        return false;
    }
    // A negative length is refused, as is a frame (4-byte code plus payload) larger than the send
    // buffer, or any frame while an earlier one is still pending. For example, 128 payload bytes
    // make a 132-byte frame.
    if (dataLength < 0 || static_cast<std::size_t>(dataLength) + 4 > kSendBufferSize ||
        PostLeng != 0) {
        return false;
    }
    PutLe32(SockPostData.data(), code);
    if (dataLength > 0) {
        std::memcpy(SockPostData.data() + 4, data, static_cast<std::size_t>(dataLength));
    }
    // The code and the payload are encrypted as one run, so the RC4 state advances in the order
    // the frames are sent.
    if (ChannelSecured) {
        rc4_.CryptWithRC4(SockPostData.data(), dataLength + 4);
    }
    PostLeng += dataLength + 4;
    // Pumps 1 ms while bytes remain and 0 once the last send has emptied the frame; the next
    // SendPostedData then sees PostLeng 0 and ends the loop.
    while (SendPostedData()) {
        pump_.Pump(PostLeng > 0 ? 1 : 0);
    }
    // True only if the socket is still up after the send; it says nothing of whether the server
    // accepted the frame.
    return SocketActive();
}

bool TUpdateClient::WaitUntil(const StopFlag& doStop, std::int32_t waitTimeoutMs,
                              const std::function<bool()>& complete) {
    const auto timeout = std::chrono::milliseconds(waitTimeoutMs);
    auto deadline = Clock::now() + timeout;
    std::uint64_t last = bytesReceived_;
    for (;;) {
        // Bytes left in the socket when a read had no room (or took one chunk) come in now.
        if (UpdateClient->BytesAvailable() > 0) {
            UpdateClientRead();
        }
        if (bytesReceived_ != last) {
            deadline = Clock::now() + timeout;  // the silence timeout restarts on every arrival
            last = bytesReceived_;
        }
        if (complete()) {
            return true;
        }
        // The server has closed and nothing more is queued in the socket: the bytes can't come.
        if (!SocketActive() && UpdateClient->BytesAvailable() == 0) {
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Each pump asks for the time left, clamped to 0..kWaitSliceMs: with 3 ms left it pumps 3,
        // with 500 ms left it pumps 10, and past the deadline it pumps 0.
        pump_.Pump(static_cast<int>(std::clamp<long long>(left.count(), 0, kWaitSliceMs)));
        // Checked after every pump, so a stop ends the wait within one slice.
        if (doStop) {
            return false;
        }
        // Only a full timeout of silence fails the wait: bytes that arrived during the last pump,
        // or bytes still waiting in the socket, keep the loop going.
        if (Clock::now() >= deadline && bytesReceived_ == last &&
            UpdateClient->BytesAvailable() == 0) {
            return false;
        }
    }
}

bool TUpdateClient::WaitForDataFromServer(const StopFlag& doStop, std::uint8_t* targs,
                                          std::int32_t waitReadLength, std::int32_t waitTimeoutMs) {
    // A zero or negative timeout, or a negative length, fails at once and leaves the queue
    // untouched.
    if (waitTimeoutMs <= 0 || waitReadLength < 0) {
        return false;
    }
    // More than the queue can ever hold can never arrive: fail now instead of at the timeout.
    if (static_cast<std::size_t>(waitReadLength) > kReceiveBufferSize) {
        return false;
    }
    if (!WaitUntil(doStop, waitTimeoutMs, [&] { return SockReadLeng >= waitReadLength; })) {
        return false;
    }
    // Consumes exactly waitReadLength bytes from the front and shifts the rest down. With 6 bytes
    // queued and a wait for 4, the last 2 move to offset 0 for the next wait.
    std::memcpy(targs, SockReadData.get(), static_cast<std::size_t>(waitReadLength));
    SockReadLeng -= waitReadLength;
    std::memmove(SockReadData.get(), SockReadData.get() + waitReadLength,
                 static_cast<std::size_t>(SockReadLeng));
    return true;
}

bool TUpdateClient::ReceiveRecordStreamed(const StopFlag& doStop, std::uint8_t* dst,
                                          std::size_t length) {
    // The decryptor is local to this call; the read handler reaches it through target while
    // stream_ points there.
    RecordStreamDecryptor decryptor(SockCryptKey, length);
    // Bytes that came in with the length are already in the queue.
    const auto queued = std::min(static_cast<std::size_t>(SockReadLeng), length);
    if (queued > 0) {
        std::memcpy(dst, SockReadData.get(), queued);
        SockReadLeng -= static_cast<std::int32_t>(queued);
        std::memmove(SockReadData.get(), SockReadData.get() + queued,
                     static_cast<std::size_t>(SockReadLeng));
    }
    // Decrypts the part taken from the queue before further bytes go straight into dst.
    decryptor.Advance(dst, queued);
    StreamTarget target{dst, length, queued, decryptor};
    // stream_ holds the address of a local, so EndStream clears it on every return path, before
    // target and decryptor go out of scope.
    stream_ = &target;
    struct EndStream {
        StreamTarget*& stream;
        ~EndStream() { stream = nullptr; }
    } endStream{stream_};
    const bool complete =
        WaitUntil(doStop, kServerWaitTimeoutMs, [&] { return target.arrived == length; });
    if (!complete) {
        return false;
    }
    decryptor.Advance(dst, length);  // only if a step inside the read handler failed
    // The result is the decryptor's verdict on the whole record, not merely that all the bytes
    // came.
    return decryptor.finished();
}

bool TUpdateClient::DisconnectFromServer(const StopFlag&) {
    // Clears the last message and closes the socket; the result is false on every path.
    FOwnErrorMessage.clear();
    try {
        UpdateClient->Close();
    } catch (...) {
        // Closing is the last thing done with the connection: a failure has nobody to tell.
    }
    return false;
}

bool TUpdateClient::Wait(const StopFlag& doStop, std::uint8_t* targs, std::int32_t length) {
    return WaitForDataFromServer(doStop, targs, length, kServerWaitTimeoutMs);
}

bool TUpdateClient::ExpectOk(const StopFlag& doStop) {
    std::uint8_t status = 0;
    if (!Wait(doStop, &status, 1)) {
        return false;
    }
    // ServerError always returns false, so any status other than StatusOk sets the message and
    // fails the call.
    return status == StatusOk || ServerError(status);
}

bool TUpdateClient::ServerError(std::uint8_t status) {
    FOwnErrorMessage = "ERROR: " + GetServerErrorText(status);
    return false;
}

void TUpdateClient::ReportTransfer(ICommandUi& ui, std::int64_t credits,
                                   const std::string& serialText) {
    const std::string line = std::to_string(credits) +
                             " credits are transfered to the REDUZER S/N = [" + serialText +
                             "] account.";
    ui.MemoAdd(line);
    if (log_ != nullptr) {
        log_->AddToMemoLOG(line, true);
    }
}

// record is taken by value, so the in-place record encryption leaves the caller's array untouched;
// PostDataToServer adds the RC4 layer on top.
bool TUpdateClient::PostRecord(std::uint32_t code, std::array<std::uint8_t, 128> record) {
    RecordEncrypt(SockCryptKey, record.data(), record.size());
    return PostDataToServer(code, record.data(), static_cast<std::int32_t>(record.size()));
}

bool TUpdateClient::ConnectToServer(const StopFlag& doStop, std::string_view ansiLogin,
                                    std::string_view ansiPassword) {
    FOwnErrorMessage.clear();
    // Set before opening so that an outcome reported early is never missed.
    Connecting = true;
    UpdateClient->Open(endpoint_.host, endpoint_.port);
    // The loop ends only when the connect or error handler clears Connecting, or when the stop
    // flag is raised.
    while (Connecting) {
        pump_.Pump(kWaitSliceMs);
        if (doStop) {
            return false;
        }
    }
    if (!SocketActive()) {
        return false;
    }

    // The server proves it holds the private half of the server-authentication key.
    ChannelSecured = false;
    const Block128 challenge = MakeChallenge();
    if (!PostDataToServer(CmdServerChallenge, challenge.data(), kChallengeSize)) {
        return false;
    }
    Block128 answer{};
    if (!Wait(doStop, answer.data(), kChallengeSize)) {
        return false;
    }
    // A wrong answer is reported with the message for StatusServerAuthFailed.
    if (!ChallengeAnswerMatches(keys_.ServerAuthRSA, challenge, answer)) {
        return ServerError(StatusServerAuthFailed);
    }
    // From here on, bytes in both directions run through rc4_, so every send and receive must
    // happen in the same order as on the server.
    ChannelSecured = true;
    const auto streamKey = StreamKeyFromChallenge(keys_.ServerAuthRSA, challenge);
    rc4_.PrepareRC4State(streamKey.data(), static_cast<std::int32_t>(streamKey.size()));

    // The first frame under the stream cipher must be answered with StatusOk before the connection
    // key is sent.
    const auto check = CheckFramePayload();
    if (!PostDataToServer(CmdCipherCheck, check.data(), static_cast<std::int32_t>(check.size())) ||
        !ExpectOk(doStop)) {
        return false;
    }

    // The plain key stays in SockCryptKey for the record cipher of every later request. Only the
    // block, encrypted in place with the key-transport public key (kRecordSize bytes), goes to the
    // server.
    ConnectionKeyBlock keyBlock = MakeConnectionKeyBlock(keys_.KeyTransportRSA);
    SockCryptKey = keyBlock.key;
    CryptBlockWithPublicKey(keys_.KeyTransportRSA, keyBlock.block.data(), keyBlock.block.data());
    if (!PostDataToServer(CmdConnectionKey, keyBlock.block.data(), kRecordSize) ||
        !ExpectOk(doStop)) {
        return false;
    }

    // The login record carries both layers: the record cipher under the new key, then RC4.
    return PostRecord(CmdLogin, MakeLoginBlock(ansiLogin, ansiPassword)) && ExpectOk(doStop);
}

bool TUpdateClient::CreateNewAccount(const StopFlag& doStop, std::string_view ansiLogin,
                                     std::string_view ansiPassword, std::int32_t credits,
                                     std::uint32_t attributes) {
    FOwnErrorMessage.clear();
    return PostRecord(CmdCreateAccount,
                      MakeCreateAccountRecord(ansiLogin, ansiPassword, credits, attributes)) &&
           ExpectOk(doStop);
}

bool TUpdateClient::RechargeAccount(const StopFlag& doStop, std::string_view ansiLogin,
                                    std::int32_t credits) {
    FOwnErrorMessage.clear();
    return PostRecord(CmdRechargeAccount, MakeRechargeRecord(ansiLogin, credits)) &&
           ExpectOk(doStop);
}

// A status byte comes first, then a 4-byte little-endian signed count; creditsCount is written
// only after both have arrived.
bool TUpdateClient::GetDealerCreditsCount(const StopFlag& doStop, std::int32_t& creditsCount,
                                          bool showCreditsToLog) {
    FOwnErrorMessage.clear();
    std::uint8_t value[4];
    if (!PostDataToServer(CmdCreditsCount, nullptr, 0) || !ExpectOk(doStop) ||
        !Wait(doStop, value, 4)) {
        return false;
    }
    creditsCount = GetLe32Signed(value);
    if (showCreditsToLog && log_ != nullptr) {
        log_->AddToMemoLOG("Credits count: " + std::to_string(creditsCount), true);
    }
    return true;
}

bool TUpdateClient::DownloadOwnInformation(const StopFlag& doStop, Bytes& downloaded) {
    FOwnErrorMessage.clear();
    std::uint8_t lengthBytes[4];
    if (!PostDataToServer(CmdDownloadOwnInfo, nullptr, 0) || !ExpectOk(doStop) ||
        !Wait(doStop, lengthBytes, 4)) {
        return false;
    }
    const std::int32_t length = GetLe32Signed(lengthBytes);
    // The length prefix is bounded by the receive buffer size, the same limit
    // WaitForDataFromServer keeps.
    if (length < 0 || static_cast<std::size_t>(length) > kReceiveBufferSize) {
        return false;  // a size no block can have
    }
    downloaded.resize(static_cast<std::size_t>(length));
    // The vector is resized first, so the streamed receive writes into its own storage.
    return ReceiveRecordStreamed(doStop, downloaded.data(), downloaded.size());
}

std::string TUpdateClient::ConvertBinarySerialIntoStringSerial(const BoxSerial& sours) {
    // Qualified with the namespace because, unqualified, the name would resolve to this static
    // member and call itself.
    return reduzer::ConvertBinarySerialIntoStringSerial(sours);
}

bool TUpdateClient::ExtendSupportTermForAGivenBoxSN(const StopFlag& doStop, ICommandUi& ui,
                                                    const std::uint8_t* listOfBoxSNs,
                                                    std::uint32_t snQuantity) {
    std::int32_t credits = 0;
    if (!GetDealerCreditsCount(doStop, credits, true)) {
        return false;
    }
    FOwnErrorMessage.clear();
    // The sequence is the balance (logged), then the cost query and its status, then one 128-byte
    // answer record under the record cipher.
    if (!PostRecord(CmdSupportCostQuery, MakeSupportCostQuery(snQuantity)) || !ExpectOk(doStop)) {
        return false;
    }
    Block128 answerRecord{};
    if (!Wait(doStop, answerRecord.data(), kRecordSize)) {
        return false;
    }
    RecordDecrypt(SockCryptKey, answerRecord.data(), answerRecord.size());
    const SupportCostAnswer answer = ParseSupportCostAnswer(answerRecord);
    if (!ui.Confirm(SupportCostConfirmationText(answer, snQuantity))) {
        // Declining the cost is not a failure: nothing is posted for any serial, and the command
        // succeeds.
        return true;
    }
    ui.MemoAdd("");
    for (std::uint32_t i = 0; i < snQuantity; ++i) {
        BoxSerial serial{};
        // Serials sit 9 bytes apart in listOfBoxSNs, so serial 2 is copied from offset 18,
        // serial.size() bytes.
        std::memcpy(serial.data(), listOfBoxSNs + std::size_t{9} * i, serial.size());
        std::uint8_t status = 0;
        if (!PostRecord(CmdExtendSupport, MakeExtendSupportRecord(serial)) ||
            !Wait(doStop, &status, 1)) {
            return false;
        }
        const std::string serialText = ConvertBinarySerialIntoStringSerial(serial);
        // For each serial, OK reports the transfer and refreshes the balance, and not-registered
        // only warns and moves on. Any other status stops the loop with its message; serials
        // already handled stay done.
        if (status == StatusOk) {
            // The cost shows signed; the add-credits line shows its amount unsigned.
            ReportTransfer(ui, static_cast<std::int32_t>(answer.cost), serialText);
            if (!GetDealerCreditsCount(doStop, credits, true)) {
                return false;
            }
        } else if (status == StatusNotRegistered) {
            ui.MemoAdd("WARNING: Serial [" + serialText +
                       "] is not Registered. Cannot Extend Subscription.");
        } else {
            return ServerError(status);
        }
    }
    return true;
}

bool TUpdateClient::AddCreditsForAGivenBoxAccount(const StopFlag& doStop, ICommandUi& ui,
                                                  const BoxSerial& theBoxSN,
                                                  std::uint32_t creditsToTransfer) {
    FOwnErrorMessage.clear();
    std::int32_t credits = 0;
    if (!GetDealerCreditsCount(doStop, credits, true)) {
        return false;
    }
    // A blank memo line separates the balance from the transfer report.
    ui.MemoAdd("");
    std::uint8_t status = 0;
    if (!PostRecord(CmdAddCreditsToBox, MakeAddCreditsRecord(theBoxSN, creditsToTransfer)) ||
        !Wait(doStop, &status, 1)) {
        return false;
    }
    const std::string serialText = ConvertBinarySerialIntoStringSerial(theBoxSN);
    // On OK, the result is that of the balance refresh that follows the report.
    if (status == StatusOk) {
        ReportTransfer(ui, std::int64_t{creditsToTransfer}, serialText);
        return GetDealerCreditsCount(doStop, credits, true);
    }
    if (status == StatusNotRegistered) {
        ui.MemoAdd("WARNING: Serial [" + serialText + "] is not Registered. Cannot transfer.");
        return true;
    }
    return ServerError(status);
}

}  // namespace reduzer
