#pragma once
// The serial port as the download engine sees it: exactly the operations the protocols use,
// polled from timer ticks. One implementation talks to a real tty device; the tests put a
// simulated line in virtual time behind the same interface.

#include <string>
#include <string_view>

#include "engine/Bytes.h"

namespace kq {

// Why a port could not be probed or opened, in the words the operator is given.
enum class PortError {
    None,
    Missing,       // the device does not exist
    Busy,          // another program holds it
    NoPermission,  // the user may not open it (on Debian: not in the dialout group)
    Other,         // any other failure
};

class SerialPort {
  public:
    virtual ~SerialPort() = default;

    // CommPort := n: selects COMn (1..8) for the next open.
    virtual void SetCommPort(int port) = 0;
    virtual int CommPort() const = 0;
    // The device a port number stands for (for messages and tooltips).
    virtual std::string DeviceName(int port) const = 0;

    // Settings := "baud,parity,data,stop", for example "9600,N,8,1" or "57600,E,8,1" (parity
    // N, E or O). Takes effect at once on an open port. A text that cannot be parsed is refused:
    // false, and the settings stay as they were.
    virtual bool SetSettings(std::string_view settings) = 0;
    virtual void SetInBufferSize(int bytes) = 0;
    // The most bytes one Input() returns.
    virtual void SetInputLen(int bytes) = 0;
    // 1: Input() returns the bytes unchanged, as a byte array.
    virtual void SetInputMode(int mode) = 0;
    // Event thresholds; the engine sets both to 0 and polls.
    virtual void SetRThreshold(int bytes) = 0;
    virtual void SetSThreshold(int bytes) = 0;
    // The RTS line; on while a download runs. Takes effect at once on an open port.
    virtual void SetRTSEnable(bool on) = 0;

    // PortOpen := true: opens the selected port with the current settings, held exclusively
    // until it is closed. Returns the reason when it cannot.
    virtual PortError Open() = 0;
    // PortOpen := false. Closing a port that is not open does nothing.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // InBufferCount: received bytes waiting, including any that arrived during a pause.
    virtual int InBufferCount() = 0;
    // InBufferCount := 0: discards the waiting received bytes.
    virtual void DiscardInput() = 0;
    // Input: returns and removes the waiting bytes, at most the input length; never blocks and
    // returns no bytes when none wait.
    virtual Bytes Input() = 0;
    // Output: hands all bytes to the line at once, in order, and returns; a pause that follows
    // finds them already on the line.
    virtual void Output(const Bytes& bytes) = 0;

    // True once the open port has failed (device gone, a read or write error); the download
    // that uses it must end. Cleared by the next successful Open().
    virtual bool Lost() const = 0;

    // The one-time exclusive-open probe: opens the device of port n for reading and writing,
    // exclusively, and closes it at once.
    virtual PortError Probe(int port) = 0;

    // Asks, from the next Open on, for received bytes to be handed over at once rather than
    // collected for a while (a USB adapter's driver otherwise holds a short reply back for up to
    // 16 ms). The device's own setting comes back on Close. A port without such a setting
    // ignores it.
    virtual void SetLowLatency(bool on) { (void)on; }
};

}  // namespace kq
