// The byte channel to a box as the box connection sees it: purge, send, and read exactly n
// bytes with a silence timeout. TMyUART is the real one; tests may script their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/stop_flag.h"

namespace reduzer {

class IBoxTransport {
  public:
    virtual ~IBoxTransport() = default;
    // Discards whatever the serial port holds in either direction; nothing on USB.
    virtual void PurgeComport() = 0;
    // Sends the bytes; a failure shows up as a missing reply.
    virtual void SendArray(const std::uint8_t* source, std::size_t wLeng) = 0;
    // Reads exactly leng bytes; false after timeoutMs of silence or once doStop is set.
    virtual bool ReadArray(std::uint8_t* targs, std::size_t leng, int timeoutMs,
                           const StopFlag& doStop) = 0;
};

}  // namespace reduzer
