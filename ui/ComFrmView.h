#pragma once
// The download settings dialog as its logic sees the outside: the events a view forwards from
// the operator, and what the logic tells the view to draw.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "config/MessageTexts.h"
#include "image/DownloadParameters.h"

namespace kq {

inline constexpr int kPortButtonCount = 8;  // optCOM0..optCOM7 stand for COM1..COM8

// The five address text fields, in the order the dialog fills them.
enum class ComFrmField { PlcAddressText, LowVerText, HighVerText, FileStartText, FileEndText };
inline constexpr int kComFrmFieldCount = 5;

// Every control whose enabled state the dialog keeps.
enum class ComFrmControl {
    optCOM0,
    optCOM1,
    optCOM2,
    optCOM3,
    optCOM4,
    optCOM5,
    optCOM6,
    optCOM7,
    PlcSerialCombo,
    PlcAddressText,
    LowVerText,
    HighVerText,
    FileStartText,
    FileEndText,
    Command1,  // Cancel
    Command2,  // OK
};
inline constexpr int kComFrmControlCount = 16;

// The fixed entries of the series list; entry position + 1 is the series number.
inline constexpr std::array<const char*, 3> kSeriesEntries = kSeriesNames;

// The two transfer options kept in the settings file's [Link] section.
enum class LinkOption {
    FastTransfer,        // [Link] Fast
    VerifyAfterWriting,  // [Link] Verify
};

// The device the chosen port stands for, among the serial devices the machine has now.
struct PortDeviceChoice {
    // "Device for COM3:"; with no port chosen, the advice to choose one.
    std::string caption;
    // The devices offered: those the machine has now, and the one the port maps to when it is
    // not among them (kept in sight, marked when it is absent).
    std::vector<std::string> entries;
    // The entry the chosen port maps to, or is about to map to once OK saves it; -1: none.
    int selected = -1;
    // The path the port maps to, and whether that device is there: "/dev/ttyUSB0 is connected".
    std::string state;
    bool present = false;
    // A port is chosen; without one there is nothing to map.
    bool enabled = false;

    bool operator==(const PortDeviceChoice&) const = default;
};

// The captions of the transfer options.
struct LinkOptionCaptions {
    std::string group;               // the group box
    std::string fastTransfer;        // its check box
    std::string verifyAfterWriting;  // its check box
    std::string verifyTip;           // the tool tip of the verify check box

    bool operator==(const LinkOptionCaptions&) const = default;
};

// What the operator does in the dialog, forwarded by the view. A view forwards only the
// operator's own actions, never the changes the logic asked it to draw.
class ComFrmEvents {
  public:
    virtual ~ComFrmEvents() = default;
    // The operator changed the text of an address field.
    virtual void TextChanged(ComFrmField field, const std::string& text) = 0;
    // The operator clicked port button optCOM<index> (0 is COM1).
    virtual void optCOM_Click(int index) = 0;
    // The operator chose entry index of the series list.
    virtual void PlcSerialComboSelect(int index) = 0;
    // The operator chose entry index of the chosen port's device list.
    virtual void PortDeviceSelect(int index) = 0;
    // The operator switched a transfer option on or off.
    virtual void LinkOptionClick(LinkOption option, bool on) = 0;
    virtual void Command1_Click() = 0;  // Cancel
    virtual void Command2_Click() = 0;  // OK
    // The operator closed the dialog with the window's close control.
    virtual void Form_Unload() = 0;
};

class ComFrmView {
  public:
    virtual ~ComFrmView() = default;
    virtual void ShowCaptions(const ComFrmCaptions& captions) = 0;
    // The device each port button stands for, shown beside the button.
    virtual void ShowPortDevices(const std::array<std::string, kPortButtonCount>& devices) = 0;
    virtual void ShowPortButtons(const std::array<bool, kPortButtonCount>& selected) = 0;
    virtual void ShowText(ComFrmField field, const std::string& text) = 0;
    // -1: no entry selected.
    virtual void ShowSeriesSelection(int index) = 0;
    virtual void ShowEnabled(ComFrmControl control, bool enabled) = 0;
    virtual void ShowDeviceChoice(const PortDeviceChoice& choice) = 0;
    virtual void ShowLinkOptionCaptions(const LinkOptionCaptions& captions) = 0;
    virtual void ShowLinkOptions(bool fastTransfer, bool verifyAfterWriting) = 0;
    // Shows the dialog modally; returns once it has been hidden or closed.
    virtual void ShowModal() = 0;
    virtual void Hide() = 0;
};

}  // namespace kq
