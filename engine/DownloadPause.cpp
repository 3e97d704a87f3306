#include "engine/DownloadPause.h"

#include "engine/LinkPrimitives.h"

namespace kq {

bool DownloadPause::Sleep(int milliseconds) {
    DownloadProgress& p = ctx_.progress;
    p.pauseEndsAt = ctx_.clock.NowMicros() + std::int64_t{milliseconds} * 1000;
    // The thread stops here: whatever the pause shows must be out before it.
    announcer_.AnnounceIfChanged();
    pausing_ = true;
    stopHeld_ = false;
    const bool watching = ctx_.fastLink && ctx_.portWatch != nullptr && onReadable_;
    if (watching) {
        ctx_.portWatch->Stop();
    }
    ctx_.pause.Sleep(milliseconds);
    pausing_ = false;
    p.pauseEndsAt.reset();
    if (!stopHeld_) {
        if (watching) {
            ctx_.portWatch->Start(onReadable_);
        }
        return true;
    }
    stopHeld_ = false;
    // As the stop command does when no pause runs: no tick may follow it.
    ctx_.timers.SetEnabled(TickTimer::Link, false);
    ctx_.timers.SetEnabled(TickTimer::Com, false);
    EndDownLoad(ctx_, DownloadOutcome::Stopped, ctx_.texts.Main("DownLoadStop") + kCrLf);
    return false;
}

}  // namespace kq
