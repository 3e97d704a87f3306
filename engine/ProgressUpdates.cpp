/*
 * Keeps the download's progress record in ctx.progress up to date, with times from ctx.clock,
 * sizes from ctx.state and the series from ctx.params. BeginProgress clears the record, and the
 * later steps build on it. Erasing, writing and the end all pass through EnterPhase, so
 * phaseStartedAt is the one place a phase's start time is taken. ProgressAnnouncer keeps its own
 * copy of the record and hands the host a new copy only when some field differs from that copy.
 */
#include "engine/ProgressUpdates.h"

#include <algorithm>

namespace kq {

namespace {

// Block size in bytes: 128 for series 3 and 256 for every other series.
std::int32_t BlockBytes(std::uint8_t series) {
    return series == 3 ? 128 : 256;
}

}  // namespace

void BeginProgress(DownloadContext& ctx) {
    DownloadProgress& p = ctx.progress;
    p = DownloadProgress{};
    p.startedAt = ctx.clock.NowMicros();
    p.phaseStartedAt = p.startedAt;
    p.series = ctx.params.plcSeries;
}

void NoteDownloadSize(DownloadContext& ctx) {
    DownloadProgress& p = ctx.progress;
    p.bytesToSend = ctx.state.bytesToSend;
    const std::int64_t blockBytes = BlockBytes(p.series);
    // Rounds up so a partly filled last block still counts: 300 bytes in series 3 give (300 + 127)
    // / 128 = 3 blocks, and 0 bytes give 0 blocks.
    p.blocksTotal = static_cast<std::int32_t>((p.bytesToSend + blockBytes - 1) / blockBytes);
}

void EnterPhase(DownloadContext& ctx, DownloadPhase phase) {
    DownloadProgress& p = ctx.progress;
    // Without this early return, entering the same phase again would restart phaseStartedAt and
    // with it the elapsed time of that phase.
    if (p.phase == phase) {
        return;
    }
    p.phase = phase;
    p.phaseStartedAt = ctx.clock.NowMicros();
}

void NoteEraseSent(DownloadContext& ctx) {
    ctx.progress.eraseSent = true;
    EnterPhase(ctx, DownloadPhase::Erasing);
}

void BeginWriting(DownloadContext& ctx) {
    EnterPhase(ctx, DownloadPhase::Writing);
    // Read after EnterPhase, so a repeated call while already writing gets the earlier phase start
    // back rather than now.
    ctx.progress.writingStartedAt = ctx.progress.phaseStartedAt;
}

void NoteBlockAcknowledged(DownloadContext& ctx) {
    DownloadProgress& p = ctx.progress;
    const std::int64_t now = ctx.clock.NowMicros();
    // Taken from the state's running count rather than summed, so a block that was resent does not
    // count its bytes twice.
    p.bytesAcknowledged = ctx.state.bytesSent;
    ++p.blocksAcknowledged;
    p.lastBlockAcknowledgedAt = now;
    // The first confirmation only fixes the reference time; with no block measured yet, the
    // division below would divide by zero.
    if (!p.firstBlockAcknowledgedAt) {
        p.firstBlockAcknowledgedAt = now;
        return;
    }
    // The average over every block since the first: a block resent or waited for counts in, and
    // a download whose blocks take the same time is estimated exactly.
    const std::int64_t spent = now - *p.firstBlockAcknowledgedAt;
    const std::int64_t measured = p.blocksAcknowledged - 1;
    const std::int64_t remaining = std::max<std::int64_t>(p.blocksTotal - p.blocksAcknowledged, 0);
    // Example: first block confirmed at 1.0 s and the fourth at 1.6 s give spent 600000 and
    // measured 3, so 200000 µs per block; with 10 blocks in all, 6 remain and the time left is
    // 1200000 µs. Remaining is clamped at 0 when more blocks are confirmed than counted.
    p.microsPerBlock = spent / measured;
    p.timeLeftMicros = spent * remaining / measured;
}

void EndProgressAtStart(DownloadContext& ctx, DownloadOutcome outcome,
                        std::optional<PortError> portError) {
    // Set before EndProgress so the one change the announcer sees already carries both flags.
    ctx.progress.refusedAtStart = true;
    ctx.progress.portError = portError;
    EndProgress(ctx, outcome);
}

void EndProgress(DownloadContext& ctx, DownloadOutcome outcome) {
    DownloadProgress& p = ctx.progress;
    EnterPhase(ctx, DownloadPhase::Ended);
    p.outcome = outcome;
    // On a second call the phase is already Ended, so phaseStartedAt and endedAt keep the first
    // end time while the outcome is overwritten.
    p.endedAt = p.phaseStartedAt;
    // Cleared so that no pause count-down is shown after the end.
    p.pauseEndsAt.reset();
}

void ProgressAnnouncer::AnnounceIfChanged() {
    // Compares the whole record, so any change in any field leads to exactly one ProgressChanged
    // call with the new copy.
    if (ctx_.progress == announced_) {
        return;
    }
    announced_ = ctx_.progress;
    ctx_.host.ProgressChanged(announced_);
}

}  // namespace kq
