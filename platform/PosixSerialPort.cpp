#include "platform/PosixSerialPort.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>

namespace kq {

namespace {

constexpr int kFirstPort = 1;
constexpr int kLastPort = 8;
// Read size when the input length is 0 (everything waiting is read).
constexpr std::size_t kReadChunk = 4096;
// How long a line may take nothing at all, beyond the time its pending bytes need at its baud
// rate, before it counts as failed.
constexpr auto kWriteGrace = std::chrono::seconds(2);
// Unix98 pseudo-terminal slaves (/dev/pts/N) have the major numbers 136 to 143.
constexpr unsigned kPtySlaveFirstMajor = 136;
constexpr unsigned kPtySlaveLastMajor = 143;

struct BaudConstant {
    int baud;
    speed_t speed;
};

constexpr BaudConstant kBaudConstants[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

std::optional<speed_t> SpeedOf(int baud) {
    for (const BaudConstant& c : kBaudConstants) {
        if (c.baud == baud) {
            return c.speed;
        }
    }
    return std::nullopt;
}

PortError ReasonOfOpenFailure(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENODEV:
        case ENXIO:
        // A /dev/ttyS node with no UART behind it fails to open with EIO.
        case EIO:
            return PortError::Missing;
        case EBUSY:
        case EWOULDBLOCK:
            return PortError::Busy;
        case EACCES:
        case EPERM:
            return PortError::NoPermission;
        default:
            return PortError::Other;
    }
}

// Errors after which the device is gone (an adapter pulled out, the far side of a pty closed).
bool DeviceGone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EBADF;
}

bool IsPseudoTerminalDevice(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        return false;
    }
    const unsigned deviceMajor = major(info.st_rdev);
    return deviceMajor >= kPtySlaveFirstMajor && deviceMajor <= kPtySlaveLastMajor;
}

// Opens a tty device for reading and writing and makes sure no one else holds it: neither a
// holder that set TIOCEXCL (which root would otherwise walk past) nor one holding the advisory
// lock. With hold set, the device is then held the same way until its descriptor is closed.
PortError OpenDevice(const std::string& path, bool hold, int& fdOut) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return ReasonOfOpenFailure(errno);
    }
    const auto fail = [fd](PortError error) {
        ::close(fd);
        return error;
    };
    if (::isatty(fd) == 0) {
        return fail(PortError::Other);
    }
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        return fail(PortError::Busy);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return fail(errno == EWOULDBLOCK ? PortError::Busy : PortError::Other);
    }
    if (hold && ::ioctl(fd, TIOCEXCL) != 0) {
        return fail(PortError::Other);
    }
    fdOut = fd;
    return PortError::None;
}

enum class ApplyResult { Applied, Refused, DeviceGone };

// Raw bytes both ways, no flow control, reads that never wait, and the given line settings.
// tcsetattr succeeds when any part of a change took, so the result is read back: a serial
// device must have taken everything; a pseudo-terminal only the baud rate. The change applies
// at once, also to bytes the kernel still holds: the protocols change the rate only when the
// line is quiet.
ApplyResult ApplyLineSettings(int fd, const LineSettings& line, bool pseudoTerminal) {
    const std::optional<speed_t> speed = SpeedOf(line.baud);
    termios tio{};
    if (!speed) {
        return ApplyResult::Refused;
    }
    if (::tcgetattr(fd, &tio) != 0) {
        return DeviceGone(errno) ? ApplyResult::DeviceGone : ApplyResult::Refused;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CRTSCTS | CSIZE | PARENB | PARODD | CSTOPB);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= kSizes[line.dataBits - 5];
    if (line.parity != 'N') {
        tio.c_cflag |= PARENB;
    }
    if (line.parity == 'O') {
        tio.c_cflag |= PARODD;
    }
    if (line.stopBits == 2) {
        tio.c_cflag |= CSTOPB;
    }
    // With VMIN 1 a non-blocking read of an empty line fails with EAGAIN, so a read of 0 bytes
    // means the device has hung up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, *speed);
    ::cfsetospeed(&tio, *speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        // The C library reads the settings back and reports EINVAL when the kernel kept other
        // framing bits, unless something else changed too: a pseudo-terminal opened a second
        // time with parity fails here although it took the baud rate. The read-back below
        // decides for a pseudo-terminal.
        if (!pseudoTerminal || errno != EINVAL) {
            return DeviceGone(errno) ? ApplyResult::DeviceGone : ApplyResult::Refused;
        }
    }

    termios now{};
    if (::tcgetattr(fd, &now) != 0) {
        return DeviceGone(errno) ? ApplyResult::DeviceGone : ApplyResult::Refused;
    }
    // A driver that cannot run at the rate puts the nearest one it can in its place.
    if (::cfgetospeed(&now) != *speed) {
        return ApplyResult::Refused;
    }
    constexpr tcflag_t kFrameBits = CSIZE | PARENB | PARODD | CSTOPB;
    if (!pseudoTerminal && (now.c_cflag & kFrameBits) != (tio.c_cflag & kFrameBits)) {
        return ApplyResult::Refused;
    }
    return ApplyResult::Applied;
}

