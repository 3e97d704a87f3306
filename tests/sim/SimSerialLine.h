#pragma once
// A serial line in virtual time. The tool's side is the SerialPort the engine uses; the far
// side is a test object (the simulated PLC in the protocol tests).
//
// Bytes travel one by one at the line rate of the sender's settings: a byte takes
// BitsPerByte / baud seconds (ten bits for "9600,N,8,1", eleven for "57600,E,8,1") and bytes
// queue behind each other on the wire, in each direction independently. A byte takes the
// settings in force when it starts on the wire. A byte that arrives at a receiver whose settings
// differ from the sender's is garbled: it is counted as a framing error and dropped, so a test
// can assert that both sides changed their baud rate at the right moment.
//
// The tool's input is not capped (a real tty's kernel buffer holds kilobytes). Bytes from the
// far end that arrive while the tool's port is closed are dropped and counted.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/LineSettings.h"
#include "engine/SerialPort.h"
#include "sim/VirtualClock.h"

namespace kqsim {

// The device on the far end of the line.
class SimFarEnd {
  public:
    virtual ~SimFarEnd() = default;
    // A byte from the tool has arrived whole, at `at` (the clock's time), read with the right
    // settings. Reply with SimSerialLine::SendToTool, at once or from a scheduled event.
    virtual void OnByteFromTool(std::uint8_t byte, Micros at) = 0;
};

class SimSerialLine final : public kq::SerialPort {
  public:
    explicit SimSerialLine(VirtualClock& clock);

    // ---- The far end ----
    void Attach(SimFarEnd* farEnd) { farEnd_ = farEnd; }
    // The far end's own line settings ("9600,N,8,1" at first); false for a text that cannot be
    // parsed. Applies to the bytes that start on the wire after the change.
    bool SetFarSettings(std::string_view text);
    const kq::LineSettings& farSettings() const { return farSettings_; }
    // Queues bytes for the tool; they leave as soon as the far end's wire is free.
    void SendToTool(const kq::Bytes& bytes);
    // The time one byte takes on the wire with the given settings.
    static Micros ByteTime(const kq::LineSettings& settings);

    // ---- What the tool did ----
    const kq::LineSettings& toolSettings() const { return toolSettings_; }
    bool rtsEnable() const { return rts_; }
    int inputLen() const { return inputLen_; }
    int inBufferSize() const { return inBufferSize_; }
    int inputMode() const { return inputMode_; }
    int rThreshold() const { return rThreshold_; }
    int sThreshold() const { return sThreshold_; }
    int openCount() const { return openCount_; }
    // Low latency as last asked for (it applies from the next open on).
    bool lowLatency() const { return lowLatency_; }
    const std::vector<int>& probes() const { return probes_; }

    // Everything that went over the line, in the order it was handed over: each Output of the
    // tool and each SendToTool of the far end, with its time.
    struct Record {
        Micros at;
        bool fromTool;
        kq::Bytes bytes;
    };
    const std::vector<Record>& transcript() const { return transcript_; }
    // Every settings text the tool applied, with its time.
    struct SettingsChange {
        Micros at;
        std::string text;
    };
    const std::vector<SettingsChange>& toolSettingsChanges() const { return settingsChanges_; }

    // Bytes dropped because sender and receiver settings differed, per receiving side.
    int framingErrorsAtFarEnd() const { return framingErrorsAtFarEnd_; }
    int framingErrorsAtTool() const { return framingErrorsAtTool_; }
    // Bytes from the far end that arrived while the tool's port was closed or lost.
    int droppedAtTool() const { return droppedAtTool_; }
    // Bytes of the tool's own that came back to it as echo.
    int echoedToTool() const { return echoedToTool_; }
    // Bytes the tool wrote while its port was closed or lost.
    int droppedWrites() const { return droppedWrites_; }

