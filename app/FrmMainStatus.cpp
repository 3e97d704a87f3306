// The main window's status area, its title during a download and the start and stop keys.
#include <filesystem>

#include "app/FrmMain.h"

namespace kq {

void FrmMain::StartKey() {
    if (!download_.Running() && Menu(MenuId::DownLoad).enabled) {
        memDownLoad_Click();
    }
}

void FrmMain::StopKey() {
    if (download_.Running()) {
        memDownLoad_Click();
    }
}

void FrmMain::ProgressChanged(const DownloadProgress& progress) {
    view_.ShowProgress(progress);
    // A download that runs replaces the warning of the one before; a refused start does not,
    // since the PLC is still as that one left it.
    if (download_.Running()) {
        plcLeftErased_ = false;
    }
    if (PlcLeftErased(progress)) {
        plcLeftErased_ = true;
    }
    UpdateStatus();
    ShowTitle();
}

void FrmMain::RedrawStatus() {
    UpdateStatus();
}

void FrmMain::UpdateStatus() {
    const DownloadProgress& progress = records_.progress;
    StatusView status;
    status.texts = DescribeProgress(records_.texts, progress, platform_.clock.NowMicros());
    status.live = download_.Running();
    status.pausing = progress.pauseEndsAt.has_value();
    status.warning = plcLeftErased_;
    if (plcLeftErased_) {
        status.texts.warning = records_.texts.Main("PlcErasedWarning");
    }
    status_ = std::move(status);
    view_.ShowStatus(status_);
}

// At rest the title is the caption (the program's name, or the file's after an open); during a
// download it leads with what an operator glancing at the task bar wants: how far it is.
void FrmMain::ShowTitle() {
    std::string title = caption_;
    if (download_.Running()) {
        const std::string file =
            std::filesystem::path(records_.image.sysFileName).filename().string();
        title = std::to_string(status_.texts.permille / 10) + "% \xE2\x80\x93 " + file +
                " \xE2\x80\x93 " + programName_;
    }
    if (title != shownCaption_) {
        shownCaption_ = std::move(title);
        view_.ShowCaption(shownCaption_);
    }
}

}  // namespace kq