// A pseudo-terminal has no modem lines at all and refuses this.
bool ApplyRts(int fd, bool on) {
    int bits = TIOCM_RTS;
    return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

}  // namespace

PosixSerialPort::PosixSerialPort(DevicePathOfPort devicePathOfPort)
    : devicePathOfPort_(std::move(devicePathOfPort)) {}

PosixSerialPort::~PosixSerialPort() {
    Close();
}

bool PosixSerialPort::SetSettings(std::string_view text) {
    const std::optional<LineSettings> parsed = ParseLineSettings(text);
    if (!parsed || !SpeedOf(parsed->baud)) {
        return false;
    }
    if (fd_ >= 0 && !lost_) {
        // What was written before the change reaches the kernel before it.
        FlushPending();
        if (lost_) {
            return false;
        }
        switch (ApplyLineSettings(fd_, *parsed, pseudoTerminal_)) {
            case ApplyResult::Applied:
                break;
            case ApplyResult::Refused:
                ApplyLineSettings(fd_, settings_, pseudoTerminal_);
                return false;
            case ApplyResult::DeviceGone:
                MarkLost();
                return false;
        }
    }
    settings_ = *parsed;
    return true;
}

void PosixSerialPort::SetRTSEnable(bool on) {
    rts_ = on;
    if (fd_ < 0 || lost_) {
        return;
    }
    FlushPending();
    // A serial device that cannot switch RTS no longer does what the download needs.
    if (!lost_ && !ApplyRts(fd_, on) && !pseudoTerminal_) {
        MarkLost();
    }
}

PortError PosixSerialPort::Open() {
    if (fd_ >= 0) {
        return PortError::None;
    }
    if (commPort_ < kFirstPort || commPort_ > kLastPort) {
        return PortError::Missing;
    }
    int fd = -1;
    const PortError error = OpenDevice(devicePathOfPort_(commPort_), true, fd);
    if (error != PortError::None) {
        return error;
    }
    const bool pseudoTerminal = IsPseudoTerminalDevice(fd);
    if (ApplyLineSettings(fd, settings_, pseudoTerminal) != ApplyResult::Applied ||
        (!ApplyRts(fd, rts_) && !pseudoTerminal)) {
        // Exclusive use stays with the tty while anyone else holds it open (a simulator on a
        // pseudo-terminal does): it must not outlive this failed open.
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return PortError::Other;
    }
    // Nothing that arrived before the port was opened belongs to this download.
    ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    pseudoTerminal_ = pseudoTerminal;
    lost_ = false;
    pending_.clear();
    StartLowLatency();
    return PortError::None;
}

void PosixSerialPort::Close() {
    if (fd_ < 0) {
        return;
    }
    FlushPending();
    EndLowLatency();
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // also releases the advisory lock
    fd_ = -1;
    pseudoTerminal_ = false;
    pending_.clear();
}

