// The box connection: one framed exchange with the box, and the connection procedure that
// finds the box (waiting for it if need be), opens it, identifies it and reads its information
// text and serial number, reporting each step on the log memo.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "box/box_transport.h"
#include "commands/command_context.h"
#include "core/bytes.h"
#include "core/stop_flag.h"

namespace reduzer {

inline constexpr int kBoxBaudRate = 115200;
inline constexpr int kBoxDetectPassMs = 50;
inline constexpr const char* kWaitingForBoxText = "Waiting for the TARN Box to Appear...";

// Purge, send the framed payload, read the 4-byte length within waitTimeoutMs and the payload
// with 100 ms of silence at most. A length word the buffers cannot take is a failed exchange.
bool SendCommand(IBoxTransport& transport, const StopFlag& stop,
                 std::span<const std::uint8_t> sours, Bytes& targs, int waitTimeoutMs);

// Detect, open, identify and read the info of the box. On success the transport stays open,
// serialLine holds the line to show and ctx.boxSerialText the serial text.
bool EstablishConnection(CommandContext& ctx, std::string& serialLine);

}  // namespace reduzer
