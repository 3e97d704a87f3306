// The real settings dialog, offscreen, under the real main window: typing, Cancel, the close
// control, OK, the controls left usable after a file with a parameter block, and the menu
// command that shows the dialog.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>

#include "app/Application.h"
#include "app/qt/DesktopApp.h"
#include "app/qt/MainWindow.h"
#include "sim/SimSerialLine.h"
#include "sim/VirtualTime.h"
#include "support/AppHarness.h"
#include "support/SystemFiles.h"

namespace {

using kq::ComFrmField;

// Converts a QString to std::string so captions compare against plain literals and print readably
// when an expectation fails.
std::string Text(const QString& s) {
    return s.toStdString();
}

// Sends a press and then a release with no modifiers, synchronously through sendEvent. The text
// argument carries the character typed, so a key code of 0 with text types that character.
void Key(QWidget* target, int key, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// Replaces a field's text the way the operator does: select all, then type over it.
void TypeInto(QLineEdit* edit, const QString& text) {
    // With the whole text selected, the first typed character replaces it. For "ff", the first 'f'
    // replaces the old text and the second is appended.
    edit->selectAll();
    // Empty text types no character that would replace the selection, so Backspace deletes it
    // instead and leaves the field empty.
    if (text.isEmpty()) {
        Key(edit, Qt::Key_Backspace);
    }
    for (const QChar c : text) {
        Key(edit, 0, QString(c));
    }
}

// Builds a real MainWindow over an Application whose platform is simulated time, a simulated
// serial line, a recording message box, a scripted file dialog and one fixed serial device. The
// constructor writes the Chinese language file before Form_Load, so loading finds it. The tests
// then compare captions with key-like texts such as OKButton.
class ComFrmDialogQt : public ::testing::Test {
  protected:
    ComFrmDialogQt() {
        folder.write(kq::kChineseLanguageFile, kqtest::KeyNamedLanguage());
        app.frmMain.Form_Load();
    }

    // The one device the fixed device list offers. Its vendor, model and serial number make up the
    // list entry. The settings store its byIdPath, not its path, when a port is mapped to it.
    static kq::SerialDevice Adapter() {
        kq::SerialDevice d;
        d.path = "/dev/ttyUSB0";
        d.byIdPath = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KXYZQ-if00-port0";
        d.kind = kq::SerialDeviceKind::Usb;
        d.vendor = "FTDI";
        d.model = "FT232R USB UART";
        d.serial = "A10KXYZQ";
        return d;
    }

    // The path is queued as the scripted file dialog's next answer before the open-file command
    // runs, because the command asks the dialog for its file.
    void Open(const std::string& name, const std::string& bytes) {
        files.answers.push_back(folder.write(name, bytes).string());
        app.frmMain.memFileOpen_Click();
    }

    // Looks the dialog up by object name among the window's children. The result is nullptr before
    // the open-file command creates the dialog and after the close control destroys it.
    QDialog* Dialog() { return window.findChild<QDialog*>("comFrm"); }
    template <typename W>
    W* Find(const char* name) {
        // Returns null rather than dereferencing a missing dialog, so callers can ASSERT_NE on the
        // result.
        QDialog* dialog = Dialog();
        return dialog == nullptr ? nullptr : dialog->findChild<W*>(name);
    }
    QLineEdit* Field(const char* name) { return Find<QLineEdit>(name); }

    // Runs the settings command; while the dialog is shown the operator does what act says.
    // Should act leave the dialog open, it is hidden here and the test fails, rather than hang.
    void UseSettingsDialog(std::function<void(QDialog*)> act) {
        // Captured by reference and read only after the settings command returns.
        bool leftOpen = false;
        // A zero-time timer fires only once an event loop runs. Here that is the loop the settings
        // command runs while the dialog is modal, so act sees the dialog already shown.
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* dialog = qobject_cast<QDialog*>(modal);
            // The modal window must be this window's comFrm and visible. Otherwise act is skipped
            // and the test fails.
            if (dialog != nullptr && dialog == Dialog() && dialog->isVisible()) {
                act(dialog);
            } else {
                ADD_FAILURE() << "the settings dialog is not the modal window";
            }
            // Checks the modal widget rather than the dialog, so any modal window act leaves open
            // is hidden. Hiding it ends the modal loop so memDownSet_Click can return.
            if (modal != nullptr && modal->isVisible()) {
                leftOpen = true;
                modal->hide();
            }
        });
        app.frmMain.memDownSet_Click();
        EXPECT_FALSE(leftOpen) << "the dialog was left open";
    }

