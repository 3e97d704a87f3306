#pragma once
// How the running (or the last) download is getting on, for whatever shows it to the operator:
// the window's status area, the command line's progress line and its job record. The engine
// keeps it current at every step and announces each change through
// DownloadHost::ProgressChanged; the faces only draw it.
//
// It is not DownloadState: that record holds what the protocols work with and keeps its values
// from one download to the next. This one is cleared at every download start and only ever
// describes one download.
//
// Times are readings of the engine's monotonic clock, in microseconds (Clock::NowMicros); only
// differences between them mean anything.

#include <array>
#include <cstdint>
#include <optional>

#include "engine/SerialPort.h"

namespace kq {

enum class DownloadPhase {
    Idle,         // no download has started since the program started
    Connecting,   // waking the boot loader: series 1/2 link phase, series 3 wake-up
    CheckingPlc,  // baud-rate change, ID check, hardware version, PLC ID (series 3: version)
    Erasing,      // the erase command has gone out; its result is awaited
    Writing,      // blocks go out one by one
    Verifying,    // series 1/2 with the read-back on: the pages written are read back
    Finishing,    // the last block has gone out; the PLC's last confirmations are awaited
    Ended,        // the download is over; outcome says how
};

enum class DownloadOutcome {
    None,          // not ended yet
    Finished,      // every block written and confirmed (and read back, when verify is on)
    Stopped,       // the operator's stop (or an interrupt of the command line)
    PortFailed,    // the port could not be opened, was lost, or refused its line settings
    PlcSilent,     // the PLC stopped answering: timeouts or resends used up
    PlcRefused,    // the PLC refused or replied wrongly: ID, version, erase, write, boot loader
    FileFailed,    // the system file could not supply the bytes to send
    StartRefused,  // a start check or a setting refused the download (a message box said why)
};

struct DownloadProgress {
    // Where the download stands.
    DownloadPhase phase = DownloadPhase::Idle;
    // How it ended; None until phase is Ended.
    DownloadOutcome outcome = DownloadOutcome::None;
    // The download ended before anything was sent to the PLC: a start check or setting refused
    // it (outcome StartRefused), the port could not be probed, set up or opened (PortFailed), or
    // the system file could not be opened again (FileFailed). The PLC is untouched.
    bool refusedAtStart = false;
    // Why the port could not be probed or opened, when that refused the start; empty otherwise
    // (also when the port refused its line settings before the open).
    std::optional<PortError> portError;
    // The PLC series of the download (1, 2 or 3): series 1/2 write pages, series 3 blocks.
    std::uint8_t series = 0;
    // The download uses the fast link (replies acted on as they complete).
    bool fastLink = false;
    // Series 1/2: every page written is read back and compared after the last one.
    bool verify = false;

    // When the download command started the download.
    std::int64_t startedAt = 0;
    // When the current phase began.
    std::int64_t phaseStartedAt = 0;
    // When the download ended; empty while it runs.
    std::optional<std::int64_t> endedAt;
    // While a blocking pause of the protocol runs (series 1/2: 200 ms after the ID check,
    // 3000 ms after the erase command), when it ends; empty otherwise. No tick runs meanwhile.
    std::optional<std::int64_t> pauseEndsAt;

    // Image bytes of the download, and those the PLC has confirmed: a block counts once its
    // acknowledgement (series 3) or its ready status (series 1/2) has come, not when it is sent.
    std::int64_t bytesToSend = 0;
    std::int64_t bytesAcknowledged = 0;
    // Blocks of the download (series 3: 128-byte write frames; series 1/2: 256-byte pages), and
    // those the PLC has confirmed.
    std::int32_t blocksTotal = 0;
    std::int32_t blocksAcknowledged = 0;

    // When writing began (series 1/2: the status read after the erase; series 3: the erase's
    // acknowledgement), and when the first and the latest block were confirmed.
    std::optional<std::int64_t> writingStartedAt;
    std::optional<std::int64_t> firstBlockAcknowledgedAt;
    std::optional<std::int64_t> lastBlockAcknowledgedAt;
    // The measured time per block: the time between the first and the latest confirmation,
    // divided by the blocks confirmed in between, so resends and busy waits count in while the
    // wait before the first block (which differs by series and PLC) does not. Empty until the
    // second block is confirmed.
    std::optional<std::int64_t> microsPerBlock;
    // The time the remaining blocks will take at that rate, as at lastBlockAcknowledgedAt (a face
    // counts it down from there). Empty until the second block is confirmed.
    std::optional<std::int64_t> timeLeftMicros;

    // The read-back (verify on): when it began, the pages read back and compared so far, and
    // whether every page read back as written (set at the finish).
    std::optional<std::int64_t> verifyingStartedAt;
    std::int32_t pagesVerified = 0;
    bool verified = false;

    // The erase command went out (series 3: the erase request "C"; series 1/2: the erase-all
    // frame A7 D0): from then on the PLC may be left without a system program.
    bool eraseSent = false;
    // Series 3: frames sent again after a wrong or missing reply. Series 1/2: timeouts counted
    // while waiting for a reply (the one that stops the download included).
    std::int32_t resends = 0;
    std::int32_t timeouts = 0;

    // What the PLC reported, as read. Series 3: the two hardware-version numbers V1 and V2 of
    // its information reply.
    std::optional<std::uint8_t> plcV1;
    std::optional<std::uint8_t> plcV2;
    // Series 1/2: the hardware-version range of its information page and, in a normal download,
    // the 8 ID bytes of its ID page.
    std::optional<std::uint8_t> plcHwVerLow;
    std::optional<std::uint8_t> plcHwVerHigh;
    std::optional<std::array<std::uint8_t, 8>> plcIdBytes;

    bool operator==(const DownloadProgress&) const = default;
};

// True once the download ended other than finished after the erase command had gone out: the
// PLC is then without a working system program and the download must be repeated.
inline bool PlcLeftErased(const DownloadProgress& p) {
    return p.phase == DownloadPhase::Ended && p.outcome != DownloadOutcome::Finished && p.eraseSent;
}

}  // namespace kq
