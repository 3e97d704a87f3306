// The main window's whole session log: every entry kept with its time of day, written to the
// session log file, saved on request; the log folder and the about box.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "app/FrmMain.h"
#include "config/PrivateFolders.h"
#include "platform/AboutInfo.h"
#include "platform/LogEntryText.h"

namespace kq {

namespace {

namespace fs = std::filesystem;

// Writes a whole file anew; the reason, in the system's words, when that fails.
bool WriteWholeFile(const std::string& path, const std::string& text, std::string& reason) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        reason = std::strerror(written ? errno : writeError);
        return false;
    }
    return true;
}

}  // namespace

// The entry goes to the session log file as well. A file that cannot be written costs one line
// in the log, once: the log is off after its first failure, so that line is not written to it
// and cannot fail in turn.
void FrmMain::KeepInSession(const std::string& entry) {
    session_.push_back({platform_.localTime(), entry});
    SessionLog* file = platform_.sessionLog;
    if (file != nullptr && file->Append(entry) == SessionLogWrite::Failed) {
        AddLogLine(FillPlaceholders(records_.texts.Main("SessionLogFailed"),
                                    {{"reason", file->FailureReason()}}) +
                   kCrLf);
    }
}

std::string FrmMain::SessionText() const {
    std::string text;
    for (const SessionEntry& entry : session_) {
        text += LogEntryText(entry.at, entry.text);
    }
    return text;
}

fs::path FrmMain::SessionLogFolder() const {
    return platform_.sessionLog != nullptr ? platform_.sessionLog->Folder() : fs::path();
}

// Beside the last system file, where the operator works, named after the day.
std::string FrmMain::SaveLogLocation() const {
    std::error_code error;
    fs::path folder = fileDialogInitDir_;
    if (!fs::is_directory(folder, error)) {
        folder = folder.parent_path();
    }
    return (folder / ("KQDownSys-" + SessionLogFileName(platform_.localTime()))).string();
}

void FrmMain::SaveLogAs_Click() {
    if (CommandsWait()) {
        return;
    }
    const MessageTexts& texts = records_.texts;
    const std::string path = platform_.fileDialog.ShowSave(
        texts.Main("SaveLogTitle"), {texts.Main("SaveLogFilter"), texts.Main("FileDialogAllFiles")},
        SaveLogLocation());
    if (path.empty()) {
        return;
    }
    std::string reason;
    if (!WriteWholeFile(path, SessionText(), reason)) {
        platform_.messageBox.Show(
            MessageKind::Critical,
            FillPlaceholders(texts.Main("SaveLogFailed"), {{"path", path}, {"reason", reason}}));
    }
}

void FrmMain::OpenLogFolder_Click() {
    if (CommandsWait()) {
        return;
    }
    const MessageTexts& texts = records_.texts;
    const fs::path folder = SessionLogFolder();
    if (folder.empty()) {
        platform_.messageBox.Show(
            MessageKind::Warning,
            texts.Main("AboutSessionLogs") + " " + texts.Main("AboutNoSessionLogs"));
        return;
    }
    // Before the first entry has been written it may not exist yet.
    if (const int error = MakePrivateFolders(folder); error != 0) {
        platform_.messageBox.Show(
            MessageKind::Critical,
            FillPlaceholders(texts.Main("LogFolderNotCreated"),
                             {{"path", folder.string()}, {"reason", std::strerror(error)}}));
        return;
    }
    if (!view_.OpenFolder(folder.string())) {
        platform_.messageBox.Show(
            MessageKind::Critical,
            FillPlaceholders(texts.Main("LogFolderNotOpened"), {{"path", folder.string()}}));
    }
}

void FrmMain::About_Click() {
    if (CommandsWait()) {
        return;
    }
    platform_.messageBox.Show(MessageKind::Information, AboutText());
}

// The same text as the program's --version gives, under the window's own name.
std::string FrmMain::AboutText() const {
    FileLocations locations;
    if (platform_.locations != nullptr) {
        locations = *platform_.locations;
    } else {
        locations.settingsFile = settings_.settingsFilePath();
        locations.languageFolders = settings_.files().languageFolders;
        locations.startFolder = settings_.startFolder();
    }
    locations.sessionLogFolder = SessionLogFolder();
    return kq::AboutText(programName_, GatherAboutInfo(locations, settings_),
                         AboutTextsFrom(settings_));
}

}  // namespace kq