    // Members are built in this order and destroyed in reverse. The platform and the application,
    // which refer to the members above them, are built last and destroyed first.
    kqtest::TempFolder folder;
    kq::MainWindow window;
    kqsim::VirtualTime time;
    kqsim::SimSerialLine line{time.clock};
    kqtest::RecordingMessageBox messages;
    kqtest::ScriptedFileDialog files;
    kq::FixedSerialDevices devices{{Adapter()}};
    kq::Platform platform{time.timers, time.pause, messages, files,
                          line,        time.clock, nullptr,  &devices};
    kq::Application app{folder.path(), platform, window};
};

// Opens a file without a parameter block and no settings file, so no port is checked and the
// series list has no current entry.
TEST_F(ComFrmDialogQt, ShowsItsCaptionsFixedPortNamesAndSeriesEntries) {
    Open("plain.sys", kqtest::ImageBytes(0x100));
    UseSettingsDialog([&](QDialog* dialog) {
        EXPECT_TRUE(dialog->isModal());
        EXPECT_EQ(Text(dialog->windowTitle()), "DownLoadSet");
        EXPECT_EQ(Text(Find<QGroupBox>("Frame2")->title()), "CommSet");
        EXPECT_EQ(Text(Find<QGroupBox>("Frame1")->title()), "PLCDownLoadAddress");
        EXPECT_EQ(Text(Find<QGroupBox>("Frame3")->title()), "DownLoadFileAddress");
        const std::pair<const char*, const char*> labels[] = {
            {"Label3", "PLCSeries"},     {"Label1", "PLCDownLoadAddressInfo"},
            {"Label4", "LowVerAddress"}, {"Label6", "HighVerAddress"},
            {"Label8", "StartAddress"},  {"Label9", "ENDAddress"},
            {"Label7", "Hex"},           {"Label2", "Hex"},
            {"Label5", "Hex"},           {"Label10", "Hex"},
            {"Label11", "Hex"},
        };
        for (const auto& [name, caption] : labels) {
            ASSERT_NE(Find<QLabel>(name), nullptr) << name;
            EXPECT_EQ(Text(Find<QLabel>(name)->text()), caption) << name;
        }
        EXPECT_EQ(Text(Find<QPushButton>("Command1")->text()), "CancelButton");
        EXPECT_EQ(Text(Find<QPushButton>("Command2")->text()), "OKButton");
        // The radio buttons' names count from 0 while their captions count from 1. Each tooltip
        // names the fixed device, so optCOM2 reads COM3 and /dev/ttyS2.
        for (int i = 0; i < 8; ++i) {
            auto* button = Find<QRadioButton>(("optCOM" + std::to_string(i)).c_str());
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(Text(button->text()), "COM" + std::to_string(i + 1));
            EXPECT_EQ(Text(button->toolTip()), "/dev/ttyS" + std::to_string(i));
            EXPECT_FALSE(button->isChecked());
        }
        auto* series = Find<QComboBox>("PlcSerialCombo");
        ASSERT_EQ(series->count(), 3);
        EXPECT_EQ(Text(series->itemText(0)), "KQ1");
        EXPECT_EQ(Text(series->itemText(1)), "KQ2/KQM");
        EXPECT_EQ(Text(series->itemText(2)), "KQ3/KQ5");
        EXPECT_EQ(series->currentIndex(), -1);
        Find<QPushButton>("Command1")->click();
    });
}

