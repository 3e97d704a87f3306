#pragma once
// Everything a download works with, handed to each piece of the engine by reference.

#include <cstdint>

#include "config/MessageTexts.h"
#include "config/Settings.h"
#include "engine/Clock.h"
#include "engine/DownloadHost.h"
#include "engine/DownloadProgress.h"
#include "engine/DownloadState.h"
#include "engine/Pause.h"
#include "engine/PortWatch.h"
#include "engine/SerialPort.h"
#include "engine/TickTimers.h"
#include "image/DownloadParameters.h"

namespace kq {

struct DownloadContext {
    DownloadParameters& params;
    DownloadState& state;
    const MessageTexts& texts;
    const Settings& settings;
    SerialPort& port;
    TickTimers& timers;
    Pause& pause;
    DownloadHost& host;
    // How the download is getting on, for the operator; announced through host.
    DownloadProgress& progress;
    // Monotonic time, for the progress record's times.
    const Clock& clock;
    // Wakes the engine when the port has bytes, for the fast link; without one every download
    // runs on the tick schedule.
    PortWatch* portWatch = nullptr;
    // The running download uses the fast link (set by the download start): every frame sent
    // starts the protocol tick's count anew, so each time limit runs from the send.
    bool fastLink = false;
    // Fast link: the time one byte takes on the line at the port's current settings, and when
    // the frames written so far will all have left the port. No answer to a frame can be
    // complete before that: bytes that complete a reply sooner answer something else (a late or
    // repeated answer to an earlier frame) and are judged as the tick would judge them.
    std::int64_t byteNanos = 0;
    std::int64_t framesOutAt = 0;
};

}  // namespace kq
