#include "config/Settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "config/PrivateFolders.h"

namespace kq {

namespace {

constexpr const char* kMissingText = "1";

bool IsBlankText(std::string_view s) {
    return s.find_first_not_of(" \t") == std::string_view::npos;
}

// A NUL would read back as something else (the reader drops it), and a line break would split
// the line, its second half read as a key of its own.
bool HoldsUnstorableByte(std::string_view s) {
    return s.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> ReadIniValue(const IniIndex& index, std::string_view section,
                                        std::string_view key) {
    if (IsBlankText(key)) {
        return std::nullopt;
    }
    std::optional<std::string> value = index.Find(section, key);
    if (!value) {
        return std::nullopt;
    }
    std::erase(*value, '\0');
    if (value->empty()) {
        return std::nullopt;
    }
    return value;
}

std::string_view LanguageValueOf(std::string_view languageFile) {
    return languageFile == kChineseLanguageFile ? "chinese" : "english";
}

SettingsEdit EditSettingsText(const std::optional<std::string>& current, std::string_view section,
                              std::string_view key, std::string_view value,
                              std::string_view runningLanguage) {
    const auto refuse = [](SettingsWriteProblem problem) { return SettingsEdit{problem, {}}; };
    if (IsBlankText(section) || IsBlankText(key) || IsBlankText(value)) {
        return refuse(SettingsWriteProblem::BlankArgument);
    }
    if (HoldsUnstorableByte(section) || HoldsUnstorableByte(key) || HoldsUnstorableByte(value)) {
        return refuse(SettingsWriteProblem::NotStorable);
    }
    if (current && LooksLikeUtf16(*current)) {
        return refuse(SettingsWriteProblem::Utf16File);
    }
    std::string text;
    if (current) {
        text = *current;
    } else {
        // The tool starts in Chinese without a settings file and in English with one that names
        // no language; the file it creates must keep the language it runs in.
        text = IniWriteValue("", "Language", "Language", runningLanguage);
    }
    std::string updated = IniWriteValue(text, section, key, value);
    // A section or key the file cannot carry ('=' in the key, a key taken for a comment) would
    // not read back as written; refuse it rather than leave a line that means something else.
    if (IniReadValue(updated, section, key) != value) {
        return refuse(SettingsWriteProblem::NotStorable);
    }
    return SettingsEdit{std::nullopt, std::move(updated)};
}

SettingsFiles SettingsFilesInFolder(const std::filesystem::path& programFolder) {
    return SettingsFiles{programFolder / kSettingsFileName, {programFolder}, programFolder, false};
}

Settings::Settings(const std::filesystem::path& programFolder)
    : Settings(SettingsFilesInFolder(programFolder)) {}

Settings::Settings(SettingsFiles files) : files_(std::move(files)) {}

// Looked up at each use, like the file itself: a language file put in place while the tool runs
// is found by the settings dialog's next opening.
std::filesystem::path Settings::languageFilePath() const {
    for (const std::filesystem::path& folder : files_.languageFolders) {
        std::filesystem::path path = folder / languageFile_;
        if (RegularFileExists(path)) {
            return path;
        }
    }
    const std::filesystem::path first =
        files_.languageFolders.empty() ? std::filesystem::path() : files_.languageFolders.front();
    return first / languageFile_;
}

// Every read of the tool's INI files ends here: nothing for a blank key, a missing file, section
// or key, an empty value, or any failure on the way. The file is read and parsed again only when
// its stamp differs from the one last read: each look costs one stat.
std::optional<std::string> Settings::FindIniText(CachedFile& cache,
                                                 const std::filesystem::path& path,
                                                 std::string_view section,
                                                 std::string_view key) const {
    if (IsBlankText(key)) {
        return std::nullopt;
    }
    try {
        const std::optional<FileStamp> stamp = StampOfFile(path);
        if (!stamp) {
            cache = CachedFile{};
            return std::nullopt;
        }
        if (cache.path != path || cache.stamp != stamp) {
            cache = CachedFile{};
            std::optional<StampedContents> contents = ReadStampedFile(path);
            if (!contents) {
                return std::nullopt;
            }
            ++fileReads_;
            cache.index = IniIndex(contents->bytes);
            cache.path = path;
            cache.stamp = contents->stamp;
        }
        return ReadIniValue(cache.index, section, key);
    } catch (...) {
        cache = CachedFile{};
        return std::nullopt;
    }
}

std::string Settings::GetSetting(std::string_view section, std::string_view key) const {
    return FindIniText(settingsCache_, settingsFilePath(), section, key).value_or(kMissingText);
}

std::optional<std::string> Settings::FindSetting(std::string_view section,
                                                 std::string_view key) const {
    return FindIniText(settingsCache_, settingsFilePath(), section, key);
}

std::string Settings::GetLanguageText(std::string_view section, std::string_view key) const {
    return FindIniText(languageCache_, languageFilePath(), section, key).value_or(kMissingText);
}

std::optional<std::string> Settings::FindLanguageText(std::string_view section,
                                                      std::string_view key) const {
    return FindIniText(languageCache_, languageFilePath(), section, key);
}

PutSettingResult Settings::PutSetting(std::string_view section, std::string_view key,
                                      std::string_view value) {
    PutSettingResult result = WriteSetting(section, key, value);
    if (result.problem && *result.problem != SettingsWriteProblem::BlankArgument &&
        !firstWriteProblem_) {
        firstWriteProblem_ = result.problem;
    }
    return result;
}

PutSettingResult Settings::WriteSetting(std::string_view section, std::string_view key,
                                        std::string_view value) {
    // Checked before the file is touched: a blank argument writes nothing, silently.
    SettingsEdit edit = EditSettingsText(std::string(), section, key, value, "");
    if (edit.problem) {
        return {edit.problem};
    }
    try {
        const std::filesystem::path path = settingsFilePath();
        if (files_.createSettingsFolder && !MakeSettingsFolder()) {
            settingsCache_ = CachedFile{};
            return {SettingsWriteProblem::WriteFailed};
        }
        std::string written;
        const FileUpdate update = UpdateFileContents(
            path, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
                edit =
                    EditSettingsText(current, section, key, value, LanguageValueOf(languageFile_));
                if (edit.problem) {
                    return std::nullopt;
                }
                written = edit.text;
                return std::move(edit.text);
            });
        switch (update.outcome) {
            case FileUpdateOutcome::Replaced:
            case FileUpdateOutcome::Unchanged:
                // This write's text is the file now; the next read need not parse it from disk
                // unless another program has changed it since.
                settingsCache_ = CachedFile{path, update.stamp, IniIndex(written)};
                return {};
            case FileUpdateOutcome::Refused:
                return {edit.problem};
            case FileUpdateOutcome::ReadOnly:
                return {SettingsWriteProblem::ReadOnly};
            case FileUpdateOutcome::Failed:
                break;
        }
    } catch (...) {
    }
    settingsCache_ = CachedFile{};
    return {SettingsWriteProblem::WriteFailed};
}

// The folders missing on the way to the settings file: the user's configuration folder need not
// exist before the first write.
bool Settings::MakeSettingsFolder() const {
    const std::filesystem::path folder = settingsFilePath().parent_path();
    return folder.empty() || MakePrivateFolders(folder) == 0;
}

std::optional<SettingsWriteProblem> Settings::TakeWriteProblemToReport() {
    if (writeProblemTaken_ || !firstWriteProblem_) {
        return std::nullopt;
    }
    writeProblemTaken_ = true;
    return firstWriteProblem_;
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