// The open-file command builds the dialog hidden. Cancel only hides it, so the same widgets keep
// the edits while the record goes back.
TEST_F(ComFrmDialogQt, CancelKeepsTheRecordAndTheNextOpeningShowsTheUnsavedEdits) {
    Open("plain.sys", kqtest::ImageBytes(0x100));
    QDialog* created = Dialog();
    ASSERT_NE(created, nullptr);
    EXPECT_FALSE(created->isVisible());  // created and filled by the open-file command, hidden
    EXPECT_EQ(Text(Field("PlcAddressText")->text()), "0");

    UseSettingsDialog([&](QDialog*) {
        TypeInto(Field("PlcAddressText"), "1f400");
        Find<QRadioButton>("optCOM4")->click();
        // Down on a list with no current entry selects index 0, which the record holds as series
        // 1. The series stored is the list index plus one.
        Key(Find<QComboBox>("PlcSerialCombo"), Qt::Key_Down);
        EXPECT_EQ(app.records.params.plcSeries, 1);  // the list writes the record at once
        Find<QPushButton>("Command1")->click();
    });
    EXPECT_EQ(Dialog(), created);
    EXPECT_FALSE(created->isVisible());
    EXPECT_EQ(app.records.params.plcAddress, 0);
    EXPECT_EQ(app.records.params.plcSeries, 0);  // and Cancel takes it back

    std::string shown;
    bool com5 = false;
    int series = -2;
    // The second opening shows 1f400, COM5 and the first series entry. The widgets were not
    // refilled from the record, which still holds 0.
    UseSettingsDialog([&](QDialog* dialog) {
        shown = Text(Field("PlcAddressText")->text());
        com5 = Find<QRadioButton>("optCOM4")->isChecked();
        series = Find<QComboBox>("PlcSerialCombo")->currentIndex();
        TypeInto(Field("PlcAddressText"), "2f400");
        Key(dialog, Qt::Key_Escape);  // the Cancel button's key
    });
    EXPECT_EQ(shown, "1f400");
    EXPECT_TRUE(com5);
    EXPECT_EQ(series, 0);
    EXPECT_EQ(Text(Field("PlcAddressText")->text()), "2f400");
    EXPECT_EQ(app.records.params.plcAddress, 0);
    EXPECT_EQ(app.records.params.plcSeries, 0);
    EXPECT_EQ(Dialog(), created);
    EXPECT_TRUE(messages.shown.empty());
}

// Closing the window destroys the dialog instead of hiding it. The next settings command builds a
// new one filled from the record, so the typed FFFF is gone and 0 is shown.
TEST_F(ComFrmDialogQt, TheCloseControlDestroysTheDialogAndTheNextOpeningStartsFromTheRecord) {
    Open("plain.sys", kqtest::ImageBytes(0x100));
    UseSettingsDialog([&](QDialog* dialog) {
        TypeInto(Field("FileEndText"), "FFFF");
        dialog->close();
    });
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_EQ(app.frmMain.comFrm(), nullptr);

    std::string shown;
    UseSettingsDialog([&](QDialog*) {
        shown = Text(Field("FileEndText")->text());
        Find<QPushButton>("Command1")->click();
    });
    EXPECT_EQ(shown, "0");
}

