#pragma once
// The download settings dialog as its logic sees the outside: the events a view forwards from
// the operator, and what the logic tells the view to draw.

#include <array>
#include <memory>
#include <string>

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
    // Shows the dialog modally; returns once it has been hidden or closed.
    virtual void ShowModal() = 0;
    virtual void Hide() = 0;
};

}  // namespace kq
