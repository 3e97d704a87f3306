/*
 * Reports what a system file holds without sending anything. ReadFacts runs the same preparation a
 * download uses, then opens the file for its size, its SHA-256, the ID-code check and the two
 * version bytes. RunInfoCommand prints these facts either as JSON built by InfoJson or as aligned
 * label and value rows through PrintRows. Facts that need settled parameters are filled and shown
 * only when the preparation accepted them. An unreadable file is reported on err with exit code 3.
 * Everything else returns 0, even when the parameters were refused.
 */
#include "cli/InfoCommand.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "cli/ExitCodes.h"
#include "cli/ProgressLine.h"
#include "config/MessageTexts.h"
#include "config/NumberText.h"
#include "config/Settings.h"
#include "engine/BootConfig.h"
#include "engine/IdCodeCheck.h"
#include "engine/ProgressText.h"
#include "image/SystemFile.h"
#include "platform/FileDigest.h"

namespace kq::cli {

namespace {

using Json = nlohmann::ordered_json;

enum class IdCodeResult { NotNeeded, Carried, Missing, BadSetting };

// Length and digest stay 0 and "" when the file cannot be opened, and idCode is set exactly when
// prep.checked is true.
struct FileFacts {
    std::int64_t length = 0;
    std::string sha256;
    Preparation prep;
    // Known once the parameters are settled.
    std::optional<IdCodeResult> idCode;
    std::string badSetting;  // "[Boot] IdCode" when the settings file's ID code is not valid
    std::optional<std::uint8_t> lowVersion;
    std::optional<std::uint8_t> highVersion;
};

// Gives no byte for a negative offset, a failed seek or a read that returns nothing, such as a
// version address at or past the file's end. The caller shows that instead of failing.
std::optional<std::uint8_t> ByteAt(SystemFile& file, std::int64_t offset) {
    std::uint8_t byte = 0;
    if (offset < 0 || !file.Seek(offset) || file.Read(&byte, 1) != 1) {
        return std::nullopt;
    }
    return byte;
}

FileFacts ReadFacts(const std::string& path, const ParameterOptions& options,
                    const Settings& settings, const MessageTexts& texts) {
    FileFacts facts;
    // Going through the same preparation as a download keeps the refusal text and parameters
    // identical to what a download would use.
    facts.prep = PrepareDownload(path, options, false, settings, texts);
    SystemFile file;
    // The file must be reported readable and also open here; otherwise only the preparation's
    // facts are returned.
    if (!facts.prep.fileReadable || !file.Open(path)) {
        return facts;
    }
    facts.length = file.Length();
    // A digest that cannot be computed becomes an empty string rather than an error.
    facts.sha256 = FileSha256Hex(path).value_or("");
    // Without accepted parameters, idCode stays unset. Both printers dereference it only when
    // prep.checked is true.
    if (!facts.prep.checked) {
        return facts;
    }
    const DownloadParameters& p = facts.prep.params;
    // Series 3 needs no ID code. For the other series a bad [Boot] setting is reported by its key
    // instead of checking the file.
    if (p.plcSeries == 3) {
        facts.idCode = IdCodeResult::NotNeeded;
    } else {
        const auto boot = ReadBootConfig(settings);
        if (const auto* bad = std::get_if<BadSetting>(&boot)) {
            facts.idCode = IdCodeResult::BadSetting;
            facts.badSetting = bad->key;
        } else {
            facts.idCode = CheckIDInSys(p, file, std::get<BootConfig>(boot).defaultIdCode)
                               ? IdCodeResult::Carried
                               : IdCodeResult::Missing;
        }
    }
    // The addresses are used as they stand, so one outside the file gives no version.
    facts.lowVersion = ByteAt(file, p.lowVerAddress);
    facts.highVersion = ByteAt(file, p.highVerAddress);
    return facts;
}

std::string SeriesName(std::uint8_t series) {
    // Series 1 to 3 select entries 0 to 2. Any other value gives an empty name.
    return series >= 1 && series <= 3 ? kSeriesNames[series - 1] : "";
}

std::string Hex(std::int64_t value) {
    return HexText(value) + "h";
}

const char* IdCodeName(IdCodeResult result) {
    switch (result) {
        case IdCodeResult::NotNeeded:
            return "not-needed";
        case IdCodeResult::Carried:
            return "carried";
        case IdCodeResult::Missing:
            return "missing";
        case IdCodeResult::BadSetting:
            // BadSetting falls through to the return after the switch, so every path returns a
            // name.
            break;
    }
    return "bad-setting";
}

Json InfoJson(const std::string& path, const FileFacts& f) {
    const DownloadParameters& p = f.prep.params;
    Json json;
    json["file"] = {{"path", path}, {"size", f.length}, {"sha256", f.sha256}};
    const char* block = f.prep.block == BlockParameters::Taken           ? "parameters"
                        : f.prep.block == BlockParameters::UnknownSeries ? "unknown-series"
                                                                         : "none";
    json["parameterBlock"] = block;
    json["parameters"] = {
        {"accepted", f.prep.checked},
        {"refusal", f.prep.refusal.empty() ? Json(nullptr) : Json(f.prep.refusal)}};
    // A refused file still has these four keys, as null, so readers find the same keys. seriesName
    // is left out.
    if (!f.prep.checked) {
        json["series"] = nullptr;
        json["range"] = nullptr;
        json["idCode"] = nullptr;
        json["versionBytes"] = nullptr;
        return json;
    }
    // The range is inclusive and computed in 64 bits. Start 1000h and end 1FFFh give 4096 bytes,
    // and a PLC start of 8000h then ends at 8FFFh.
    const std::int64_t bytes = std::int64_t{p.fileEndAddress} - p.fileStartAddress + 1;
    json["series"] = p.plcSeries;
    json["seriesName"] = SeriesName(p.plcSeries);
    json["range"] = {{"fileStart", p.fileStartAddress},
                     {"fileEnd", p.fileEndAddress},
                     {"bytes", bytes},
                     {"plcStart", p.plcAddress},
                     {"plcEnd", std::int64_t{p.plcAddress} + bytes - 1}};
    // prep.checked was tested above, so idCode is set here.
    json["idCode"] = IdCodeName(*f.idCode);
    const auto orNull = [](const std::optional<std::uint8_t>& v) {
        return v ? Json(*v) : Json(nullptr);
    };
    json["versionBytes"] = {{"lowAt", p.lowVerAddress},
                            {"low", orNull(f.lowVersion)},
                            {"highAt", p.highVerAddress},
                            {"high", orNull(f.highVersion)}};
    return json;
}

// Labels are padded by their display width rather than their byte count, to the widest label plus
// two spaces. With label widths 5 and 8, the shorter one is followed by five spaces.
void PrintRows(const std::vector<std::pair<std::string, std::string>>& rows, std::ostream& out) {
    int width = 0;
    for (const auto& row : rows) {
        width = std::max(width, DisplayWidth(row.first));
    }
    for (const auto& [label, value] : rows) {
        out << label << std::string(width - DisplayWidth(label) + 2, ' ') << value << '\n';
    }
}

}  // namespace

int RunInfoCommand(const std::string& filePath, const ParameterOptions& options,
                   const Settings& settings, const MessageTexts& texts, bool json,
                   std::ostream& out, std::ostream& err) {
    const FileFacts f = ReadFacts(filePath, options, settings, texts);
    // Only an unreadable file is an error. Refused parameters are printed as a fact with exit code
    // 0.
    if (!f.prep.fileReadable) {
        err << f.prep.refusal << '\n';
        return kExitRefused;
    }
    if (json) {
        // Indent of 2, non-ASCII text left unescaped, and invalid UTF-8 replaced instead of making
        // the dump throw.
        out << InfoJson(filePath, f).dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
        return kExitFinished;
    }
    const DownloadParameters& p = f.prep.params;
    const auto cli = [&texts](std::string_view key) -> const std::string& {
        return texts.Cli(key);
    };
    std::vector<std::pair<std::string, std::string>> rows;
    rows.emplace_back(cli("InfoFile"), filePath);
    rows.emplace_back(
        cli("InfoLength"),
        FillPlaceholders(cli("InfoBytes"), {{"bytes", DecText(f.length)}, {"hex", Hex(f.length)}}));
    // This label is fixed rather than taken from the message texts.
    rows.emplace_back("SHA-256:", f.sha256);
    // The row shows no-block text by default, the file-wrong text for an unknown series, and the
    // block's six values in hex when the block was taken.
    std::string block = cli("InfoNoBlock");
    if (f.prep.block == BlockParameters::UnknownSeries) {
        block = texts.Main("SysFileWrong");
    } else if (f.prep.block == BlockParameters::Taken) {
        block = FillPlaceholders(cli("InfoBlockValues"), {{"series", SeriesName(p.plcSeries)},
                                                          {"plc", Hex(p.plcAddress)},
                                                          {"low", Hex(p.lowVerAddress)},
                                                          {"high", Hex(p.highVerAddress)},
                                                          {"start", Hex(p.fileStartAddress)},
                                                          {"end", Hex(p.fileEndAddress)}});
    }
    rows.emplace_back(cli("InfoBlock"), block);
    // A refused file shows its refusal text here in place of the accepted text.
    rows.emplace_back(cli("InfoParameters"),
                      f.prep.checked ? cli("InfoParametersAccepted") : f.prep.refusal);
    if (f.prep.checked) {
        const std::int64_t bytes = std::int64_t{p.fileEndAddress} - p.fileStartAddress + 1;
        rows.emplace_back(cli("InfoSeries"), SeriesName(p.plcSeries));
        rows.emplace_back(
            cli("InfoRange"),
            FillPlaceholders(cli("InfoRangeValues"),
                             {{"start", Hex(p.fileStartAddress)},
                              {"end", Hex(p.fileEndAddress)},
                              {"bytes", DecText(bytes)},
                              {"plc", Hex(p.plcAddress)},
                              {"plcEnd", Hex(std::int64_t{p.plcAddress} + bytes - 1)}}));
        std::string idCode;
        switch (*f.idCode) {
            case IdCodeResult::NotNeeded:
                idCode = cli("InfoIdCodeNotNeeded");
                break;
            case IdCodeResult::Carried:
                idCode = cli("InfoIdCodeCarried");
                break;
            case IdCodeResult::Missing:
                idCode = cli("InfoIdCodeMissing");
                break;
            case IdCodeResult::BadSetting:
                // Shows the setting-refused text followed by the key of the bad setting.
                idCode = texts.Main("SettingRefused") + f.badSetting;
                break;
        }
        rows.emplace_back(cli("InfoIdCode"), idCode);
        // A missing byte shows the beyond-file text in place of its decimal value, next to the
        // address it was read from.
        const auto version = [&](const std::optional<std::uint8_t>& value, std::int32_t at) {
            return FillPlaceholders(
                cli("InfoVersionAt"),
                {{"version", value ? DecText(*value) : cli("InfoBeyondFile")}, {"at", Hex(at)}});
        };
        rows.emplace_back(cli("InfoLowVersion"), version(f.lowVersion, p.lowVerAddress));
        rows.emplace_back(cli("InfoHighVersion"), version(f.highVersion, p.highVerAddress));
    }
    PrintRows(rows, out);
    return kExitFinished;
}

}  // namespace kq::cli