// An empty end address makes OK show EndAddressCannotNull and leave the dialog open, so act goes
// on and corrects it. The second OK saves the record and the settings file, then hides the dialog.
TEST_F(ComFrmDialogQt, OkWithTheOperatorsChoicesSavesThemAndHidesTheDialog) {
    Open("plain.sys", kqtest::ImageBytes(0x100));
    UseSettingsDialog([&](QDialog*) {
        Find<QRadioButton>("optCOM1")->click();
        auto* series = Find<QComboBox>("PlcSerialCombo");
        Key(series, Qt::Key_Down);                   // the first entry, chosen by the operator
        EXPECT_EQ(app.records.params.plcSeries, 1);  // at once, before OK
        TypeInto(Field("PlcAddressText"), "10000");
        TypeInto(Field("LowVerText"), "1");
        TypeInto(Field("HighVerText"), "2");
        TypeInto(Field("FileStartText"), "0");
        TypeInto(Field("FileEndText"), "");
        Find<QPushButton>("Command2")->click();  // refused: the dialog stays
        EXPECT_EQ(messages.shown, std::vector<std::string>{"EndAddressCannotNull"});
        TypeInto(Field("FileEndText"), "ff");
        Find<QPushButton>("Command2")->click();
    });
    // Dialog() is not null here: OK hides the dialog and does not destroy it.
    EXPECT_FALSE(Dialog()->isVisible());
    EXPECT_EQ(app.records.params.comPort, 2);
    EXPECT_EQ(app.records.params.fileEndAddress, 0xFF);
    kq::Settings saved(folder.path());
    EXPECT_EQ(saved.GetSetting("COM", "Port"), "2");
    // The settings keep the address as typed, ff, while the record holds the number 0xFF.
    EXPECT_EQ(saved.GetSetting("FILE", "FileEndAddress"), "ff");
    EXPECT_EQ(saved.GetSetting("PLC", "PlcSerial"), "1");
}

// A block file fixes the series and addresses, so only the ports, OK and Cancel stay enabled. The
// block's -1 shows as FFFFFFFF, its 32-bit hex. Its series text KQ3 selects list index 2.
TEST_F(ComFrmDialogQt, AfterAFileWithABlockOnlyThePortsOkAndCancelAreUsable) {
    Open("block.sys", kqtest::ImageBytes(0x200) +
                          kqtest::ParameterBlockBytes("     KQ3", {0x10000, -1, 0x121, 0, 0x1FF}));
    ASSERT_NE(Dialog(), nullptr);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(Find<QRadioButton>(("optCOM" + std::to_string(i)).c_str())->isEnabled());
    }
    EXPECT_TRUE(Find<QPushButton>("Command1")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("Command2")->isEnabled());
    EXPECT_FALSE(Find<QComboBox>("PlcSerialCombo")->isEnabled());
    for (const char* name :
         {"PlcAddressText", "LowVerText", "HighVerText", "FileStartText", "FileEndText"}) {
        EXPECT_FALSE(Field(name)->isEnabled()) << name;
    }
    EXPECT_EQ(Text(Field("PlcAddressText")->text()), "10000");
    EXPECT_EQ(Text(Field("LowVerText")->text()), "FFFFFFFF");
    EXPECT_EQ(Find<QComboBox>("PlcSerialCombo")->currentIndex(), 2);

    // Still locked in a dialog created anew after the close control.
    UseSettingsDialog([](QDialog* dialog) { dialog->close(); });
    // The lock follows the loaded file, not the widget, so a dialog built after the close control
    // is locked too.
    ASSERT_EQ(Dialog(), nullptr);
    UseSettingsDialog([&](QDialog*) {
        EXPECT_TRUE(Find<QRadioButton>("optCOM0")->isEnabled());
        EXPECT_FALSE(Find<QComboBox>("PlcSerialCombo")->isEnabled());
        for (const char* name :
             {"PlcAddressText", "LowVerText", "HighVerText", "FileStartText", "FileEndText"}) {
            EXPECT_FALSE(Field(name)->isEnabled()) << name;
        }
        Find<QPushButton>("Command1")->click();
    });

    // A file without a block frees them again.
    Open("plain.sys", kqtest::ImageBytes(0x100));
    // Opening a file without a block enables the fields again without the dialog being shown.
    EXPECT_TRUE(Find<QComboBox>("PlcSerialCombo")->isEnabled());
    EXPECT_TRUE(Field("FileEndText")->isEnabled());
}

