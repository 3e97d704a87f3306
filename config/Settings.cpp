#include "config/Settings.h"

#include "config/IniFile.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace kq {

namespace {

constexpr const char* kMissingText = "1";

bool IsBlankText(std::string_view s) {
    return s.find_first_not_of(" \t") == std::string_view::npos;
}

// Every read of the tool's INI files ends here: nothing for a blank key, a missing file, section
// or key, an empty value, or any failure on the way.
std::optional<std::string> FindIniText(const std::filesystem::path& file, std::string_view section,
                                       std::string_view key) {
    if (IsBlankText(key)) {
        return std::nullopt;
    }
    try {
        const std::optional<std::string> text = ReadWholeFile(file);
        if (!text) {
            return std::nullopt;
        }
        std::optional<std::string> value = IniReadValue(*text, section, key);
        if (!value) {
            return std::nullopt;
        }
        std::erase(*value, '\0');
        if (value->empty()) {
            return std::nullopt;
        }
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

// Whatever goes wrong, the caller gets "1".
std::string ReadIniText(const std::filesystem::path& file, std::string_view section,
                        std::string_view key) {
    return FindIniText(file, section, key).value_or(kMissingText);
}

}  // namespace

Settings::Settings(std::filesystem::path programFolder)
    : programFolder_(std::move(programFolder)),
      settingsFile_(programFolder_ / kSettingsFileName),
      languageFolder_(programFolder_) {}

Settings::Settings(std::filesystem::path programFolder, std::filesystem::path settingsFile,
                   std::filesystem::path languageFolder)
    : programFolder_(std::move(programFolder)),
      settingsFile_(std::move(settingsFile)),
      languageFolder_(std::move(languageFolder)) {}

std::filesystem::path Settings::settingsFilePath() const {
    return settingsFile_;
}

std::filesystem::path Settings::languageFilePath() const {
    return languageFolder_ / languageFile_;
}

std::string Settings::GetSetting(std::string_view section, std::string_view key) const {
    return ReadIniText(settingsFilePath(), section, key);
}

std::optional<std::string> Settings::FindSetting(std::string_view section,
                                                 std::string_view key) const {
    return FindIniText(settingsFilePath(), section, key);
}

std::string Settings::GetLanguageText(std::string_view section, std::string_view key) const {
    return ReadIniText(languageFilePath(), section, key);
}

bool Settings::PutSetting(std::string_view section, std::string_view key, std::string_view value) {
    if (IsBlankText(section) || IsBlankText(key) || IsBlankText(value)) {
        return false;
    }
    // A line break would split the value over two lines of the file, the second one read as
    // a key of its own.
    if (value.find_first_of("\r\n") != std::string_view::npos) {
        return false;
    }
    try {
        const std::filesystem::path path = settingsFilePath();
        std::error_code ec;
        std::string text;
        if (std::filesystem::exists(path, ec)) {
            std::optional<std::string> old = ReadWholeFile(path);
            if (!old) {
                return false;
            }
            text = std::move(*old);
        } else if (ec) {
            return false;
        }
        const std::string updated = IniWriteValue(text, section, key, value);
        // A section or key the file cannot carry (a line break, '=' in the key) would not read
        // back as written; refuse it rather than leave a line that means something else.
        if (IniReadValue(updated, section, key) != value) {
            return false;
        }
        if (updated == text) {
            return true;
        }
        return ReplaceFileContents(path, updated);
    } catch (...) {
        return false;
    }
}

// Only the exact, lower-case "chinese" selects the Chinese texts; without a settings file the
// tool starts in Chinese.
std::string LanguageFileFor(const Settings& settings) {
    if (!RegularFileExists(settings.settingsFilePath())) {
        return kChineseLanguageFile;
    }
    const bool chinese = settings.GetSetting("Language", "Language") == "chinese";
    return chinese ? kChineseLanguageFile : kEnglishLanguageFile;
}

bool RegularFileExists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace kq
