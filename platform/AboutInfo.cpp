/*
 * Gathers the version and this run's file locations into an AboutInfo, turns them into labelled
 * lines, and joins them into the `--version` text. The wording comes from the language file's
 * FRMMAIN texts, with built-in English for any key the file does not give. VersionText shows the
 * order the calls need: build Settings from the locations, choose its language file, then gather,
 * word and join. The text function refers to that Settings object and does not copy it.
 */
#include "platform/AboutInfo.h"

#include <array>
#include <utility>

namespace kq {

namespace {

// The English texts of the About lines, as the English language file has them; used where the
// language file gives none.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kEnglishAboutTexts = {{
    {"AboutSettingsFile", "Settings file:"},
    {"AboutNotCreatedYet", "(not created yet)"},
    {"AboutRuleProgramFolder", "Kept beside the program, whose folder may be written."},
    {"AboutRuleConfigFolder",
     "Kept in the user's configuration folder, as the program is installed."},
    {"AboutRuleOption", "Named by the --settings option."},
    {"AboutRuleNoHome", "Kept beside the program, as the user has no home folder."},
    {"AboutLanguageFile", "Language file:"},
    {"AboutNotFound", "(not found)"},
    {"AboutLookedIn", "Looked for in:"},
    {"AboutSessionLogs", "Session logs:"},
    {"AboutNoSessionLogs", "none, as the user has no home folder"},
}};

// A linear search of the eleven pairs. An unknown key gives an empty view, so a key that neither
// the language file nor this table knows is worded as an empty string.
std::string_view EnglishAboutText(std::string_view key) {
    for (const auto& [name, text] : kEnglishAboutTexts) {
        if (name == key) {
            return text;
        }
    }
    return {};
}

// Each rule has its own key. The return after the switch is reached only for a value outside the
// four enumerators, and it words that value as the program-folder rule.
const char* RuleKey(SettingsFileRule rule) {
    switch (rule) {
        case SettingsFileRule::SettingsOption:
            return "AboutRuleOption";
        case SettingsFileRule::ProgramFolder:
            return "AboutRuleProgramFolder";
        case SettingsFileRule::ConfigFolder:
            return "AboutRuleConfigFolder";
        case SettingsFileRule::ProgramFolderWithoutHome:
            return "AboutRuleNoHome";
    }
    return "AboutRuleProgramFolder";
}

// Joins the folders with a comma and a blank. No folders give an empty string, and Joined then
// adds no blank after the "Looked for in:" label.
std::string FolderList(const std::vector<std::filesystem::path>& folders) {
    std::string list;
    for (const std::filesystem::path& folder : folders) {
        if (!list.empty()) {
            list += ", ";
        }
        list += folder.string();
    }
    return list;
}

// A label and what follows it, with a blank between them; none beside the full-width colon and
// bracket of the Chinese texts, which carry their own space.
std::string Joined(std::string_view label, std::string_view value) {
    // A blank is added only when both sides are non-empty. For example, ("Settings file:",
    // "/a/b.ini") gives "Settings file: /a/b.ini", and ("x", "") gives just "x".
    constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";
    constexpr std::string_view kFullWidthOpenBracket = "\xEF\xBC\x88";
    std::string line(label);
    if (!line.empty() && !value.empty() && !line.ends_with(kFullWidthColon) &&
        !value.starts_with(kFullWidthOpenBracket)) {
        line += ' ';
    }
    line += value;
    return line;
}

}  // namespace

std::string_view ToolVersion() {
    return KQ_VERSION;
}

AboutInfo GatherAboutInfo(const FileLocations& locations, const Settings& settings) {
    AboutInfo info;
    info.version = std::string(ToolVersion());
    info.settingsFile = settings.settingsFilePath();
    info.settingsRule = locations.settingsRule;
    // Existence is tested now, when the info is gathered, not when the text is shown.
    info.settingsFileExists = RegularFileExists(info.settingsFile);
    info.languageFile = settings.languageFile();
    const std::filesystem::path languagePath = settings.languageFilePath();
    // Left unset unless a regular file is really there, so that AboutLines shows the bare name
    // followed by the not-found text.
    if (RegularFileExists(languagePath)) {
        info.languageFilePath = languagePath;
    }
    info.languageFolders = settings.files().languageFolders;
    info.sessionLogFolder = locations.sessionLogFolder;
    return info;
}

AboutTexts AboutTextsFrom(const Settings& settings) {
    // An empty text that the language file does give is used as it is; only an absent key falls
    // back to English.
    return [&settings](std::string_view key) {
        const std::optional<std::string> text = settings.FindLanguageText("FRMMAIN", key);
        return text ? *text : std::string(EnglishAboutText(key));
    };
}

// Always five lines, in this order: the settings file, its rule, the language file, the folders
// searched, the session logs.
std::vector<AboutLine> AboutLines(const AboutInfo& info, const AboutTexts& texts) {
    std::vector<AboutLine> lines;
    std::string settingsFile = info.settingsFile.string();
    if (!info.settingsFileExists) {
        settingsFile = Joined(settingsFile, texts("AboutNotCreatedYet"));
    }
    lines.push_back({texts("AboutSettingsFile"), settingsFile});
    lines.push_back({"", texts(RuleKey(info.settingsRule)), true});

    // The full path when the file was found; otherwise the configured name with the not-found
    // note.
    const std::string languageFile = info.languageFilePath
                                         ? info.languageFilePath->string()
                                         : Joined(info.languageFile, texts("AboutNotFound"));
    lines.push_back({texts("AboutLanguageFile"), languageFile});
    lines.push_back({"", Joined(texts("AboutLookedIn"), FolderList(info.languageFolders)), true});

    // The folder is empty when no XDG state folder or absolute home could be found.
    lines.push_back({texts("AboutSessionLogs"), info.sessionLogFolder.empty()
                                                    ? texts("AboutNoSessionLogs")
                                                    : info.sessionLogFolder.string()});
    return lines;
}

std::string AboutText(std::string_view programName, const AboutInfo& info,
                      const AboutTexts& texts) {
    // First line "<program> <version>", for example "kqdownsys 1.2".
    std::string text = Joined(programName, info.version) + "\n";
    for (const AboutLine& line : AboutLines(info, texts)) {
        // Detail lines drop their empty label and are indented by four spaces under the line they
        // explain.
        text += line.detail ? "    " + line.value : Joined(line.label, line.value);
        text += "\n";
    }
    return text;
}

std::string VersionText(std::string_view programName, const FileLocations& locations) {
    Settings settings(SettingsFilesAt(locations));
    // The language file is chosen before gathering, so both the reported file name and the texts
    // come from it.
    settings.setLanguageFile(LanguageFileFor(settings));
    return AboutText(programName, GatherAboutInfo(locations, settings), AboutTextsFrom(settings));
}

}  // namespace kq
