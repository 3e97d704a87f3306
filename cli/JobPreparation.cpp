#include "cli/JobPreparation.h"

#include <array>

#include "config/MessageTexts.h"
#include "config/NumberText.h"
#include "config/Settings.h"
#include "image/ParameterChecks.h"
#include "image/SystemFile.h"

namespace kq::cli {

namespace {

constexpr const char* kStarLine = "*************************************";
// The file-name line separates its caption from the path with two backspace characters.
constexpr const char* kFileNameSeparator = "\b\b";

// The settings file's keys of the five addresses, in the record's order (addressUnset).
struct AddressKey {
    const char* section;
    const char* key;
};
constexpr std::array<AddressKey, 5> kAddressKeys = {{{"PLC", "PlcAddress"},
                                                     {"PLC", "LowVerAddress"},
                                                     {"PLC", "HighVerAddress"},
                                                     {"FILE", "FileStartAddress"},
                                                     {"FILE", "FileEndAddress"}}};

}  // namespace

bool ParameterOptions::AnyGiven() const {
    return series || plcAddress || lowVer || highVer || fileStart || fileEnd;
}

Preparation PrepareDownload(const std::string& filePath, const ParameterOptions& options,
                            bool factory, const Settings& settings, const MessageTexts& texts) {
    Preparation prep;
    DownloadParameters& params = prep.params;
    params.downMode = factory ? 0 : 1;

    SystemFile file;
    if (!file.Open(filePath)) {
        prep.refusal = texts.Main("FileNotReadable");
        return prep;
    }
    prep.fileReadable = true;
    prep.openLog.push_back(std::string(kStarLine) + kCrLf);
    prep.openLog.push_back(texts.Main("FileName") + kFileNameSeparator + filePath + kCrLf);
    prep.openLog.push_back(std::string(kStarLine) + kCrLf);

    prep.block = TakeParametersFromBlock(file, params);
    file.Close();
    if (prep.block == BlockParameters::UnknownSeries) {
        prep.refusal = texts.Main("SysFileWrong");
        return prep;
    }
    if (prep.block == BlockParameters::Taken) {
        // As in the window, where the dialog locks every field but the port.
        if (options.AnyGiven()) {
            prep.refusal = texts.Cli("OnlyPortWithBlock");
            return prep;
        }
        prep.checked = true;
        return prep;
    }

    // No block: the settings file's values, shown as the dialog shows them, with the options
    // typed over them. A value missing from the settings file, or not of its form, gives an empty
    // field: a download never runs on a value nobody gave.
    std::array<bool, 5> invalid{};
    bool seriesInvalid = false;
    if (RegularFileExists(settings.settingsFilePath())) {
        TakeParametersFromSettings(settings, params, [&](const char* section, const char* key) {
            prep.openLog.push_back(texts.Main("SettingInvalid") + "[" + section + "] " + key +
                                   kCrLf);
            for (std::size_t i = 0; i < kAddressKeys.size(); ++i) {
                if (std::string_view(kAddressKeys[i].key) == key) {
                    invalid[i] = true;
                }
            }
            seriesInvalid = seriesInvalid || std::string_view(key) == "PlcSerial";
        });
    } else {
        params.addressUnset.fill(true);
    }
    const std::array<std::int32_t, 5> values = {params.plcAddress, params.lowVerAddress,
                                                params.highVerAddress, params.fileStartAddress,
                                                params.fileEndAddress};
    const std::array<const std::optional<std::string>*, 5> typed = {
        &options.plcAddress, &options.lowVer, &options.highVer, &options.fileStart,
        &options.fileEnd};
    std::array<std::string, 5> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (*typed[i]) {
            fields[i] = **typed[i];
        } else if (!params.addressUnset[i] && !invalid[i]) {
            fields[i] = HexText(values[i]);
        }
    }
    ParameterInputs inputs;
    inputs.plcSeries = options.series ? static_cast<std::uint8_t>(*options.series)
                                      : (seriesInvalid ? std::uint8_t{0} : params.plcSeries);
    inputs.plcAddressText = fields[0];
    inputs.lowVerText = fields[1];
    inputs.highVerText = fields[2];
    inputs.fileStartText = fields[3];
    inputs.fileEndText = fields[4];

    const ParameterCheckResult result = CheckDownloadParameters(inputs);
    params.plcSeries = inputs.plcSeries;
    StoreConvertedAddresses(result, params);
    if (!result.accepted()) {
        prep.refusal = texts.Dialog(result.refusal);
        return prep;
    }
    params.addressUnset = {};
    prep.checked = true;
    return prep;
}

}  // namespace kq::cli
