#pragma once
// Where the download parameters of a chosen system file come from, as the open-file command
// fills them: the file's own parameter block when it carries one, otherwise the operator's
// values saved in the settings file. Every face that opens a system file fills the record
// through these.

#include <functional>

#include "image/DownloadParameters.h"

namespace kq {

class Settings;
class SystemFile;

enum class BlockParameters {
    None,           // no parameter block: paramsFromFile is cleared, nothing else changes
    Taken,          // the block's series and five values are in the record, paramsFromFile set
    UnknownSeries,  // the block names no series this tool knows: plcSeries 0, paramsFromFile
                    // cleared, the five values as they were
};

// Reads the parameter block at the end of an open system file into the record.
BlockParameters TakeParametersFromBlock(SystemFile& file, DownloadParameters& params);

// Called with the section and key of a settings value that does not have its form.
using InvalidSettingReport = std::function<void(const char* section, const char* key)>;

// The operator's own parameters, as the settings dialog saved them. A missing or empty key is no
// value: its address is marked unset (its field shows no text) and a missing series is 0, so the
// operator is asked for it instead of being given a 1 nobody stored. A value that is not a number
// of its form (hexadecimal of at most eight significant digits, a series from 0 to 3) is reported
// and leaves its field as it was, so a hand-edited file never puts a garbage value into the
// record.
void TakeParametersFromSettings(const Settings& settings, DownloadParameters& params,
                                const InvalidSettingReport& reportInvalid);

}  // namespace kq
