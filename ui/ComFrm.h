#pragma once
// The download settings dialog's logic: the port buttons, the series list and the five address
// fields, the enabled state of every control, and its OK and Cancel buttons. It keeps the state
// a view draws and a test reads, and tells its view of every change; it knows no toolkit.
//
// The dialog is created on its first use and afterwards only hidden; the window's close control
// unloads it, and its owner then drops it and creates a fresh one, filled from the record, at the
// next use. Only an accepted OK changes the record: Cancel, the close control and a refused OK
// leave it as it was when the dialog was shown, and Cancel shows the record again, so a hidden
// dialog always shows what the next download uses.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "config/MessageTexts.h"
#include "config/Settings.h"
#include "engine/DownloadHost.h"
#include "image/DownloadParameters.h"
#include "image/ParameterChecks.h"
#include "platform/SerialDevices.h"
#include "ui/ComFrmView.h"

namespace kq {

class ComFrm final : public ComFrmEvents {
  public:
    // devices: the serial devices the machine has, read at each showing; none offers only the
    // device each port is mapped to.
    ComFrm(DownloadParameters& params, MessageTexts& texts, Settings& settings,
           MessageBox& messageBox, DownloadHost& host, SerialDeviceEnumerator* devices = nullptr);
    ComFrm(const ComFrm&) = delete;
    ComFrm& operator=(const ComFrm&) = delete;

    // Gives the dialog its view and draws the whole present state on it.
    void AttachView(std::unique_ptr<ComFrmView> view);

    // Runs once when the dialog is created: the port buttons, the five fields and the series
    // selection from the record. The six parameter controls start locked when the record's
    // parameters came from the system file, every other control enabled.
    void Form_Load();
    // Loads the dialog's captions and keeps its fifteen messages, from the language file as it
    // is now.
    void ComFrmReadLanguageInitFile();
    // Shows the dialog modally and returns once it is hidden (OK, Cancel) or closed.
    void ShowModal();

    // For the open-file command: locks or unlocks the six parameter controls together, and
    // shows the record's five addresses and series (not the ports).
    void SetParameterControlsEnabled(bool enabled);
    void ShowRecord();

    // The series selection changed, by the operator or the program: the record follows it at
    // once, without waiting for OK.
    void PlcSerialCombo_Click();

    // ComFrmEvents: the operator's actions.
    void TextChanged(ComFrmField field, const std::string& text) override;
    void optCOM_Click(int index) override;
    void PlcSerialComboSelect(int index) override;
    void PortDeviceSelect(int index) override;
    void LinkOptionClick(LinkOption option, bool on) override;
    void Command1_Click() override;
    void Command2_Click() override;
    void Form_Unload() override;

    // The state the view draws.
    const std::string& Text(ComFrmField field) const { return fieldTexts_[Index(field)]; }
    int PlcSerialComboIndex() const { return seriesIndex_; }  // -1: none
    bool optCOM(int index) const { return portButtons_[static_cast<std::size_t>(index)]; }
    bool Enabled(ComFrmControl control) const { return enabled_[Index(control)]; }
    bool Visible() const { return visible_; }
    // Closed by the window's close control: the owner must drop this dialog.
    bool Unloaded() const { return unloaded_; }
    const ComFrmCaptions& Captions() const { return captions_; }
    // The device each port button stands for on this machine.
    const std::array<std::string, kPortButtonCount>& PortDevices() const { return portDevices_; }
    // The chosen port's device and the devices offered for it.
    const PortDeviceChoice& DeviceChoice() const { return deviceChoice_; }
    // The serial devices read when the dialog was last shown.
    const std::vector<SerialDevice>& ListedDevices() const { return listed_; }
    bool LinkOptionOn(LinkOption option) const { return linkOptions_[Index(option)]; }

  private:
    static std::size_t Index(ComFrmField field) { return static_cast<std::size_t>(field); }
    static std::size_t Index(ComFrmControl control) { return static_cast<std::size_t>(control); }
    static std::size_t Index(LinkOption option) { return static_cast<std::size_t>(option); }

    void SetText(ComFrmField field, std::string text);
    void SetSeriesSelection(int index);
    void SetEnabled(ComFrmControl control, bool enabled);
    void ShowPortDevices();
    void ShowPortButtons();
    int ChosenPort() const;
    void ShowDeviceChoice();
    std::string DeviceEntryText(const SerialDevice& device) const;
    void ReadLinkOptions();
    void SaveLinkOptions();
    void SaveChosenDevices();
    ParameterInputs Inputs() const;
    bool AnyPortChosen() const;
    void AcceptPortForFileParameters();
    void RestoreShownRecord();
    void SaveAcceptedParameters();
    void Hide();

    DownloadParameters& params_;
    MessageTexts& messages_;
    Settings& settings_;
    MessageBox& messageBox_;
    DownloadHost& host_;
    SerialDeviceEnumerator* devices_;
    std::unique_ptr<ComFrmView> view_;
    DownloadParameters shownRecord_;  // the record as it was when the dialog was last shown

    ComFrmCaptions captions_;
    std::array<std::string, kPortButtonCount> portDevices_;
    std::array<bool, kPortButtonCount> portButtons_{};
    std::array<std::string, kComFrmFieldCount> fieldTexts_;
    int seriesIndex_ = -1;
    std::array<bool, kComFrmControlCount> enabled_;
    bool visible_ = false;
    bool unloaded_ = false;

    // The device list and the operator's choices in it, saved only by OK. Composed in the
    // tool's language, so only once the dialog's texts have been read.
    bool textsRead_ = false;
    std::vector<SerialDevice> listed_;
    std::array<std::optional<std::string>, kPortButtonCount> chosenDevices_;
    PortDeviceChoice deviceChoice_;
    std::vector<std::string> entryPaths_;  // the path each entry of deviceChoice_ maps to
    LinkOptionCaptions linkCaptions_;
    std::array<bool, 2> linkOptions_{};
};

}  // namespace kq
