// The main window's settings command and the lifetime of the download settings dialog.
#include "app/FrmMain.h"

namespace kq {

void FrmMain::memDownSet_Click() {
    ComFrm& dialog = EnsureComFrm();
    // The captions are read anew at every showing, so an edited language file shows at once.
    dialog.ComFrmReadLanguageInitFile();
    dialog.ShowModal();
    // Closed with the window's close control: dropped here, once its view's modal loop has
    // ended, never from inside the view's own event.
    if (dialog.Unloaded()) {
        comFrm_.reset();
    }
}

const ComFrm& FrmMain::LoadedComFrm() {
    return EnsureComFrm();
}

// The dialog is created on its first use and filled from the record; a dialog closed with the
// window's close control is replaced by a fresh one.
ComFrm& FrmMain::EnsureComFrm() {
    if (comFrm_ && comFrm_->Unloaded()) {
        comFrm_.reset();
    }
    if (!comFrm_) {
        comFrm_ = std::make_unique<ComFrm>(records_.params, records_.texts, settings_,
                                           platform_.messageBox, *this, platform_.serialDevices);
        comFrm_->AttachView(view_.CreateComFrmView(*comFrm_));
        comFrm_->Form_Load();
    }
    return *comFrm_;
}

}  // namespace kq
