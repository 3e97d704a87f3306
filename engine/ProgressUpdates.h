#pragma once
// The steps of a download as the progress record tells them. The download start, the link
// phase, both protocol machines and EndDownLoad call these at the moment a step happens; the
// record's times come from the engine's clock.

#include <optional>

#include "engine/DownloadContext.h"
#include "engine/DownloadProgress.h"

namespace kq {

// A download command that starts a download: the record of the last one is cleared, the start
// time taken and the series noted. The phase stays Idle until the hand-over.
void BeginProgress(DownloadContext& ctx);
// The start checks passed: the bytes and blocks of the download, from bytesToSend.
void NoteDownloadSize(DownloadContext& ctx);
// The download moved on to another phase; nothing when it is in that phase already.
void EnterPhase(DownloadContext& ctx, DownloadPhase phase);
// The erase command has gone out: the erase phase begins, and from now on a download that does
// not finish leaves the PLC without its system program.
void NoteEraseSent(DownloadContext& ctx);
// The erase is confirmed and writing begins.
void BeginWriting(DownloadContext& ctx);
// The PLC confirmed the block last sent (acknowledgement or ready status): everything put into
// blocks so far is confirmed, and the time per block and the time left are measured anew.
void NoteBlockAcknowledged(DownloadContext& ctx);
// A start refused before anything was sent: the record ends with the outcome (StartRefused,
// PortFailed with the port's reason, or FileFailed), marked as refused at the start.
void EndProgressAtStart(DownloadContext& ctx, DownloadOutcome outcome,
                        std::optional<PortError> portError = std::nullopt);
// The record's end, as EndDownLoad notes it.
void EndProgress(DownloadContext& ctx, DownloadOutcome outcome);

// Tells the host of the record whenever it differs from what the host was last told: called at
// the end of every tick and command, and when a blocking pause begins, so the host hears of each
// step once, however many fields it changed.
class ProgressAnnouncer {
  public:
    explicit ProgressAnnouncer(DownloadContext& context)
        : ctx_(context), announced_(context.progress) {}
    void AnnounceIfChanged();

  private:
    DownloadContext& ctx_;
    DownloadProgress announced_;
};

}  // namespace kq
