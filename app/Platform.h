#pragma once
// The outside world as the windows' logic sees it. The Qt application supplies real ones; the
// tests supply simulated ones.

#include <functional>

#include "app/Dialogs.h"
#include "engine/Clock.h"
#include "engine/Pause.h"
#include "engine/PortWatch.h"
#include "engine/SerialPort.h"
#include "engine/TickTimers.h"
#include "platform/FileLocations.h"
#include "platform/LocalTime.h"
#include "platform/SerialDevices.h"
#include "platform/SessionLog.h"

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
    // The serial devices the machine has now, offered by the settings dialog; none: the dialog
    // offers only the device each port is mapped to.
    SerialDeviceEnumerator* serialDevices = nullptr;
    // Where every log entry is also written, with its time of day; none: no file is kept (no
    // home folder to keep it in).
    SessionLog* sessionLog = nullptr;
    // Where this run keeps its files and why, for the About box; none: everything in the
    // program's folder, as a portable tool keeps it.
    const FileLocations* locations = nullptr;
    // The time of day that stamps the entries the window keeps for the whole session.
    std::function<LocalTime()> localTime = LocalTimeNow;
};

}  // namespace kq
