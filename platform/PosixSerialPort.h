#pragma once
// The real serial port on Linux: a tty device driven through termios, polled from the ticks.
//
// A write goes to the kernel at once, so a blocking pause that follows finds the bytes on the
// line. Should the kernel not take all of them, the rest is written, in order, before the next
// operation on the port returns. The waiting count is what the kernel holds, including bytes
// that arrived while no event loop ran. The port is held exclusively while open (TIOCEXCL and
// an advisory lock), so another program, or a second copy of this tool, cannot write into a
// running download.
//
// A pseudo-terminal is accepted as a port, for tests and for simulators on the far side of a
// pty pair: it takes any baud rate but keeps eight data bits without parity and has no RTS
// line, which is accepted there and nowhere else.

#include <functional>
#include <string>

#include "engine/LineSettings.h"
#include "engine/SerialPort.h"

namespace kq {

class PosixSerialPort final : public SerialPort {
  public:
    // Where the device of a port number lives (DevicePathForPort for the real program).
    using DevicePathOfPort = std::function<std::string(int port)>;

    explicit PosixSerialPort(DevicePathOfPort devicePathOfPort);
    ~PosixSerialPort() override;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    void SetCommPort(int port) override { commPort_ = port; }
    int CommPort() const override { return commPort_; }
    std::string DeviceName(int port) const override { return devicePathOfPort_(port); }

    // Refuses a text that cannot be parsed and a baud rate the system has no setting for. On an
    // open port the new settings apply at once; a serial device that does not take them all is
    // refused and keeps the old ones.
    bool SetSettings(std::string_view settings) override;
    // The kernel's own buffer (some kilobytes) holds what arrives; no smaller one is imposed.
    void SetInBufferSize(int /*bytes*/) override {}
    // 0 reads everything waiting, as a serial control does.
    void SetInputLen(int bytes) override { inputLen_ = bytes; }
    // Input always returns the bytes unchanged.
    void SetInputMode(int /*mode*/) override {}
    // This port raises no events at all: it is only ever polled.
    void SetRThreshold(int /*bytes*/) override {}
    void SetSThreshold(int /*bytes*/) override {}
    void SetRTSEnable(bool on) override;

    PortError Open() override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }

    int InBufferCount() override;
    void DiscardInput() override;
    Bytes Input() override;
    void Output(const Bytes& bytes) override;

    bool Lost() const override { return lost_; }

    PortError Probe(int port) override;

    // The open device is a pseudo-terminal.
    bool IsPseudoTerminal() const { return pseudoTerminal_; }

    // Asks, from the next Open on, a USB adapter's driver to hand over received bytes at once
    // (ASYNC_LOW_LATENCY; an FTDI adapter then waits 1 ms instead of 16 ms before it passes on
    // a short reply). The device's own setting is put back on Close, as other programs expect
    // to find it. A driver that does not take it, and a pseudo-terminal, are left as they are.
    // Off by default: the ticks of the default mode never need it.
    void SetLowLatency(bool on) override { lowLatency_ = on; }
    // The open device runs with low latency because this port asked for it.
    bool LowLatencyActive() const { return lowLatencySet_; }
    // The open device's descriptor, for an event loop to wake on when bytes arrive; -1 while the
    // port is closed. Reading and writing stay with this port.
    int FileDescriptor() const { return fd_; }
    const LineSettings& lineSettings() const { return settings_; }
    bool rtsEnable() const { return rts_; }

  private:
    // Writes what the kernel has not taken yet, waiting for room as long as the line needs to
    // send it; a line that takes nothing for longer than that is lost.
    void FlushPending();
    // Writes as much of the pending bytes as the kernel takes without waiting.
    bool WriteWithoutWaiting();
    // The open port has failed: nothing more is read or written until it is opened again.
    void MarkLost();
    // Sets ASYNC_LOW_LATENCY on the open serial device when asked to and not set yet.
    void StartLowLatency();
    // Puts back the device's own low-latency setting.
    void EndLowLatency();

    DevicePathOfPort devicePathOfPort_;
    int commPort_ = 1;
    LineSettings settings_;
    int inputLen_ = 0;
    bool rts_ = false;

    int fd_ = -1;
    bool pseudoTerminal_ = false;
    bool lost_ = false;
    Bytes pending_;               // written by the caller, not yet taken by the kernel
    bool lowLatency_ = false;     // asked for
    bool lowLatencySet_ = false;  // set by this port on the open device, to be cleared on Close
};

}  // namespace kq