int PosixSerialPort::InBufferCount() {
    FlushPending();
    if (fd_ < 0 || lost_) {
        return 0;
    }
    int waiting = 0;
    if (::ioctl(fd_, FIONREAD, &waiting) != 0) {
        MarkLost();
        return 0;
    }
    return waiting;
}

void PosixSerialPort::DiscardInput() {
    FlushPending();
    if (fd_ < 0 || lost_) {
        return;
    }
    if (::tcflush(fd_, TCIFLUSH) != 0) {
        MarkLost();
    }
}

Bytes PosixSerialPort::Input() {
    FlushPending();
    Bytes input;
    if (fd_ < 0 || lost_) {
        return input;
    }
    const std::size_t limit = inputLen_ > 0 ? static_cast<std::size_t>(inputLen_) : SIZE_MAX;
    while (input.size() < limit) {
        std::uint8_t chunk[kReadChunk];
        const std::size_t want = std::min(limit - input.size(), kReadChunk);
        const ssize_t got = ::read(fd_, chunk, want);
        if (got > 0) {
            input.insert(input.end(), chunk, chunk + got);
            if (static_cast<std::size_t>(got) < want) {
                break;
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        MarkLost();  // hung up (a read of 0) or failed
        input.clear();
        break;
    }
    return input;
}

void PosixSerialPort::Output(const Bytes& bytes) {
    FlushPending();
    if (fd_ < 0 || lost_ || bytes.empty()) {
        return;
    }
    pending_ = bytes;
    WriteWithoutWaiting();
}

bool PosixSerialPort::WriteWithoutWaiting() {
    while (!pending_.empty()) {
        const ssize_t written = ::write(fd_, pending_.data(), pending_.size());
        if (written > 0) {
            pending_.erase(pending_.begin(), pending_.begin() + written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return false;
        }
        MarkLost();
        return false;
    }
    return true;
}

void PosixSerialPort::FlushPending() {
    if (fd_ < 0 || lost_ || pending_.empty()) {
        return;
    }
    using namespace std::chrono;
    const auto lineTime = microseconds(static_cast<std::int64_t>(pending_.size()) *
                                       settings_.BitsPerByte() * 1'000'000 / settings_.baud);
    const auto deadline = steady_clock::now() + lineTime + kWriteGrace;
    while (!WriteWithoutWaiting() && !lost_) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) {
            MarkLost();
            return;
        }
        pollfd room{fd_, POLLOUT, 0};
        const int ready = ::poll(&room, 1, static_cast<int>(left) + 1);
        if (ready < 0 && errno != EINTR) {
            MarkLost();
            return;
        }
        if (ready > 0 && (room.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            MarkLost();
            return;
        }
    }
}

void PosixSerialPort::StartLowLatency() {
    lowLatencySet_ = false;
    if (!lowLatency_ || pseudoTerminal_) {
        return;
    }
    serial_struct serial{};
    if (::ioctl(fd_, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY) != 0) {
        return;  // a driver without serial settings, or one already running with low latency
    }
    serial.flags |= ASYNC_LOW_LATENCY;
    lowLatencySet_ = ::ioctl(fd_, TIOCSSERIAL, &serial) == 0;
}

void PosixSerialPort::EndLowLatency() {
    if (!lowLatencySet_) {
        return;
    }
    lowLatencySet_ = false;
    // Read again: only the one flag this port set goes back. A device that is gone keeps nothing.
    serial_struct serial{};
    if (::ioctl(fd_, TIOCGSERIAL, &serial) == 0) {
        serial.flags &= ~ASYNC_LOW_LATENCY;
        ::ioctl(fd_, TIOCSSERIAL, &serial);
    }
}

void PosixSerialPort::MarkLost() {
    lost_ = true;
    pending_.clear();
}

PortError PosixSerialPort::Probe(int port) {
    if (port < kFirstPort || port > kLastPort) {
        return PortError::Missing;
    }
    int fd = -1;
    const PortError error = OpenDevice(devicePathOfPort_(port), false, fd);
    if (error == PortError::None) {
        ::close(fd);
    }
    return error;
}

}  // namespace kq
