#pragma once
// The parameters of a command-line download, settled before any port is touched, as the window
// settles them: the system file is opened as the open-file command opens it; its own parameter
// block gives the parameters when it carries one (then only the port is the operator's choice),
// otherwise the settings file's values do, each replaced by the option that names it; and those
// go through the fifteen checks of the settings dialog's OK button, with their messages.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/DownloadParameters.h"
#include "image/FileParameters.h"

namespace kq {
class MessageTexts;
class Settings;
}  // namespace kq

namespace kq::cli {

// The options that stand for the settings dialog's series list and address fields; an address
// is hexadecimal text as the operator types it into a field.
struct ParameterOptions {
    std::optional<int> series;
    std::optional<std::string> plcAddress;
    std::optional<std::string> lowVer;
    std::optional<std::string> highVer;
    std::optional<std::string> fileStart;
    std::optional<std::string> fileEnd;

    bool AnyGiven() const;
};

struct Preparation {
    // Why the download is refused before anything is sent, in the operator's language; empty
    // when it may start.
    std::string refusal;
    bool fileReadable = false;
    BlockParameters block = BlockParameters::None;
    // The parameters as far as they are known: complete once refusal is empty. comPort and
    // portSelected are each download's own.
    DownloadParameters params;
    // The fifteen checks passed (always so with a parameter block, whose values the operator
    // cannot change; the download start checks them).
    bool checked = false;
    // What the window's log shows when the file is opened: the file's name between two star
    // lines, and a line for each settings value that does not have its form.
    std::vector<std::string> openLog;
};

// factory chooses the factory download (download mode 0) instead of the normal one (1).
Preparation PrepareDownload(const std::string& filePath, const ParameterOptions& options,
                            bool factory, const Settings& settings, const MessageTexts& texts);

}  // namespace kq::cli
