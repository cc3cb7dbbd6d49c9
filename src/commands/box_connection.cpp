#include "commands/box_connection.h"

#include <chrono>

#include "box/box_link.h"
#include "commands/memo.h"
#include "core/box_protocol.h"
#include "core/inert_text.h"

namespace reduzer {
namespace {

// One pass of the waiting loop: lets the front end run for the pass's length (returning early
// only on a stop), so detections come at most once per pass.
void PumpFor(IEventPump& pump, const StopFlag& stop, int ms) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (auto now = Clock::now(); now < end && !stop.load(); now = Clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        pump.Pump(static_cast<int>(left > 0 ? left : 1));
    }
}

bool Fail(ICommandUi& ui, const std::string& line) {
    MemoAppendToLast(ui, "ERROR");
    ui.MemoAdd(line);
    return false;
}

// The memo keeps its one line; the log file and the front end's report say why.
bool OpenFailed(CommandContext& ctx, const BoxLink& box, const std::string& port) {
    Fail(ctx.ui, "ERROR: Cannot open serial port " + port);
    const std::string why = DescribeBoxOpenFailure(box.uart().LastOpenFailure());
    ctx.files.log.AddToMemoLOG(why, true);
    box.ReportOpenFailure(why);
    return false;
}

// The port name of a present box; waits (pumping) until one appears or the dealer stops.
bool WaitForPort(CommandContext& ctx, BoxLink& box, std::string& port) {
    port = box.DetectOnce(ctx.settings.boxPort);
    if (!port.empty()) {
        return true;
    }
    const std::string earlier = ctx.ui.StatusText();
    ctx.ui.SetStatusText(kWaitingForBoxText);
    ctx.pump.Pump(0);
    for (;;) {
        ctx.pump.Pump(0);
        port = box.DetectOnce(ctx.settings.boxPort);
        if (ctx.stop.load()) {
            return false;  // the panel keeps the waiting text
        }
        if (!port.empty()) {
            break;
        }
        PumpFor(ctx.pump, ctx.stop, kBoxDetectPassMs);
    }
    ctx.ui.SetStatusText(earlier);
    return true;
}

}  // namespace

bool SendCommand(IBoxTransport& transport, const StopFlag& stop,
                 std::span<const std::uint8_t> sours, Bytes& targs, int waitTimeoutMs) {
    transport.PurgeComport();
    const Bytes frame = EncodeBoxFrame(sours);
    transport.SendArray(frame.data(), frame.size());
    std::uint8_t lengthWord[4];
    if (!transport.ReadArray(lengthWord, sizeof lengthWord, waitTimeoutMs, stop)) {
        return false;
    }
    const std::uint32_t outLeng = GetLe32(lengthWord);
    if (!BoxReplyLengthAcceptable(outLeng)) {
        return false;
    }
    // Sized to this reply alone: nothing of an earlier reply can show through.
    targs.assign(outLeng, 0);
    return transport.ReadArray(targs.data(), targs.size(), kBoxReplyTimeoutMs, stop);
}

bool EstablishConnection(CommandContext& ctx, std::string& serialLine) {
    ICommandUi& ui = ctx.ui;
    ui.MemoAdd("Open serial port...");
    if (ctx.box == nullptr) {
        return Fail(ui, "ERROR: Couldn't Detect the TARN Box.");
    }
    BoxLink& box = *ctx.box;
    std::string port;
    if (!WaitForPort(ctx, box, port)) {
        return Fail(ui, "ERROR: Couldn't Detect the TARN Box.");
    }
    TMyUART& uart = box.uart();
    if (!uart.OpenSerialPort(port, kBoxBaudRate)) {
        return OpenFailed(ctx, box, port);
    }
    uart.CloseSerialPort();
    if (!uart.OpenSerialPort(port, kBoxBaudRate)) {
        return OpenFailed(ctx, box, port);
    }
    ctx.pump.Pump(0);
    MemoAppendToLast(ui, "OK");
    ui.MemoAdd("Connecting to the TARN Box...");

    Bytes reply;
    if (!SendCommand(uart, ctx.stop, kIdentityCommand, reply, kBoxReplyTimeoutMs)) {
        return Fail(ui, "ERROR: No response from the TARN Box.");
    }
    if (!IsIdentityReply(reply)) {
        return Fail(ui, "ERROR: Wrong response from the TARN Box.");
    }
    if (!SendCommand(uart, ctx.stop, kInfoCommand, reply, kBoxReplyTimeoutMs)) {
        return Fail(ui, "ERROR: No response from the TARN Box.");
    }
    const InfoReply info = ParseInfoReply(reply);
    if (info.status == InfoReplyStatus::WrongResponse) {
        return Fail(ui, "ERROR: Wrong response from the TARN Box.");
    }
    if (info.status == InfoReplyStatus::FirmwareMissing) {
        return Fail(ui, "ERROR: Firmware Update is required to continue.");
    }
    serialLine = ConvertInfoIntoSerialNumber(info, ctx.boxSerialText);
    MemoAppendToLast(ui, "OK");
    ui.MemoAdd("Firmware Version: " + InertText(VersionText(info.infoText)));
    return true;
}

}  // namespace reduzer
