#pragma once
// The INI procedures of the tool: the settings file KQDownSys.ini and the chosen language
// file. Run from its own folder the tool keeps both there; installed, the settings file is the
// user's and the language files are in the installed data folder (platform/FileLocations says
// which). Every read succeeds: a missing file, section or key, or an empty value, reads as the
// text "1".

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/IniFile.h"

namespace kq {

inline constexpr const char* kSettingsFileName = "KQDownSys.ini";
inline constexpr const char* kChineseLanguageFile = "KQDownSysCof(C).ini";
inline constexpr const char* kEnglishLanguageFile = "KQDownSysCof(E).ini";

// Why a value was not written to the settings file.
enum class SettingsWriteProblem {
    BlankArgument,  // a blank section, key or value: nothing to write, and nothing to report
    NotStorable,    // a NUL or a line break, or a name a line of the file cannot carry
    Utf16File,      // the file is in UTF-16, which the reader cannot read: an 8-bit line
                    // written into it would corrupt it
    ReadOnly,       // the file is read-only for the user: left alone rather than replaced
    WriteFailed,    // the folder, the lock or the disk failed: the old file is as it was
};

// The outcome of PutSetting: true when the value is in the file (written now, or there already).
struct PutSettingResult {
    std::optional<SettingsWriteProblem> problem;

    explicit operator bool() const { return !problem; }
};

// What the settings file's text becomes when [section] key=value is written into it, or why it
// must not be written. current is nothing when the file does not exist yet: the new file then
// starts with [Language] Language naming runningLanguage, so that the next start keeps the
// language this one runs in. On a problem text is empty.
struct SettingsEdit {
    std::optional<SettingsWriteProblem> problem;
    std::string text;
};
SettingsEdit EditSettingsText(const std::optional<std::string>& current, std::string_view section,
                              std::string_view key, std::string_view value,
                              std::string_view runningLanguage);

// A value of INI text as the tool reads it: NUL characters removed; nothing for a blank key, a
// missing section or key, and an empty value.
std::optional<std::string> ReadIniValue(const IniIndex& index, std::string_view section,
                                        std::string_view key);

// The [Language] Language value that selects the given language file: "chinese" for the Chinese
// one, "english" for any other.
std::string_view LanguageValueOf(std::string_view languageFile);

// Where the tool's INI files are.
struct SettingsFiles {
    std::filesystem::path settingsFile;
    // The folders that may hold the language files, looked in in this order.
    std::vector<std::filesystem::path> languageFolders;
    // Where the file-open dialog starts until the settings file names a system file.
    std::filesystem::path startFolder;
    // The settings file's folder is made (mode 0700, with its missing parents) by the first
    // write: the user's configuration folder need not exist yet. Otherwise a missing folder
    // fails the write.
    bool createSettingsFolder = false;
};

// Everything in one folder, as the tool run from its build folder or an unpacked copy has it.
SettingsFiles SettingsFilesInFolder(const std::filesystem::path& programFolder);

// Used from one thread at a time: even its reads update the cache of the files last read. The
// application keeps one for the whole run.
class Settings {
  public:
    // The settings file and the language files in the program's folder.
    explicit Settings(const std::filesystem::path& programFolder);
    explicit Settings(SettingsFiles files);

    const SettingsFiles& files() const { return files_; }
    const std::filesystem::path& settingsFilePath() const { return files_.settingsFile; }
    const std::filesystem::path& startFolder() const { return files_.startFolder; }

    // The language file's name, without folder; chosen once at start-up.
    const std::string& languageFile() const { return languageFile_; }
    void setLanguageFile(std::string fileName) { languageFile_ = std::move(fileName); }
    // The language file in the first of the language folders that holds it; when none does,
    // where it would be in the first folder, so that a test for its existence fails.
    std::filesystem::path languageFilePath() const;

    // [section] key of the settings file; "1" when missing or empty.
    std::string GetSetting(std::string_view section, std::string_view key) const;
    // [section] key of the settings file as written; nothing when it is missing or empty. For
    // the few keys where a value of "1" must be told apart from no value at all.
    std::optional<std::string> FindSetting(std::string_view section, std::string_view key) const;
    // Writes [section] key=value into the settings file, creating the file or the section when
    // needed; another copy of the tool writing at the same time waits its turn, and a reader
    // sees the old or the new file whole. Writes nothing, giving the reason, for a blank
    // section, key or value, for a value holding a NUL or a line break, for a file that is
    // read-only or in UTF-16, and on any failure; the old file then stays as it was. A value the
    // file holds already is not written again.
    PutSettingResult PutSetting(std::string_view section, std::string_view key,
                                std::string_view value);
    // [section] key of the language file; "1" when missing or empty.
    std::string GetLanguageText(std::string_view section, std::string_view key) const;
    // [section] key of the language file as written; nothing when it is missing or empty.
    std::optional<std::string> FindLanguageText(std::string_view section,
                                                std::string_view key) const;

    // The first problem that kept a value out of the settings file in this run, the first time
    // it is asked for; nothing afterwards and nothing while every write succeeded. The window
    // says once per run that the settings are not saved.
    std::optional<SettingsWriteProblem> TakeWriteProblemToReport();

    // How many times a file was read and parsed for the reads above: each file is read again
    // only when it has changed on disk.
    std::size_t fileReadCount() const { return fileReads_; }

  private:
    // One INI file as last read, and the stamp of the version read.
    struct CachedFile {
        std::filesystem::path path;
        std::optional<FileStamp> stamp;
        IniIndex index;
    };

    std::optional<std::string> FindIniText(CachedFile& cache, const std::filesystem::path& path,
                                           std::string_view section, std::string_view key) const;
    PutSettingResult WriteSetting(std::string_view section, std::string_view key,
                                  std::string_view value);
    bool MakeSettingsFolder() const;

    SettingsFiles files_;
    std::string languageFile_ = kChineseLanguageFile;
    mutable CachedFile settingsCache_;
    mutable CachedFile languageCache_;
    mutable std::size_t fileReads_ = 0;
    std::optional<SettingsWriteProblem> firstWriteProblem_;
    bool writeProblemTaken_ = false;
};

// The language file the tool runs in: the Chinese one without a settings file or when its
// [Language] Language is exactly "chinese", the English one otherwise.
std::string LanguageFileFor(const Settings& settings);

// True when path names an existing regular file (a folder or a missing path is false).
bool RegularFileExists(const std::filesystem::path& path);

}  // namespace kq
