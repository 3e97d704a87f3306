#pragma once
// The blocking pauses of a protocol machine, and the operator's stop that comes during one.
//
// A pause runs in the middle of a tick: the machine has sent a command and waits for the PLC
// before it goes on. A face may let the operator use the download command meanwhile (the window
// keeps drawing, the command line takes an interrupt), but the download must not be ended under
// the machine's feet. So a stop during a pause is held, and once the pause is over the download
// ends with the operator's stop line before the machine sends anything more.

#include <functional>

#include "engine/DownloadContext.h"
#include "engine/ProgressUpdates.h"

namespace kq {

class DownloadPause {
  public:
    DownloadPause(DownloadContext& context, ProgressAnnouncer& announcer)
        : ctx_(context), announcer_(announcer) {}

    // Pauses the download for the time given, with the pause's end in the progress record while
    // it runs. False when the operator stopped the download during it: the download has then
    // ended, and the caller must return from its tick at once, sending nothing.
    [[nodiscard]] bool Sleep(int milliseconds);
    // A pause is under way.
    bool Pausing() const { return pausing_; }
    // The operator's stop, while a pause is under way: carried out when the pause returns.
    void HoldStop() { stopHeld_ = true; }
    // On the fast link, what the port watch calls: the watch is held while a pause runs, as a
    // face whose pause keeps its event loop turning would otherwise call the machine in the
    // middle of its step with every byte that arrives. The bytes wait in the port meanwhile.
    void WatchPortWith(std::function<void()> onReadable) { onReadable_ = std::move(onReadable); }

  private:
    DownloadContext& ctx_;
    ProgressAnnouncer& announcer_;
    bool pausing_ = false;
    bool stopHeld_ = false;
    std::function<void()> onReadable_;
};

}  // namespace kq