    // ---- Faults ----
    // What a probe or an open of a port finds; PortError::None (the default) lets it succeed.
    void SetProbeResult(int port, kq::PortError result) { probeResult_.at(port) = result; }
    void SetOpenResult(int port, kq::PortError result) { openResult_.at(port) = result; }
    // The device of the selected port goes away (a USB adapter pulled out): an open port is
    // lost, reads find nothing, writes go nowhere, bytes on the wire are gone, and probes and
    // opens of that port find no device until Replug().
    void Unplug();
    void Replug();
    // Every byte the tool sends comes back to the tool as well, as on a half-duplex RS-485
    // adapter that hears its own transmitter.
    bool echoesTool = false;
    // Every byte for the tool reaches its input this much after it arrived (a USB adapter's
    // latency); the echo and the far end's bytes keep their order.
    Micros inputLatency = 0;
    // Settings texts the tool's port refuses, as an adapter refuses a rate it cannot make:
    // SetSettings returns false and the settings stay as they were.
    std::set<std::string, std::less<>> refusedSettings;
    // The device names shown in messages; /dev/ttyS(n-1) unless set.
    std::function<std::string(int port)> deviceName;
    // Called each time a byte has reached the tool's input (what a port watch wakes on).
    std::function<void()> onInput;

    // ---- kq::SerialPort ----
    void SetCommPort(int port) override { commPort_ = port; }
    int CommPort() const override { return commPort_; }
    std::string DeviceName(int port) const override { return deviceName(port); }
    bool SetSettings(std::string_view settings) override;
    void SetInBufferSize(int bytes) override { inBufferSize_ = bytes; }
    void SetInputLen(int bytes) override { inputLen_ = bytes; }
    void SetInputMode(int mode) override { inputMode_ = mode; }
    void SetRThreshold(int bytes) override { rThreshold_ = bytes; }
    void SetSThreshold(int bytes) override { sThreshold_ = bytes; }
    void SetRTSEnable(bool on) override { rts_ = on; }
    kq::PortError Open() override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    int InBufferCount() override;
    void DiscardInput() override { input_.clear(); }
    kq::Bytes Input() override;
    void Output(const kq::Bytes& bytes) override;
    bool Lost() const override { return lost_; }
    kq::PortError Probe(int port) override;
    void SetLowLatency(bool on) override { lowLatency_ = on; }

  private:
    // One direction of the line.
    struct Wire {
        std::deque<std::uint8_t> waiting;  // handed over, not yet started
        bool sending = false;              // a byte is on the wire
        std::int64_t freeAtNs = 0;         // when the last byte started has been sent
        std::uint64_t epoch = 0;           // bumped when the bytes on the wire are lost
    };
    // Puts the next waiting byte on the wire with the sender's current settings: right behind
    // the byte before it, or from now when the wire was idle.
    void StartNext(Wire& wire, bool fromTool, bool wasIdle);
    void Arrive(std::uint8_t byte, const kq::LineSettings& sentWith, bool fromTool);
    // Hands a byte that reached the tool's side to its input, after the input latency.
    void DeliverToTool(std::uint8_t byte);
    bool Usable() const { return open_ && !lost_; }
    static bool ValidPort(int port) { return port >= 1 && port <= 8; }

    VirtualClock& clock_;
    SimFarEnd* farEnd_ = nullptr;
    kq::LineSettings farSettings_;
    kq::LineSettings toolSettings_;
    Wire toFar_;
    Wire toTool_;
    std::deque<std::uint8_t> input_;

    int commPort_ = 1;
    int inBufferSize_ = 1024;
    int inputLen_ = 0;
    int inputMode_ = 0;
    int rThreshold_ = 0;
    int sThreshold_ = 0;
    bool rts_ = false;
    bool lowLatency_ = false;
    bool open_ = false;
    bool lost_ = false;
    int openCount_ = 0;
    std::vector<int> probes_;
    std::array<kq::PortError, 9> probeResult_{};
    std::array<kq::PortError, 9> openResult_{};
    std::array<bool, 9> unplugged_{};

    std::vector<Record> transcript_;
    std::vector<SettingsChange> settingsChanges_;
    int framingErrorsAtFarEnd_ = 0;
    int framingErrorsAtTool_ = 0;
    int droppedAtTool_ = 0;
    int droppedWrites_ = 0;
    int echoedToTool_ = 0;
    std::uint64_t inputEpoch_ = 0;  // bumped when the tool's input is cleared by a close
};

}  // namespace kqsim
