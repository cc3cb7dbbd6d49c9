// A serial device node in raw mode through termios: never blocks (O_NONBLOCK, poll), so the
// caller can keep pumping its events while it waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace reduzer {

class SerialPort {
  public:
    SerialPort() = default;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort() { Close(); }

    // Opens the node for exclusive use among cooperating programs (flock), raw 8N1 at baud,
    // stop bits as the port has them, no flow control, DTR on, RTS off; flushes both queues.
    // On failure LastError() is the errno of the step that failed (EBUSY when another program
    // holds the lock, EINVAL for a baud rate termios does not know).
    bool Open(const std::string& device, int baud);
    int LastError() const { return lastError_; }
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Drops what the driver holds in both directions.
    void Purge();
    // Writes everything, waiting at most writeTimeoutMs in total for room; false on error.
    bool Write(const std::uint8_t* data, std::size_t length, int writeTimeoutMs = 1000);
    // Takes what is buffered now: the count (0 when nothing is there), or -1 on an error.
    long ReadSome(std::uint8_t* dst, std::size_t maxLength);
    // Waits up to timeoutMs for bytes to read (or an error condition).
    void WaitReadable(int timeoutMs);

  private:
    bool Fail(int fd, int error);

    int fd_ = -1;
    int lastError_ = 0;
};

}  // namespace reduzer
