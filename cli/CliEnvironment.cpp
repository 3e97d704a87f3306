/*
 * Builds the command line's environment: the settings reader, the chosen language and the loaded
 * texts. MakeCliEnvironment first asks a throwaway probe Settings which language file applies. It
 * then makes the kept Settings with that file and reads the three text sections through it.
 * SettingsLike gives each download thread its own reader of the same files.
 */
#include "cli/CliEnvironment.h"

namespace kq::cli {

std::unique_ptr<Settings> SettingsLike(const Settings& settings) {
    auto copy = std::make_unique<Settings>(settings.files());
    copy->setLanguageFile(settings.languageFile());
    return copy;
}

std::string CliLanguageFile(const std::optional<std::string>& language, const Settings& settings) {
    if (language) {
        // Any value other than "zh" gives English; the option's own check lets only en and zh
        // through.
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
    // The language file's name depends on the settings file only; the settings then look for
    // it in the language folders in their order.
    const SettingsFiles files = SettingsFilesAt(locations);
    // The probe only answers which language file the settings file asks for, and is dropped once
    // that name is known.
    const Settings probe(files);
    const std::string languageFile = CliLanguageFile(language, probe);
    env.settings = std::make_unique<Settings>(files);
    env.settings->setLanguageFile(languageFile);
    env.languageFileFound = RegularFileExists(env.settings->languageFilePath());
    ReadFrmMainTexts(*env.settings, env.texts);
    ReadComFrmTexts(*env.settings, env.texts);
    ReadCliTexts(*env.settings, env.texts);
    return env;
}

}  // namespace kq::cli
