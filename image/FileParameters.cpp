/*
 * Fills the download record from one of two sources. A system file's 45-byte block is read through
 * ReadParameterBlock, or the operator's values are read key by key from the settings file. The two
 * functions are separate; the caller picks one. addressUnset links them: the block path clears all
 * five flags, and the settings path sets or clears each flag by whether its key exists.
 */
#include "image/FileParameters.h"

#include <optional>
#include <string>

#include "config/NumberText.h"
#include "config/Settings.h"
#include "image/ParameterBlock.h"
#include "image/SystemFile.h"

namespace kq {

// None changes only paramsFromFile. UnknownSeries writes plcSeries 0 but keeps the five values.
// Taken copies all of them.
BlockParameters TakeParametersFromBlock(SystemFile& file, DownloadParameters& params) {
    // A file shorter than a parameter block has none.
    const std::optional<ParameterBlock> block = ReadParameterBlock(file);
    if (!block) {
        params.paramsFromFile = false;
        return BlockParameters::None;
    }
    params.plcSeries = block->plcSeries;
    if (params.plcSeries == 0) {
        params.paramsFromFile = false;
        return BlockParameters::UnknownSeries;
    }
    params.plcAddress = block->plcAddress;
    params.lowVerAddress = block->lowVerAddress;
    params.highVerAddress = block->highVerAddress;
    params.fileStartAddress = block->fileStartAddress;
    params.fileEndAddress = block->fileEndAddress;
    // All five addresses now have values, so none stays marked unset.
    params.addressUnset = {};
    params.paramsFromFile = true;
    return BlockParameters::Taken;
}

void TakeParametersFromSettings(const Settings& settings, DownloadParameters& params,
                                const InvalidSettingReport& reportInvalid) {
    // A missing key sets the unset flag and keeps the value. A value that parses is stored and
    // clears the flag. A value that fails to parse is reported and changes neither the field nor
    // the flag.
    const auto readAddress = [&](const char* section, const char* key, int index,
                                 std::int32_t& field) {
        const std::optional<std::string> text = settings.FindSetting(section, key);
        if (!text) {
            params.addressUnset[static_cast<std::size_t>(index)] = true;
        } else if (const auto value = ParseHexSetting(*text)) {
            field = *value;
            params.addressUnset[static_cast<std::size_t>(index)] = false;
        } else {
            reportInvalid(section, key);
        }
    };
    // Indices 0 to 4 follow addressUnset's order, and the reports come in this call order, with
    // PlcSerial second.
    readAddress("PLC", "PlcAddress", 0, params.plcAddress);
    const std::optional<std::string> seriesText = settings.FindSetting("PLC", "PlcSerial");
    // A missing series becomes 0; a series that fails to parse is reported and keeps its old
    // value.
    if (!seriesText) {
        params.plcSeries = 0;
    } else if (const auto series = ParseDecimalSetting(*seriesText, 3)) {
        params.plcSeries = static_cast<std::uint8_t>(*series);
    } else {
        reportInvalid("PLC", "PlcSerial");
    }
    readAddress("PLC", "LowVerAddress", 1, params.lowVerAddress);
    readAddress("PLC", "HighVerAddress", 2, params.highVerAddress);
    readAddress("FILE", "FileStartAddress", 3, params.fileStartAddress);
    readAddress("FILE", "FileEndAddress", 4, params.fileEndAddress);
}

}  // namespace kq
