#pragma once
// The INI procedures of the tool: the settings file KQDownSys.ini and the chosen language
// file, both in the program's folder. Every read succeeds: a missing file, section or key,
// or an empty value, reads as the text "1".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kq {

inline constexpr const char* kSettingsFileName = "KQDownSys.ini";
inline constexpr const char* kChineseLanguageFile = "KQDownSysCof(C).ini";
inline constexpr const char* kEnglishLanguageFile = "KQDownSysCof(E).ini";

class Settings {
  public:
    // The settings file and the language files in the program's folder, as in a portable
    // install.
    explicit Settings(std::filesystem::path programFolder);
    // The settings file and the folder of the language files given apart: a settings file named
    // on the command line, language files in an installed data folder.
    Settings(std::filesystem::path programFolder, std::filesystem::path settingsFile,
             std::filesystem::path languageFolder);

    const std::filesystem::path& programFolder() const { return programFolder_; }
    // The program folder and "KQDownSys.ini", unless the settings file was given apart.
    std::filesystem::path settingsFilePath() const;

    // The language file's name, without folder; chosen once at start-up.
    const std::string& languageFile() const { return languageFile_; }
    void setLanguageFile(std::string fileName) { languageFile_ = std::move(fileName); }
    std::filesystem::path languageFilePath() const;

    // [section] key of the settings file; "1" when missing or empty.
    std::string GetSetting(std::string_view section, std::string_view key) const;
    // [section] key of the settings file as written; nothing when it is missing or empty. For
    // the few keys where a value of "1" must be told apart from no value at all.
    std::optional<std::string> FindSetting(std::string_view section, std::string_view key) const;
    // Writes [section] key=value into the settings file, creating the file or the section when
    // needed. Returns false, writing nothing, for a blank section, key or value, for a value
    // holding CR or LF, and on any failure; the old file then stays as it was.
    bool PutSetting(std::string_view section, std::string_view key, std::string_view value);
    // [section] key of the language file; "1" when missing or empty.
    std::string GetLanguageText(std::string_view section, std::string_view key) const;

  private:
    std::filesystem::path programFolder_;
    std::filesystem::path settingsFile_;
    std::filesystem::path languageFolder_;
    std::string languageFile_ = kChineseLanguageFile;
};

// The language file the tool runs in: the Chinese one without a settings file or when its
// [Language] Language is exactly "chinese", the English one otherwise.
std::string LanguageFileFor(const Settings& settings);

// True when path names an existing regular file (a folder or a missing path is false).
bool RegularFileExists(const std::filesystem::path& path);

}  // namespace kq