// The device list stays disabled until a port is chosen. Choosing COM2 lists the adapter first and
// selects the last entry, which stands for COM2's current device.
TEST_F(ComFrmDialogQt, ChoosingAListedDeviceMapsTheChosenPortToItAndTheOptionsAreSaved) {
    Open("plain.sys", kqtest::ImageBytes(0x100));
    UseSettingsDialog([&](QDialog*) {
        auto* devicesShown = Find<QComboBox>("PortDeviceCombo");
        ASSERT_NE(devicesShown, nullptr);
        EXPECT_FALSE(devicesShown->isEnabled());  // no port chosen yet
        EXPECT_EQ(Text(Find<QLabel>("PortDeviceLabel")->text()), "DeviceNoPort");
        Find<QRadioButton>("optCOM1")->click();
        EXPECT_TRUE(devicesShown->isEnabled());
        EXPECT_EQ(Text(Find<QLabel>("PortDeviceLabel")->text()), "DeviceForPort");
        ASSERT_GE(devicesShown->count(), 2);  // the adapter, and what COM2 stands for now
        EXPECT_EQ(Text(devicesShown->itemText(0)),
                  "FTDI FT232R USB UART (A10KXYZQ) \xE2\x80\x93 /dev/ttyUSB0");
        EXPECT_EQ(devicesShown->currentIndex(), devicesShown->count() - 1);
        // The operator picks the adapter from the list.
        devicesShown->setCurrentIndex(0);
        // setCurrentIndex alone does not emit activated, which Qt emits only on user interaction.
        // The signal is therefore emitted by hand, as the operator's pick would.
        emit devicesShown->activated(0);
        EXPECT_EQ(Text(Find<QLabel>("PortDeviceState")->text()), "DevicePresent");
        Find<QCheckBox>("FastTransferCheck")->click();
        EXPECT_EQ(Text(Find<QCheckBox>("VerifyCheck")->text()), "VerifyAfterWriting");
        EXPECT_EQ(Text(Find<QCheckBox>("VerifyCheck")->toolTip()), "VerifyAfterWritingTip");

        // Both address groups line up as on one grid.
        QDialog* dialog = Dialog();
        for (const auto& [upper, lower] : {std::pair{"PlcAddressText", "FileStartText"},
                                           std::pair{"HighVerText", "FileEndText"}}) {
            // Positions are compared in dialog coordinates, because each field's own x is relative
            // to a different group box.
            EXPECT_EQ(Field(upper)->mapTo(dialog, QPoint(0, 0)).x(),
                      Field(lower)->mapTo(dialog, QPoint(0, 0)).x());
            EXPECT_EQ(Field(upper)->width(), Field(lower)->width());
        }

        Key(Find<QComboBox>("PlcSerialCombo"), Qt::Key_Down);
        TypeInto(Field("PlcAddressText"), "10000");
        TypeInto(Field("LowVerText"), "1");
        TypeInto(Field("HighVerText"), "2");
        TypeInto(Field("FileStartText"), "0");
        TypeInto(Field("FileEndText"), "ff");
        Find<QPushButton>("Command2")->click();
    });
    EXPECT_TRUE(messages.shown.empty());
    kq::Settings saved(folder.path());
    // Mapping COM2 to the adapter stores its by-id path, and the COM2 button's tooltip then names
    // that path instead of /dev/ttyS1.
    EXPECT_EQ(saved.GetSetting("Devices", "COM2"), Adapter().byIdPath);
    EXPECT_EQ(saved.GetSetting("Link", "Fast"), "1");
    EXPECT_EQ(Text(Find<QRadioButton>("optCOM1")->toolTip()), Adapter().byIdPath);
}

// Uses the real DesktopApp and its menu action rather than calling the handler. The command is
// enabled by hand because triggering a disabled QAction does nothing.
TEST(DesktopAppMenus, TheSettingsCommandShowsTheSettingsDialog) {
    kqtest::TempFolder folder;
    folder.write(kq::kChineseLanguageFile, kqtest::KeyNamedLanguage());
    kq::DesktopApp app(folder.path());
    app.Start();
    app.application().frmMain.SetMenuEnabled(kq::MenuId::DownSet, true);
    QString shown;
    // Records whichever modal window appears and hides it, so trigger returns even when that
    // window is not the settings dialog.
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            shown = modal->objectName();
            modal->hide();
        }
    });
    app.window().findChild<QAction*>("memDownSet")->trigger();
    EXPECT_EQ(Text(shown), "comFrm");
}

}  // namespace
