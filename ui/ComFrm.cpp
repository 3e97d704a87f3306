#include "ui/ComFrm.h"

#include "config/NumberText.h"
#include "engine/LinkOptions.h"
#include "engine/ProgressText.h"
#include "image/ParameterChecks.h"
#include "platform/DeviceMap.h"

namespace kq {

namespace {

// Draws nothing; the dialog's logic works the same before its view is attached.
class NoComFrmView final : public ComFrmView {
  public:
    void ShowCaptions(const ComFrmCaptions&) override {}
    void ShowPortDevices(const std::array<std::string, kPortButtonCount>&) override {}
    void ShowPortButtons(const std::array<bool, kPortButtonCount>&) override {}
    void ShowText(ComFrmField, const std::string&) override {}
    void ShowSeriesSelection(int) override {}
    void ShowEnabled(ComFrmControl, bool) override {}
    void ShowDeviceChoice(const PortDeviceChoice&) override {}
    void ShowLinkOptionCaptions(const LinkOptionCaptions&) override {}
    void ShowLinkOptions(bool, bool) override {}
    void ShowModal() override {}
    void Hide() override {}
};

constexpr std::array<ComFrmControl, 6> kParameterControls = {
    ComFrmControl::PlcAddressText, ComFrmControl::PlcSerialCombo, ComFrmControl::LowVerText,
    ComFrmControl::HighVerText,    ComFrmControl::FileStartText,  ComFrmControl::FileEndText,
};

constexpr int kSeriesEntryCount = static_cast<int>(kSeriesEntries.size());

// The [Link] key of each transfer option. An option is on when its value is exactly 1.
constexpr std::array<const char*, 2> kLinkOptionKeys = {kLinkFastKey, kLinkVerifyKey};

std::string PortName(int port) {
    return "COM" + std::to_string(port);
}

}  // namespace

ComFrm::ComFrm(DownloadParameters& params, MessageTexts& texts, Settings& settings,
               MessageBox& messageBox, DownloadHost& host, SerialDeviceEnumerator* devices)
    : params_(params),
      messages_(texts),
      settings_(settings),
      messageBox_(messageBox),
      host_(host),
      devices_(devices),
      view_(std::make_unique<NoComFrmView>()) {
    enabled_.fill(true);
}

void ComFrm::AttachView(std::unique_ptr<ComFrmView> view) {
    view_ = view ? std::move(view) : std::make_unique<NoComFrmView>();
    view_->ShowCaptions(captions_);
    view_->ShowPortDevices(portDevices_);
    view_->ShowPortButtons(portButtons_);
    for (int field = 0; field < kComFrmFieldCount; ++field) {
        view_->ShowText(static_cast<ComFrmField>(field), fieldTexts_[field]);
    }
    view_->ShowSeriesSelection(seriesIndex_);
    for (int control = 0; control < kComFrmControlCount; ++control) {
        view_->ShowEnabled(static_cast<ComFrmControl>(control), enabled_[control]);
    }
    view_->ShowLinkOptionCaptions(linkCaptions_);
    view_->ShowLinkOptions(linkOptions_[0], linkOptions_[1]);
    view_->ShowDeviceChoice(deviceChoice_);
}

void ComFrm::Form_Load() {
    ShowPortButtons();
    ShowPortDevices();
    ShowRecord();
    // The lock belongs to the record: a dialog created anew after the close control keeps the
    // parameters of the file locked as the open-file command left them.
    SetParameterControlsEnabled(!params_.paramsFromFile);
    ReadLinkOptions();
}

void ComFrm::ComFrmReadLanguageInitFile() {
    captions_ = ReadComFrmTexts(settings_, messages_);
    view_->ShowCaptions(captions_);
    linkCaptions_ = {messages_.Dialog("LinkOptions"), messages_.Dialog("FastTransfer"),
                     messages_.Dialog("VerifyAfterWriting"),
                     messages_.Dialog("VerifyAfterWritingTip")};
    view_->ShowLinkOptionCaptions(linkCaptions_);
    textsRead_ = true;
}

void ComFrm::ShowModal() {
    ShowPortDevices();  // the settings file may map a port to another device by now
    // The devices of this moment: an adapter plugged in since the last showing is offered, one
    // pulled out is gone from the list (and shown absent where a port still maps to it).
    listed_ = devices_ != nullptr ? devices_->List() : std::vector<SerialDevice>();
    ShowDeviceChoice();
    shownRecord_ = params_;
    visible_ = true;
    view_->ShowModal();
    // The modal showing ends only once the dialog is hidden or closed.
    visible_ = false;
}

void ComFrm::SetParameterControlsEnabled(bool enabled) {
    for (const ComFrmControl control : kParameterControls) {
        SetEnabled(control, enabled);
    }
}

// Addresses are shown as the operator types them: upper-case hexadecimal without prefix, a
// negative value from a file's parameter block as its eight-digit two's complement. An address
// the settings file did not hold shows no text.
void ComFrm::ShowRecord() {
    const auto address = [this](ComFrmField field, std::int32_t value) {
        SetText(field, params_.addressUnset[Index(field)] ? std::string() : HexText(value));
    };
    address(ComFrmField::PlcAddressText, params_.plcAddress);
    SetSeriesSelection(params_.plcSeries >= 1 && params_.plcSeries <= kSeriesEntryCount
                           ? params_.plcSeries - 1
                           : -1);
    address(ComFrmField::LowVerText, params_.lowVerAddress);
    address(ComFrmField::HighVerText, params_.highVerAddress);
    address(ComFrmField::FileStartText, params_.fileStartAddress);
    address(ComFrmField::FileEndText, params_.fileEndAddress);
}

void ComFrm::PlcSerialCombo_Click() {
    params_.plcSeries = static_cast<std::uint8_t>(seriesIndex_ + 1);
}

void ComFrm::TextChanged(ComFrmField field, const std::string& text) {
    fieldTexts_[Index(field)] = text;
}

// The port buttons form one group: the clicked one is set, the others are cleared.
void ComFrm::optCOM_Click(int index) {
    if (index < 0 || index >= kPortButtonCount) {
        return;
    }
    for (int i = 0; i < kPortButtonCount; ++i) {
        portButtons_[i] = i == index;
    }
    ShowDeviceChoice();
}

void ComFrm::PlcSerialComboSelect(int index) {
    if (index < -1 || index >= kSeriesEntryCount) {
        return;
    }
    seriesIndex_ = index;
    PlcSerialCombo_Click();
}

// The chosen port is to stand for the device of the entry; OK saves it.
void ComFrm::PortDeviceSelect(int index) {
    const int port = ChosenPort();
    if (port == 0 || index < 0 || index >= static_cast<int>(entryPaths_.size())) {
        return;
    }
    chosenDevices_[static_cast<std::size_t>(port - 1)] =
        entryPaths_[static_cast<std::size_t>(index)];
    ShowDeviceChoice();
}

void ComFrm::LinkOptionClick(LinkOption option, bool on) {
    linkOptions_[Index(option)] = on;
}

// Cancel: the record goes back to what it was when the dialog was shown (a series chosen meanwhile
// included). The dialog is only hidden, so its fields keep the operator's unsaved edits for the
// next showing; nothing of them reaches a download unless OK accepts them.
void ComFrm::Command1_Click() {
    RestoreShownRecord();
    chosenDevices_ = {};
    Hide();
}

// OK: the fifteen checks on the typed values, then a port must be chosen. Asked last, the port
// leaves every one of the fifteen answering any input as before. Only acceptance changes the
// record, the settings file and the menus; a refusal leaves the record as the dialog found it.
void ComFrm::Command2_Click() {
    if (params_.paramsFromFile) {
        AcceptPortForFileParameters();
        return;
    }
    const ParameterCheckResult result = CheckDownloadParameters(Inputs());
    if (!result.accepted() || !AnyPortChosen()) {
        RestoreShownRecord();
        messageBox_.Show(MessageKind::Warning,
                         messages_.Dialog(result.accepted() ? std::string_view("PleaseSelectPort")
                                                            : result.refusal));
        return;
    }
    StoreConvertedAddresses(result, params_);
    params_.plcSeries = static_cast<std::uint8_t>(seriesIndex_ + 1);
    params_.addressUnset = {};
    SaveAcceptedParameters();
    Hide();
    host_.SetMenuEnabled(MenuId::DownLoad, true);
}

// After a file with a parameter block only the port is the operator's to choose, so only a
// missing port refuses. The file's own values are checked all the same: a fault is told once,
// and the values stay as the file gives them, in the record and out of the settings file.
void ComFrm::AcceptPortForFileParameters() {
    if (!AnyPortChosen()) {
        RestoreShownRecord();
        messageBox_.Show(MessageKind::Warning, messages_.Dialog("PleaseSelectPort"));
        return;
    }
    const ParameterCheckResult result = CheckDownloadParameters(Inputs());
    if (!result.accepted()) {
        messageBox_.Show(MessageKind::Warning, messages_.Dialog("FileParametersKept") + "\n" +
                                                   messages_.Dialog(result.refusal));
    }
    RestoreShownRecord();
    SaveAcceptedParameters();
    Hide();
    host_.SetMenuEnabled(MenuId::DownLoad, true);
}

// Closed with the window's close control: nothing of the showing reaches the record.
void ComFrm::Form_Unload() {
    RestoreShownRecord();
    chosenDevices_ = {};
    visible_ = false;
    unloaded_ = true;
}

// What OK checks: the series as the list shows it and the five fields as typed.
ParameterInputs ComFrm::Inputs() const {
    ParameterInputs inputs;
    inputs.plcSeries = static_cast<std::uint8_t>(seriesIndex_ + 1);
    inputs.plcAddressText = Text(ComFrmField::PlcAddressText);
    inputs.lowVerText = Text(ComFrmField::LowVerText);
    inputs.highVerText = Text(ComFrmField::HighVerText);
    inputs.fileStartText = Text(ComFrmField::FileStartText);
    inputs.fileEndText = Text(ComFrmField::FileEndText);
    return inputs;
}

bool ComFrm::AnyPortChosen() const {
    for (const bool chosen : portButtons_) {
        if (chosen) {
            return true;
        }
    }
    return false;
}

// The series list writes the record at once; while the dialog is shown, that is undone here.
void ComFrm::RestoreShownRecord() {
    if (visible_) {
        params_ = shownRecord_;
    }
}

// The operator's own values are saved as typed (lower-case digits and leading zeros stay);
// values that came from a system file's parameter block are never written to the settings file.
void ComFrm::SaveAcceptedParameters() {
    for (int i = 0; i < kPortButtonCount; ++i) {
        params_.portSelected[i + 1] = portButtons_[i];
        if (portButtons_[i]) {
            params_.comPort = static_cast<std::uint8_t>(i + 1);
        }
    }
    settings_.PutSetting("COM", "Port", DecText(params_.comPort));
    if (!params_.paramsFromFile) {
        settings_.PutSetting("PLC", "PlcAddress", Text(ComFrmField::PlcAddressText));
        settings_.PutSetting("PLC", "PlcSerial", DecText(seriesIndex_ + 1));
        settings_.PutSetting("PLC", "LowVerAddress", Text(ComFrmField::LowVerText));
        settings_.PutSetting("PLC", "HighVerAddress", Text(ComFrmField::HighVerText));
        settings_.PutSetting("FILE", "FileStartAddress", Text(ComFrmField::FileStartText));
        settings_.PutSetting("FILE", "FileEndAddress", Text(ComFrmField::FileEndText));
    }
    settings_.PutSetting("Down", "DownMode", DecText(params_.downMode));
    SaveLinkOptions();
    SaveChosenDevices();
    if (const auto problem = settings_.TakeWriteProblemToReport()) {
        host_.AddLogLine(SettingsNotSavedLine(messages_, *problem));
    }
}

// Written only when the operator changed an option, so an OK that changed none writes what it
// always wrote.
void ComFrm::SaveLinkOptions() {
    const LinkOptions stored = kq::ReadLinkOptions(settings_);
    const std::array<bool, 2> storedOn = {stored.fast, stored.verify};
    for (std::size_t i = 0; i < kLinkOptionKeys.size(); ++i) {
        if (linkOptions_[i] != storedOn[i]) {
            settings_.PutSetting(kLinkSection, kLinkOptionKeys[i], linkOptions_[i] ? "1" : "0");
        }
    }
}

// As the download reads them: exactly 1 is on.
void ComFrm::ReadLinkOptions() {
    const LinkOptions stored = kq::ReadLinkOptions(settings_);
    linkOptions_ = {stored.fast, stored.verify};
    view_->ShowLinkOptions(linkOptions_[0], linkOptions_[1]);
}

// A port whose device the operator chose is mapped to it in [Devices], under the device's
// stable name where it has one; a choice of the device the port already stands for writes
// nothing.
void ComFrm::SaveChosenDevices() {
    for (int i = 0; i < kPortButtonCount; ++i) {
        const std::optional<std::string>& chosen = chosenDevices_[static_cast<std::size_t>(i)];
        if (chosen && *chosen != DevicePathForPort(settings_, i + 1)) {
            settings_.PutSetting("Devices", PortName(i + 1), *chosen);
        }
    }
    chosenDevices_ = {};
    ShowPortDevices();
    ShowDeviceChoice();
}

void ComFrm::SetText(ComFrmField field, std::string text) {
    fieldTexts_[Index(field)] = std::move(text);
    view_->ShowText(field, fieldTexts_[Index(field)]);
}

// Setting the selection runs the list's click procedure, as the operator's choice does.
void ComFrm::SetSeriesSelection(int index) {
    seriesIndex_ = index;
    view_->ShowSeriesSelection(seriesIndex_);
    PlcSerialCombo_Click();
}

void ComFrm::SetEnabled(ComFrmControl control, bool enabled) {
    enabled_[Index(control)] = enabled;
    view_->ShowEnabled(control, enabled);
}

void ComFrm::ShowPortButtons() {
    for (int i = 0; i < kPortButtonCount; ++i) {
        portButtons_[i] = params_.portSelected[i + 1];
    }
    view_->ShowPortButtons(portButtons_);
}

void ComFrm::ShowPortDevices() {
    for (int i = 0; i < kPortButtonCount; ++i) {
        portDevices_[i] = DevicePathForPort(settings_, i + 1);
    }
    view_->ShowPortDevices(portDevices_);
}

int ComFrm::ChosenPort() const {
    for (int i = 0; i < kPortButtonCount; ++i) {
        if (portButtons_[i]) {
            return i + 1;
        }
    }
    return 0;
}

// The chosen port's device: the one the operator chose in this showing, else the one the
// settings file maps it to. Listed devices are offered by what they say of themselves; a mapped
// device the list does not hold stays in sight (a pseudo-terminal, or an adapter pulled out,
// which is then marked absent rather than dropped from view).
void ComFrm::ShowDeviceChoice() {
    if (!textsRead_) {
        return;
    }
    PortDeviceChoice choice;
    entryPaths_.clear();
    const int port = ChosenPort();
    if (port == 0) {
        choice.caption = messages_.Dialog("DeviceNoPort");
    } else {
        choice.enabled = true;
        choice.caption =
            FillPlaceholders(messages_.Dialog("DeviceForPort"), {{"port", PortName(port)}});
        const std::string mapped = chosenDevices_[static_cast<std::size_t>(port - 1)].value_or(
            DevicePathForPort(settings_, port));
        const SerialDevice* match = FindSerialDevice(listed_, mapped);
        for (const SerialDevice& device : listed_) {
            if (&device == match) {
                choice.selected = static_cast<int>(choice.entries.size());
            }
            choice.entries.push_back(DeviceEntryText(device));
            entryPaths_.push_back(device.PreferredPath());
        }
        choice.present = match != nullptr || SerialDevicePresent(mapped);
        if (match == nullptr) {
            choice.selected = static_cast<int>(choice.entries.size());
            choice.entries.push_back(
                choice.present
                    ? mapped
                    : FillPlaceholders(messages_.Dialog("DeviceAbsentEntry"), {{"path", mapped}}));
            entryPaths_.push_back(mapped);
        }
        choice.state =
            FillPlaceholders(messages_.Dialog(choice.present ? "DevicePresent" : "DeviceAbsent"),
                             {{"path", mapped}});
    }
    deviceChoice_ = std::move(choice);
    view_->ShowDeviceChoice(deviceChoice_);
}

// "FTDI FT232R USB UART (A10KXYZQ) – /dev/ttyUSB0"; a device that names neither maker nor model
// is named by its kind.
std::string ComFrm::DeviceEntryText(const SerialDevice& device) const {
    std::string name = device.vendor;
    if (!device.model.empty()) {
        name += (name.empty() ? "" : " ") + device.model;
    }
    if (name.empty()) {
        switch (device.kind) {
            case SerialDeviceKind::Usb:
                name = messages_.Dialog("DeviceUsbAdapter");
                break;
            case SerialDeviceKind::Acm:
                name = messages_.Dialog("DeviceUsbModem");
                break;
            case SerialDeviceKind::Uart:
                name = messages_.Dialog("DeviceUart");
                break;
        }
    }
    if (!device.serial.empty()) {
        name += " (" + device.serial + ")";
    }
    return name + " \xE2\x80\x93 " + device.path;
}

void ComFrm::Hide() {
    visible_ = false;
    view_->Hide();
}

}  // namespace kq
