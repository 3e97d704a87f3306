#pragma once
// How each closing line of a download (in key-named texts) says the download ended, written
// down here on its own: a download's progress record must give the same outcome.

#include <string>
#include <string_view>
#include <vector>

#include "engine/DownloadProgress.h"

namespace kqtest {

struct ClosingLineOutcome {
    std::string_view key;  // the text of the closing line that tells the ending apart
    kq::DownloadOutcome outcome;
};

// Looked up in this order: the first key found in the line decides.
inline constexpr ClosingLineOutcome kClosingLineOutcomes[] = {
    {"SendFinish", kq::DownloadOutcome::Finished},
    {"DownLoadStop", kq::DownloadOutcome::Stopped},
    {"PortLost", kq::DownloadOutcome::PortFailed},
    {"PortSettingsRefused", kq::DownloadOutcome::PortFailed},
    {"TimeoutStop", kq::DownloadOutcome::PlcSilent},
    {"OverTimesStop", kq::DownloadOutcome::PlcSilent},
    {"SysFileReadShort", kq::DownloadOutcome::FileFailed},
    {"RespondError", kq::DownloadOutcome::PlcRefused},
    {"IDWrong", kq::DownloadOutcome::PlcRefused},
    {"ReadPLCInforFail", kq::DownloadOutcome::PlcRefused},
    {"NotMatch", kq::DownloadOutcome::PlcRefused},
    {"ReadPLCIDFail", kq::DownloadOutcome::PlcRefused},
    {"ClearFlashFail", kq::DownloadOutcome::PlcRefused},
    {"Error", kq::DownloadOutcome::PlcRefused},  // WriteAddress ... Error
    {"ClearSysAreaFail", kq::DownloadOutcome::PlcRefused},
    {"CannotFreshFlsh", kq::DownloadOutcome::PlcRefused},
    {"AreaWrongStop", kq::DownloadOutcome::PlcRefused},
    {"WrongStop", kq::DownloadOutcome::PlcRefused},
};

// None for a line that is no closing line.
inline kq::DownloadOutcome OutcomeOfClosingLine(const std::string& line) {
    for (const ClosingLineOutcome& row : kClosingLineOutcomes) {
        if (line.find(row.key) != std::string::npos) {
            return row.outcome;
        }
    }
    return kq::DownloadOutcome::None;
}

// The lines EndDownLoad adds after the closing line (key-named texts): the summary of a finished
// download, and the warning that a download ended after the erase left the PLC without a program.
inline const std::string kSummaryEntry = "DownloadSummary\r\n\r\n";
inline const std::string kErasedEntry = "PlcErasedWarning\r\n\r\n";
inline bool IsAddedEndLine(const std::string& entry) {
    return entry == kSummaryEntry || entry == kErasedEntry;
}
// Entries without an added line at their end.
inline std::vector<std::string> WithoutAddedEndLine(std::vector<std::string> entries) {
    if (!entries.empty() && IsAddedEndLine(entries.back())) {
        entries.pop_back();
    }
    return entries;
}

}  // namespace kqtest
