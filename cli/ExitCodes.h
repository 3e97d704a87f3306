#pragma once
// The exit codes of kqdownsys-cli, for the scripts of service staff and production lines. A
// download that ends other than finished after the erase command went out (the PLC is left
// without a system program) adds kAfterErase to its code: 13 to 17.

#include <vector>

#include "engine/DownloadProgress.h"

namespace kq::cli {

inline constexpr int kExitFinished = 0;
inline constexpr int kExitUsage = 2;        // the command line itself is wrong
inline constexpr int kExitRefused = 3;      // file, parameters or settings: nothing was sent
inline constexpr int kExitPort = 4;         // the port could not be opened, or failed later
inline constexpr int kExitPlcSilent = 5;    // the PLC did not answer
inline constexpr int kExitPlcRefused = 6;   // the PLC refused or replied wrongly
inline constexpr int kExitInterrupted = 7;  // Ctrl-C or SIGTERM stopped the download
inline constexpr int kAfterErase = 10;

// The exit code of one ended download. A system file that fails to deliver its bytes during the
// download counts with the file's refusals (3); that can only happen after the erase, so it
// shows as 13. A port lost during the download counts with the port (4, then 14).
int ExitCodeOf(const DownloadProgress& progress);

// The exit code of several downloads run together: the worst, that is the highest, of theirs.
int WorstExitCode(const std::vector<int>& codes);

}  // namespace kq::cli
