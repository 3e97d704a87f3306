#include "cli/CliEnvironment.h"

#include <system_error>

namespace kq::cli {

std::unique_ptr<Settings> SettingsLike(const Settings& settings) {
    auto copy = std::make_unique<Settings>(settings.programFolder(), settings.settingsFilePath(),
                                           settings.languageFilePath().parent_path());
    copy->setLanguageFile(settings.languageFile());
    return copy;
}

std::string CliLanguageFile(const std::optional<std::string>& language, const Settings& settings) {
    if (language) {
        return *language == "zh" ? kChineseLanguageFile : kEnglishLanguageFile;
    }
    if (RegularFileExists(settings.settingsFilePath())) {
        return LanguageFileFor(settings);
    }
    return kEnglishLanguageFile;
}

CliEnvironment MakeCliEnvironment(const std::filesystem::path& programFolder,
                                  const FileLocations& locations,
                                  const std::optional<std::string>& language) {
    CliEnvironment env;
    env.programFolder = programFolder;
    env.locations = locations;
    // The language file's name depends on the settings file only, so the folder is chosen once
    // the name is known: the first of the language folders that holds it.
    const Settings probe(programFolder, locations.settingsFile, programFolder);
    const std::string languageFile = CliLanguageFile(language, probe);
    std::filesystem::path languageFolder =
        locations.languageFolders.empty() ? programFolder : locations.languageFolders.front();
    for (const std::filesystem::path& folder : locations.languageFolders) {
        if (RegularFileExists(folder / languageFile)) {
            languageFolder = folder;
            break;
        }
    }
    env.settings =
        std::make_unique<Settings>(programFolder, locations.settingsFile, languageFolder);
    env.settings->setLanguageFile(languageFile);
    env.languageFileFound = RegularFileExists(env.settings->languageFilePath());
    ReadFrmMainTexts(*env.settings, env.texts);
    ReadComFrmTexts(*env.settings, env.texts);
    ReadCliTexts(*env.settings, env.texts);
    return env;
}

std::filesystem::path ExecutableFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::filesystem::current_path(error);
    }
    return self.parent_path();
}

}  // namespace kq::cli
