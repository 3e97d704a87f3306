/*
 * Turns an ended download's outcome into an exit code and folds several codes into one. Finished
 * returns 0 at once, so the erase offset never reaches it. Every other outcome adds 10 when the
 * erase command went out, so a PLC that fell silent after the erase gives 15.
 */
#include "cli/ExitCodes.h"

#include <algorithm>

namespace kq::cli {

int ExitCodeOf(const DownloadProgress& progress) {
    // The starting value makes any outcome outside the cases give 3.
    int code = kExitRefused;
    switch (progress.outcome) {
        case DownloadOutcome::Finished:
            return kExitFinished;
        case DownloadOutcome::StartRefused:
        case DownloadOutcome::FileFailed:
            code = kExitRefused;
            break;
        case DownloadOutcome::PortFailed:
            code = kExitPort;
            break;
        case DownloadOutcome::PlcSilent:
            code = kExitPlcSilent;
            break;
        case DownloadOutcome::PlcRefused:
            code = kExitPlcRefused;
            break;
        case DownloadOutcome::Stopped:
            code = kExitInterrupted;
            break;
        case DownloadOutcome::None:
            // Not ended: only an immediate exit asks, and for it the download was interrupted.
            code = kExitInterrupted;
            break;
    }
    return code + (progress.eraseSent ? kAfterErase : 0);
}

int WorstExitCode(const std::vector<int>& codes) {
    // An empty list gives 0, otherwise the highest: {0, 5, 14} gives 14.
    return codes.empty() ? kExitFinished : *std::max_element(codes.begin(), codes.end());
}

}  // namespace kq::cli
