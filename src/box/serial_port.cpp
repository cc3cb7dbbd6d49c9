/*
 * Opens a serial node in raw mode under an exclusive advisory lock and moves bytes through it
 * without blocking. Open runs its steps in a fixed order: speed check, open, lock, termios, modem
 * lines, flush. It sets fd_ only after all of them succeed, and any earlier failure goes through
 * Fail, which closes the descriptor and keeps the errno for LastError. Write, ReadSome and
 * WaitReadable return at once when no port is open, and every wait is a poll with a bounded
 * timeout.
 */
#include "box/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace reduzer {
namespace {

// Only these rates map to a termios constant; any other value gives B0, which Open turns into
// EINVAL before touching the node.
speed_t SpeedFor(int baud) {
    switch (baud) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 921600:
            return B921600;
        default:
            return B0;
    }
}

}  // namespace

// fd is the descriptor of the attempt in progress, not fd_, so a failed Open leaves the object
// closed; -1 means nothing was opened yet.
bool SerialPort::Fail(int fd, int error) {
    if (fd >= 0) {
        ::close(fd);
    }
    lastError_ = error;
    return false;
}

bool SerialPort::Open(const std::string& device, int baud) {
    Close();
    lastError_ = 0;
    const speed_t speed = SpeedFor(baud);
    if (speed == B0) {
        return Fail(-1, EINVAL);
    }
    // O_NONBLOCK keeps open from waiting on the modem lines and makes read and write return at
    // once; O_NOCTTY keeps the port from becoming the controlling terminal.
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return Fail(-1, errno);
    }
    // One program at a time on the box; released by the kernel however we end.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        // A lock already held is reported as EBUSY, which ProblemFromErrno classes as Busy; any
        // other flock result lets the open go on.
        return Fail(fd, EBUSY);
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        return Fail(fd, errno);
    }
    // cfmakeraw leaves CSTOPB alone but the mask below clears it, so the port's stop-bit setting
    // is saved here and or'ed back.
    const tcflag_t stopBits = tio.c_cflag & CSTOPB;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD | stopBits;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP | IGNPAR);
    // With VMIN and VTIME both 0, read returns at once with whatever is buffered, possibly
    // nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        return Fail(fd, errno);
    }
    // Modem lines: pseudo-terminals and emulated ports have none (ENOTTY / EINVAL).
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    (void)::ioctl(fd, TIOCMBIS, &dtr);
    (void)::ioctl(fd, TIOCMBIC, &rts);
    ::tcflush(fd, TCIOFLUSH);
    // The flush above drops bytes that arrived before the port was configured; fd_ is set only
    // now, so IsOpen stays false after any failed step.
    fd_ = fd;
    return true;
}

void SerialPort::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void SerialPort::Purge() {
    if (fd_ >= 0) {
        ::tcflush(fd_, TCIOFLUSH);
    }
}

bool SerialPort::Write(const std::uint8_t* data, std::size_t length, int writeTimeoutMs) {
    if (fd_ < 0) {
        return false;
    }
    // One deadline covers the whole call: with the default 1000 ms, a write that has already
    // waited 300 ms for room leaves at most 700 ms for the rest.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(writeTimeoutMs);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd_, data + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // A write of 0, or EAGAIN or EINTR, means no room yet and goes on to the wait; any other
        // error ends the call.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // poll's result is not checked: the loop simply retries the write, and the deadline ends
        // it.
        pollfd p{fd_, POLLOUT, 0};
        (void)::poll(&p, 1, static_cast<int>(left.count()));
    }
    return true;
}

long SerialPort::ReadSome(std::uint8_t* dst, std::size_t maxLength) {
    if (fd_ < 0) {
        return -1;
    }
    const ssize_t n = ::read(fd_, dst, maxLength);
    if (n >= 0) {
        return static_cast<long>(n);
    }
    // EAGAIN (nothing buffered on a non-blocking port) and EINTR both read as 0, so callers treat
    // them like an empty read; only other errors give -1.
    return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
}

void SerialPort::WaitReadable(int timeoutMs) {
    if (fd_ < 0 || timeoutMs <= 0) {
        return;
    }
    // Nothing is returned: the caller reads again afterwards and learns the outcome from ReadSome.
    pollfd p{fd_, POLLIN, 0};
    (void)::poll(&p, 1, timeoutMs);
}

}  // namespace reduzer
