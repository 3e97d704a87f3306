#pragma once
// The outside world as the windows' logic sees it. The Qt application supplies real ones; the
// tests supply simulated ones.

#include "app/Dialogs.h"
#include "engine/Clock.h"
#include "engine/Pause.h"
#include "engine/PortWatch.h"
#include "engine/SerialPort.h"
#include "engine/TickTimers.h"

namespace kq {

struct Platform {
    TickTimers& timers;
    Pause& pause;
    MessageBox& messageBox;
    FileDialog& fileDialog;
    SerialPort& port;
    // Monotonic time for the download's progress record.
    const Clock& clock;
    // Wakes the download when the port has bytes, for the fast link; without one, downloads
    // keep to the tick schedule.
    PortWatch* portWatch = nullptr;
};

}  // namespace kq
