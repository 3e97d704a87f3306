#pragma once
// A simulated device behind a pseudo-terminal: the tool opens the slave side as its serial port
// (by its path), and this link plays the far end on the master side. Bytes the tool writes are
// read from the master and put on a simulated line towards the device, at the line's rate on the
// link's clock; what the device sends back comes out of that line and is written into the master.
//
// The link keeps a descriptor of the slave open itself, in raw mode without echo, so that the
// pair outlives the tool closing its port between downloads, and so that nothing written to the
// master while no tool is attached is echoed back.
//
// A pseudo-terminal carries no line settings (no parity, any baud rate), so the tool's settings
// on the simulated line are taken from a function when one is given and otherwise copied from
// the device's, which keeps the simulated line free of framing errors.

#include <functional>
#include <optional>
#include <string>

#include "engine/Bytes.h"
#include "engine/LineSettings.h"
#include "sim/SimSerialLine.h"
#include "sim/VirtualClock.h"

namespace kqsim {

class PtyLink {
  public:
    // Opens the pseudo-terminal pair; ok() tells whether that worked.
    explicit PtyLink(VirtualClock& clock);
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    bool ok() const { return master_ >= 0; }
    // The path the tool opens as its port, for example /dev/pts/3.
    const std::string& slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }
    // The simulated line; attach the device to it.
    SimSerialLine& line() { return line_; }

    // The tool's line settings, when known (a test may ask the real port what it was set to).
    std::function<std::optional<kq::LineSettings>()> toolSettings;

    // Reads everything the master holds and puts it on the line at the clock's time. Never
    // waits. Returns the number of bytes read.
    std::size_t ReadFromTool();
    // Writes into the master what has come out of the line so far; what the master does not
    // take at once is kept and written first next time. Never waits. Returns the number of
    // bytes handed over from the line in this call.
    std::size_t WriteToTool();
    // Bytes that came out of the line but are not yet in the master.
    bool WritePending() const { return !pending_.empty(); }

  private:
    void FollowToolSettings();

    SimSerialLine line_;
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    kq::Bytes pending_;
};

}  // namespace kqsim
