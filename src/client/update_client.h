// TUpdateClient: one connection to the account server for one dealer command. Frames go out
// as a 4-byte code and a fixed payload; answers come back unframed into a 12 MiB queue. Once
// the server has proved itself, every byte both ways runs through one RC4 state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "client/zeroed_buffer.h"
#include "core/box_serial.h"
#include "core/bytes.h"
#include "core/client_socket.h"
#include "core/command_ui.h"
#include "core/event_pump.h"
#include "core/protocol.h"
#include "core/rc4.h"
#include "core/record_cipher.h"
#include "core/record_stream_decryptor.h"
#include "core/rsa_block.h"
#include "core/stop_flag.h"

namespace reduzer {

class LogWriter;

// The own-information block is received straight into its destination in reads of at most this
// many bytes, each decrypted as soon as it is in, so decryption keeps pace with the line.
constexpr std::size_t kOwnInfoReadChunk = 64 * 1024;

struct ServerEndpoint {
    std::string host;
    std::uint16_t port = 8080;
};

class TUpdateClient {
  public:
    // log receives the balance lines and the per-serial lines (may be null).
    TUpdateClient(std::unique_ptr<IClientSocket> socket, IEventPump& pump,
                  const ServerPublicKeys& keys, ServerEndpoint endpoint, LogWriter* log);
    ~TUpdateClient();
    TUpdateClient(const TUpdateClient&) = delete;
    TUpdateClient& operator=(const TUpdateClient&) = delete;

    // The framed channel.
    bool PostDataToServer(std::uint32_t code, const std::uint8_t* data, std::int32_t dataLength);
    bool WaitForDataFromServer(const StopFlag& doStop, std::uint8_t* targs,
                               std::int32_t waitReadLength, std::int32_t waitTimeoutMs);
    bool DisconnectFromServer(const StopFlag& doStop);

    // Connection, server proof, stream keying, connection key and login (8-bit texts).
    bool ConnectToServer(const StopFlag& doStop, std::string_view ansiLogin,
                         std::string_view ansiPassword);

    // Dealer account requests.
    bool CreateNewAccount(const StopFlag& doStop, std::string_view ansiLogin,
                          std::string_view ansiPassword, std::int32_t credits,
                          std::uint32_t attributes);
    bool RechargeAccount(const StopFlag& doStop, std::string_view ansiLogin, std::int32_t credits);
    bool GetDealerCreditsCount(const StopFlag& doStop, std::int32_t& creditsCount,
                               bool showCreditsToLog);
    // Fills downloaded (DownloadedOwnInformation, owned by the program) with the decrypted block.
    bool DownloadOwnInformation(const StopFlag& doStop, Bytes& downloaded);

    // Box account requests; they write their lines to ui's memo and ask ui to confirm the cost.
    bool ExtendSupportTermForAGivenBoxSN(const StopFlag& doStop, ICommandUi& ui,
                                         const std::uint8_t* listOfBoxSNs,
                                         std::uint32_t snQuantity);
    bool AddCreditsForAGivenBoxAccount(const StopFlag& doStop, ICommandUi& ui,
                                       const BoxSerial& theBoxSN, std::uint32_t creditsToTransfer);

    static std::string ConvertBinarySerialIntoStringSerial(const BoxSerial& sours);

    // "ERROR: " and the message of the last failure the server or the handshake reported;
    // empty after a transport failure, a timeout or a stop.
    const std::string& ownErrorMessage() const { return FOwnErrorMessage; }

    // For tests: bytes received and not yet consumed.
    std::int32_t queuedBytes() const { return SockReadLeng; }
    bool channelSecured() const { return ChannelSecured; }

  private:
    bool SendPostedData();
    // Waits for one status byte; false (with the message set) when it is not StatusOk.
    bool ExpectOk(const StopFlag& doStop);
    // Sets the message for a failure status and returns false.
    bool ServerError(std::uint8_t status);
    // The memo and log line of credits moved to a box account.
    void ReportTransfer(ICommandUi& ui, std::int64_t credits, const std::string& serialText);
    bool PostRecord(std::uint32_t code, std::array<std::uint8_t, 128> record);
    bool Wait(const StopFlag& doStop, std::uint8_t* targs, std::int32_t length);
    // The waiting loop of every read: takes in what the socket holds, restarts the silence
    // timeout on every arrival, pumps and watches the stop flag until complete() holds.
    bool WaitUntil(const StopFlag& doStop, std::int32_t waitTimeoutMs,
                   const std::function<bool()>& complete);
    // Receives a record of length bytes into dst, decrypting it while it arrives.
    bool ReceiveRecordStreamed(const StopFlag& doStop, std::uint8_t* dst, std::size_t length);
    void UpdateClientConnect();
    void UpdateClientDisconnect();
    void UpdateClientError();
    void UpdateClientRead();
    bool SocketActive() const;

    // The socket, not a client: UpdateClient is its historical name, kept verbatim, and the
    // UpdateClient* handlers above are its connect, disconnect, error and read events.
    std::unique_ptr<IClientSocket> UpdateClient;
    IEventPump& pump_;
    const ServerPublicKeys& keys_;
    ServerEndpoint endpoint_;
    LogWriter* log_;

    bool Connected = false;
    bool Connecting = false;
    bool ChannelSecured = false;
    std::string FOwnErrorMessage;
    std::array<std::uint8_t, kSendBufferSize> SockPostData{};
    ZeroedBuffer SockReadData;
    ConnectionKey SockCryptKey{};
    std::int32_t SockReadLeng = 0;
    std::int32_t PostIndx = 0;
    std::int32_t PostLeng = 0;
    Rc4Stream rc4_;
    std::uint64_t bytesReceived_ = 0;  // every byte taken from the socket, for the timeouts

    // A record that the read handler receives into its destination instead of the queue.
    struct StreamTarget {
        std::uint8_t* data;
        std::size_t length;
        std::size_t arrived;
        RecordStreamDecryptor& decryptor;
    };
    StreamTarget* stream_ = nullptr;
};

}  // namespace reduzer
