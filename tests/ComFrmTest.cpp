// The download settings dialog: its lifetime, its captions, Cancel, and what OK checks, stores
// and saves.
#include <gtest/gtest.h>

#include "support/AppHarness.h"
#include "support/SystemFiles.h"

namespace {

using kq::ComFrmControl;
using kq::ComFrmEvents;
using kq::ComFrmField;
using kq::MenuId;
using kqtest::ImageBytes;
using kqtest::ParameterBlockBytes;

// Typed into the five fields, in field order.
void Type(ComFrmEvents& dialog, const std::array<std::string, 5>& texts) {
    // ComFrmField is cast from the loop index, so the array must follow the enumerators 0 to 4:
    // PLC address, low version, high version, file start, file end. The expected texts elsewhere
    // in these tests use the same order.
    for (int i = 0; i < 5; ++i) {
        dialog.TextChanged(static_cast<ComFrmField>(i), texts[i]);
    }
}

// Each test gets a fresh harness with its own settings folder, view recorder and message recorder.
// Tests that need several independent starts in one body build extra AppHarness objects instead.
class SettingsDialog : public ::testing::Test, public kqtest::AppHarness {
  protected:
    // Starts and opens a system file without a parameter block, as the operator must before
    // the settings command is available.
    void StartWithPlainFile() {
        Start();
        OpenNewFile("plain.sys", ImageBytes(0x400));
        // Dropping the messages recorded during start and open lets a test expect exactly the
        // dialog's own messages, or none.
        messages.shown.clear();
    }
    // Dereferences without a check, so it may only be called once the dialog exists: inside a
    // UseSettingsDialog callback, or after one that did not unload it.
    const kq::ComFrm& dialog() { return *frm().comFrm(); }
    std::string Setting(const char* section, const char* key) {
        // A new Settings object on the same folder reads the folder's settings file, so the value
        // is the one the dialog saved, not state held by the running application.
        return kq::Settings(folder.path()).GetSetting(section, key);
    }
};

TEST_F(SettingsDialog, IsCreatedOnFirstUseFromTheRecordAndShownModally) {
    // Only the port comes from the settings file; the other fields are set on the record directly.
    WriteSettings("[COM]\r\nPort=3\r\n");
    Start();
    // The record is changed after Start but before any showing, so the dialog must take these
    // values when it is first created.
    params().plcSeries = 2;
    params().plcAddress = 0x1f400;
    params().lowVerAddress = 0;
    params().highVerAddress = 0xAB;
    params().fileStartAddress = 0x100;
    params().fileEndAddress = 0x10FF;
    // Nothing creates the dialog at start; it is made on first use.
    EXPECT_EQ(frm().comFrm(), nullptr);

    bool visibleWhileShown = false;
    UseSettingsDialog([&](ComFrmEvents& d) {
        // Read inside the callback, so it sees the dialog during the modal showing; once the
        // callback returns, the dialog must be hidden again.
        visibleWhileShown = dialog().Visible();
        d.Command1_Click();
    });
    ASSERT_NE(view.comFrm, nullptr);
    EXPECT_TRUE(visibleWhileShown);
    EXPECT_EQ(view.comFrm->modalShows, 1);
    EXPECT_FALSE(dialog().Visible());
    // The view's ports array is indexed from 0 for COM1 to COM8, so Port=3 checks index 2.
    EXPECT_EQ(view.comFrm->ports,
              (std::array<bool, 8>{false, false, true, false, false, false, false, false}));
    // Each value is shown as uppercase hex without leading zeros: 0x1f400 gives "1F400", 0 gives
    // "0" and 0xAB gives "AB".
    EXPECT_EQ(view.comFrm->texts, (std::array<std::string, 5>{"1F400", "0", "AB", "100", "10FF"}));
    // The combo index is the series minus one, so plcSeries 2 selects index 1.
    EXPECT_EQ(view.comFrm->series, 1);
    // With no parameter block from a file, every control starts enabled, the parameter fields
    // included.
    for (int c = 0; c < kq::kComFrmControlCount; ++c) {
        EXPECT_TRUE(view.comFrm->enabled[c]) << "control " << c;
    }
}

TEST_F(SettingsDialog, ReadsItsCaptionsAndMessagesAnewAtEveryUse) {
    StartWithPlainFile();
    // With the key-named language file each caption equals its own key, and the expectations below
    // rely on that.
    UseSettingsDialog([](ComFrmEvents& d) { d.Command1_Click(); });
    const kq::ComFrmCaptions& shown = view.comFrm->captions;
    EXPECT_EQ(shown.DownLoadSet, "DownLoadSet");
    EXPECT_EQ(shown.CommSet, "CommSet");
    EXPECT_EQ(shown.PLCSeries, "PLCSeries");
    EXPECT_EQ(shown.PLCDownLoadAddress, "PLCDownLoadAddress");
    EXPECT_EQ(shown.PLCDownLoadAddressInfo, "PLCDownLoadAddressInfo");
    EXPECT_EQ(shown.LowVerAddress, "LowVerAddress");
    EXPECT_EQ(shown.HighVerAddress, "HighVerAddress");
    EXPECT_EQ(shown.DownLoadFileAddress, "DownLoadFileAddress");
    EXPECT_EQ(shown.StartAddress, "StartAddress");
    EXPECT_EQ(shown.ENDAddress, "ENDAddress");
    // One Hex label per typed field, five in all.
    EXPECT_EQ(shown.Hex, (std::array<std::string, 5>{"Hex", "Hex", "Hex", "Hex", "Hex"}));
    EXPECT_EQ(shown.CancelButton, "CancelButton");
    EXPECT_EQ(shown.OKButton, "OKButton");

    // The language file edited while the program runs: the next showing has the new texts.
    std::string edited = kqtest::KeyNamedLanguage();
    // 23 is the length of "DownLoadSet=DownLoadSet" (11 + 1 + 11), so exactly that line's text is
    // replaced.
    edited.replace(edited.find("DownLoadSet=DownLoadSet"), 23, "DownLoadSet=Settings");
    // 33 is 16 + 1 + 16, the whole "PleaseSertSeries=PleaseSertSeries" line. A message is edited
    // as well as a caption, to show that both are read again.
    edited.replace(edited.find("PleaseSertSeries=PleaseSertSeries"), 33,
                   "PleaseSertSeries=Choose a series");
    // The edit goes to the path the running application reads its language from, with no restart
    // in between.
    folder.write(app->settings.languageFile(), edited);
    UseSettingsDialog([](ComFrmEvents& d) {
        d.Command2_Click();  // no series chosen yet
        d.Command1_Click();
    });
    EXPECT_EQ(view.comFrm->captions.DownLoadSet, "Settings");
    // The dialog object itself holds the reread captions, not just the view it last filled.
    EXPECT_EQ(dialog().Captions().DownLoadSet, "Settings");
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Choose a series"});
    // The main window's own texts are not reloaded.
    EXPECT_EQ(view.caption.rfind("KQSeriesPLCTOOL", 0), 0u);
}

TEST_F(SettingsDialog, ShowsEachPortsDeviceBesideItsButton) {
    // Only COM3 is mapped, so every other port keeps its default device, COM n at /dev/ttyS(n−1).
    WriteSettings("[Devices]\r\nCOM3=/dev/ttyUSB0\r\n");
    StartWithPlainFile();
    UseSettingsDialog([](ComFrmEvents& d) { d.Command1_Click(); });
    EXPECT_EQ(view.comFrm->devices,
              (std::array<std::string, 8>{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0", "/dev/ttyS3",
                                          "/dev/ttyS4", "/dev/ttyS5", "/dev/ttyS6", "/dev/ttyS7"}));
    // A mapping edited by hand shows at the next showing.
    kq::Settings(folder.path()).PutSetting("Devices", "COM8", "/dev/serial/by-id/usb-x");
    // The second showing reads the [Devices] section again, so the hand edit appears without a
    // restart.
    UseSettingsDialog([](ComFrmEvents& d) { d.Command1_Click(); });
    EXPECT_EQ(view.comFrm->devices[7], "/dev/serial/by-id/usb-x");
    EXPECT_EQ(dialog().PortDevices()[7], "/dev/serial/by-id/usb-x");
}

TEST_F(SettingsDialog, CancelLeavesTheRecordAsItWasAndTheNextShowingPresentsTheUnsavedEdits) {
    StartWithPlainFile();
    // The settings text before the showing, kept to prove that Cancel writes nothing.
    const std::string settings = SettingsText();
    // Kept to check later that the second showing reuses the same view object.
    const auto* firstView = view.comFrm;
    UseSettingsDialog([](ComFrmEvents& d) {
        // "abc00" is valid hex, so only Cancel keeps it out of the record.
        d.TextChanged(ComFrmField::PlcAddressText, "abc00");
        // Button index 6 is COM7. The record's portSelected is indexed by port number, so this is
        // its entry 7.
        d.optCOM_Click(6);
        d.PlcSerialComboSelect(2);
        d.Command1_Click();
    });
    EXPECT_FALSE(dialog().Visible());
    // Cancel hides the dialog, once, rather than unloading it.
    EXPECT_EQ(view.comFrm->hides, 1);
    EXPECT_EQ(params().plcAddress, 0);
    EXPECT_EQ(params().comPort, 0);
    EXPECT_FALSE(params().portSelected[7]);
    EXPECT_EQ(params().plcSeries, 0);  // the series chosen and cancelled does not stick
    EXPECT_EQ(SettingsText(), settings);
    EXPECT_TRUE(messages.shown.empty());

    // Hidden, not destroyed: the fields keep what the operator typed, the record does not.
    std::string shownAgain;
    bool com7 = false;
    int series = -2;
    UseSettingsDialog([&](ComFrmEvents& d) {
        // Read while the dialog is shown again: the field, the port button and the combo still
        // hold the cancelled edits.
        shownAgain = dialog().Text(ComFrmField::PlcAddressText);
        com7 = dialog().optCOM(6);
        series = dialog().PlcSerialComboIndex();
        d.Command1_Click();
    });
    EXPECT_EQ(shownAgain, "abc00");
    EXPECT_TRUE(com7);
    EXPECT_EQ(series, 2);
    EXPECT_EQ(params().plcAddress, 0);
    EXPECT_EQ(params().plcSeries, 0);
    EXPECT_EQ(view.comFrm, firstView);  // hidden, never re-created
    EXPECT_EQ(view.comFrmViewsCreated, 1);
}

TEST_F(SettingsDialog, TheCloseControlDropsItAndTheNextUseFillsAFreshOneFromTheRecord) {
    StartWithPlainFile();
    UseSettingsDialog([](ComFrmEvents& d) {
        // Edits made before closing; after Form_Unload none of them may survive into the next
        // dialog.
        d.TextChanged(ComFrmField::FileEndText, "FFFF");
        d.PlcSerialComboSelect(1);
        // The close control unloads the dialog: the frame drops its pointer and the view goes with
        // it.
        d.Form_Unload();
    });
    EXPECT_EQ(frm().comFrm(), nullptr);
    EXPECT_EQ(view.comFrm, nullptr);
    EXPECT_EQ(params().plcSeries, 0);

    std::string fileEnd;
    int series = -2;
    UseSettingsDialog([&](ComFrmEvents& d) {
        fileEnd = dialog().Text(ComFrmField::FileEndText);
        series = dialog().PlcSerialComboIndex();
        d.Command1_Click();
    });
    // Unlike after Cancel, a second view was created.
    EXPECT_EQ(view.comFrmViewsCreated, 2);
    // The record's fileEndAddress is still 0, so the fresh dialog shows "0" instead of the typed
    // FFFF.
    EXPECT_EQ(fileEnd, "0");
    // plcSeries 0 in the record maps to index −1, no selection, by the same series-minus-one rule.
    EXPECT_EQ(series, -1);
}

TEST_F(SettingsDialog, TheDownloadStartCanLoadItWithoutShowingIt) {
    Start();
    // Set before the load, so the loaded dialog must take it from the record: 0x2FF shows as
    // "2FF".
    params().fileEndAddress = 0x2FF;
    // LoadedComFrm creates the dialog when needed but does not show it, so no modal showing is
    // counted.
    const kq::ComFrm& loaded = frm().LoadedComFrm();
    EXPECT_EQ(loaded.Text(ComFrmField::FileEndText), "2FF");
    EXPECT_FALSE(loaded.Visible());
    EXPECT_EQ(view.comFrm->modalShows, 0);
    // A second call returns the same object and creates no further view.
    EXPECT_EQ(&frm().LoadedComFrm(), &loaded);
    EXPECT_EQ(view.comFrmViewsCreated, 1);
}

TEST_F(SettingsDialog, OkSavesTheOperatorsValuesAsTypedAndTheNextStartFindsThem) {
    WriteSettings("[Down]\r\nDownMode=A\r\n");
    StartWithPlainFile();
    bool visibleAfterOk = true;
    UseSettingsDialog([&](ComFrmEvents& d) {
        // Index 3 is COM4, and combo index 1 below is series 2.
        d.optCOM_Click(3);
        d.PlcSerialComboSelect(1);
        // Typed with leading zeros and in lowercase, to check that the record gets the parsed
        // values and the settings file gets the text as typed.
        Type(d, {"0001a00", "1f", "0020", "000", "ffff"});
        d.Command2_Click();
        visibleAfterOk = dialog().Visible();
    });
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(visibleAfterOk);
    // OK enables the download command.
    EXPECT_TRUE(MenuEnabled(MenuId::DownLoad));
    EXPECT_EQ(params().comPort, 4);
    // The record's ports are numbered 1 to 8, and exactly one flag is set: the chosen one.
    for (int port = 1; port <= 8; ++port) {
        EXPECT_EQ(params().portSelected[port], port == 4) << "COM" << port;
    }
    EXPECT_EQ(params().plcSeries, 2);
    // "0001a00" parses as hex 0x1A00; the leading zeros are dropped.
    EXPECT_EQ(params().plcAddress, 0x1A00);
    EXPECT_EQ(params().lowVerAddress, 0x1F);
    EXPECT_EQ(params().highVerAddress, 0x20);
    EXPECT_EQ(params().fileStartAddress, 0);
    EXPECT_EQ(params().fileEndAddress, 0xFFFF);

    // The settings file keeps the strings exactly as typed, "0001a00" and "000" included, while
    // the series is stored as its number.
    EXPECT_EQ(Setting("COM", "Port"), "4");
    EXPECT_EQ(Setting("PLC", "PlcAddress"), "0001a00");
    EXPECT_EQ(Setting("PLC", "PlcSerial"), "2");
    EXPECT_EQ(Setting("PLC", "LowVerAddress"), "1f");
    EXPECT_EQ(Setting("PLC", "HighVerAddress"), "0020");
    EXPECT_EQ(Setting("FILE", "FileStartAddress"), "000");
    EXPECT_EQ(Setting("FILE", "FileEndAddress"), "ffff");
    EXPECT_EQ(Setting("Down", "DownMode"), "1");  // A is no download mode: the normal one ran

    // The next start: the port from the file, the rest when a file without a block is opened.
    kqtest::RecordingMainView nextView;
    // A second Application on the same folder and platform, with a new view, acts as the next
    // program start.
    kq::Application next(folder.path(), platform, nextView);
    // Form_Load alone restores the port; the other values wait until a file without a block is
    // opened.
    next.frmMain.Form_Load();
    EXPECT_EQ(next.records.params.comPort, 4);
    EXPECT_TRUE(next.records.params.portSelected[4]);
    // The queued answer is the path the open command's file dialog returns.
    files.answers.push_back((folder.path() / "plain.sys").string());
    next.frmMain.memFileOpen_Click();
    const kq::ComFrm& shown = *next.frmMain.comFrm();
    // The shown texts come from the parsed record and are normalised: "0001a00" becomes "1A00",
    // "000" becomes "0" and "ffff" becomes "FFFF".
    EXPECT_EQ(shown.Text(ComFrmField::PlcAddressText), "1A00");
    EXPECT_EQ(shown.Text(ComFrmField::LowVerText), "1F");
    EXPECT_EQ(shown.Text(ComFrmField::HighVerText), "20");
    EXPECT_EQ(shown.Text(ComFrmField::FileStartText), "0");
    EXPECT_EQ(shown.Text(ComFrmField::FileEndText), "FFFF");
    EXPECT_EQ(shown.PlcSerialComboIndex(), 1);
    EXPECT_TRUE(shown.optCOM(3));
}

TEST_F(SettingsDialog, AfterAFileWithABlockOkWritesOnlyThePortAndTheMode) {
    // The settings file holds PLC and FILE values that differ from the file's block, so a write of
    // them would show in the file text.
    WriteSettings(
        "[PLC]\r\nPlcAddress=20000\r\nPlcSerial=1\r\nLowVerAddress=10\r\n"
        "HighVerAddress=11\r\n[FILE]\r\nFileStartAddress=0\r\nFileEndAddress=FF\r\n");
    Start();
    // A 0x200-byte image followed by a parameter block with PLC address 0x10000 and a file range
    // of 0 to 0x1FF.
    OpenNewFile(
        "block.sys",
        ImageBytes(0x200) + ParameterBlockBytes("     KQ3", {0x10000, 0x120, 0x121, 0, 0x1FF}));
    const std::string before = SettingsText();
    UseSettingsDialog([](ComFrmEvents& d) {
        // Index 0 is COM1.
        d.optCOM_Click(0);
        d.Command2_Click();
    });
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(params().comPort, 1);
    // Only the [COM] and [Down] sections are appended; the PLC and FILE sections stay byte for
    // byte.
    EXPECT_EQ(SettingsText(), before + "[COM]\r\nPort=1\r\n[Down]\r\nDownMode=1\r\n");
    // The record keeps the block's values, not the settings file's 20000 or its series 1.
    EXPECT_EQ(params().plcAddress, 0x10000);
    EXPECT_EQ(params().plcSeries, 3);
}

TEST_F(SettingsDialog, ADialogCreatedAnewKeepsTheParametersOfTheFileLocked) {
    Start();
    OpenNewFile(
        "block.sys",
        ImageBytes(0x200) + ParameterBlockBytes("     KQ3", {0x10000, 0x120, 0x121, 0, 0x1FF}));
    // Closing unloads the dialog, so the next use builds a new one from the record.
    UseSettingsDialog([](ComFrmEvents& d) { d.Form_Unload(); });
    ASSERT_EQ(frm().comFrm(), nullptr);

    std::array<bool, kq::kComFrmControlCount> enabled{};
    UseSettingsDialog([&](ComFrmEvents& d) {
        for (int c = 0; c < kq::kComFrmControlCount; ++c) {
            // Each control's state is read from the dialog itself while it is shown.
            enabled[c] = dialog().Enabled(static_cast<ComFrmControl>(c));
        }
        d.Command1_Click();
    });
    EXPECT_EQ(view.comFrmViewsCreated, 2);
    for (int c = 0; c < kq::kComFrmControlCount; ++c) {
        const auto control = static_cast<ComFrmControl>(c);
        // Relies on the enumerators from PlcSerialCombo to FileEndText being contiguous. Those are
        // the parameter controls the file locks; every control outside that range stays enabled.
        const bool parameter =
            control >= ComFrmControl::PlcSerialCombo && control <= ComFrmControl::FileEndText;
        EXPECT_EQ(enabled[c], !parameter) << "control " << c;
        // The new view is filled with the same locked states.
        EXPECT_EQ(view.comFrm->enabled[c], !parameter) << "control " << c;
    }
}

TEST_F(SettingsDialog, ValuesOfTheFileThatFailTheChecksStillLetThePortBeSaved) {
    struct Case {
        const char* name;
        std::array<std::int32_t, 5> block;
        const char* check;
    };
    // Each block fails a different check: a PLC address below zero; 0x10010, which lies 0x10 past
    // 0x10000, an address that passes; and a start equal to its end, 0x100 to 0x100.
    const Case cases[] = {
        {"negative PLC address", {-256, 0x120, 0x121, 0, 0x1FF}, "PLCDownLoadAddressErr"},
        {"PLC address off a page", {0x10010, 0x120, 0x121, 0, 0x1FF}, "DownLoadFormate"},
        {"empty range", {0x10000, 0x120, 0x121, 0x100, 0x100}, "EndMustBigStart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness per case keeps records and settings from leaking between cases.
        kqtest::AppHarness h;
        // This settings value must not replace the file's PLC address when OK goes through.
        h.WriteSettings("[PLC]\r\nPlcAddress=20000\r\n");
        h.Start();
        // The block holds the case's five values in record order: PLC address, low version, high
        // version, file start, file end. The comparison at the end uses the same order.
        h.OpenNewFile("block.sys", ImageBytes(0x200) + ParameterBlockBytes("     KQ2", c.block));
        // Disabled first, so the enabled state found later proves that OK enabled it.
        h.frm().SetMenuEnabled(MenuId::DownLoad, false);
        h.messages.shown.clear();
        const std::string before = h.SettingsText();

        // Without a port, OK is refused and nothing is said about the file yet.
        bool stillVisible = false;
        h.UseSettingsDialog([&](ComFrmEvents& d) {
            // No port in the settings and none clicked: the port refusal comes before any word
            // about the file's values.
            d.Command2_Click();
            stillVisible = h.frm().comFrm()->Visible();
            // Cancel after the refusal, so the next use starts from the hidden dialog.
            d.Command1_Click();
        });
        EXPECT_EQ(h.messages.shown, std::vector<std::string>{"PleaseSelectPort"});
        EXPECT_TRUE(stillVisible);
        EXPECT_EQ(h.SettingsText(), before);
        h.messages.shown.clear();

        bool visibleAfterOk = true;
        h.UseSettingsDialog([&](ComFrmEvents& d) {
            // Index 1 is COM2.
            d.optCOM_Click(1);
            d.Command2_Click();
            visibleAfterOk = h.frm().comFrm()->Visible();
        });
        // One message box: the FileParametersKept text, a newline, then the failing check's
        // message key.
        EXPECT_EQ(h.messages.shown,
                  std::vector<std::string>{std::string("FileParametersKept\n") + c.check});
        EXPECT_FALSE(visibleAfterOk);
        EXPECT_TRUE(h.MenuEnabled(MenuId::DownLoad));
        EXPECT_EQ(h.params().comPort, 2);
        EXPECT_EQ(h.SettingsText(), before + "[COM]\r\nPort=2\r\n[Down]\r\nDownMode=1\r\n");
        // The file's values stay in the record as the file gives them.
        const auto& p = h.params();
        EXPECT_EQ((std::array<std::int32_t, 5>{p.plcAddress, p.lowVerAddress, p.highVerAddress,
                                               p.fileStartAddress, p.fileEndAddress}),
                  c.block);
        // The series comes from the block, 2 here, since the settings file has no PlcSerial.
        EXPECT_EQ(p.plcSeries, 2);
        EXPECT_TRUE(p.paramsFromFile);
    }
}

TEST_F(SettingsDialog, ARefusalShowsItsMessageKeepsTheDialogOpenAndSavesNothing) {
    struct Case {
        std::array<std::string, 5> texts;
        int series;  // -1: none selected
        const char* message;
    };
    // The series check comes before the typed values. "10000" passes the address check where
    // "1234" fails. A range of 0 to FF (100h bytes) passes the length check where 100 to 17F (80h
    // bytes) fails. In the last case the end, 7FFFFF00h + 100h, is 80000000h, one past the largest
    // signed 32-bit value.
    const Case cases[] = {
        {{"", "", "", "", ""}, -1, "PleaseSertSeries"},
        {{"10000", "", "1", "0", "FF"}, 0, "LowVerCannotNull"},
        {{"1234", "1", "1", "0", "FF"}, 0, "DownLoadFormate"},
        {{"10000", "1", " ", "0", "FF"}, 2, "HighVerAddressErr"},
        {{"10000", "1", "2", "80", "80"}, 1, "EndMustBigStart"},
        {{"10000", "1", "2", "100", "17F"}, 1, "FileLenthMust"},
        {{"FF00", "1", "2", "0", "FF"}, 1, "FileLenthSmall"},
        {{"0", "1", "2", "0", "7FFFFFFF"}, 1, "DownLoadLengthTooLarge"},
        {{"7FFFFF00", "1", "2", "0", "FF"}, 1, "DownLoadEndTooLarge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case gets its own harness, so the values refused in one case cannot reach the next.
        kqtest::AppHarness h;
        h.Start();
        // A plain file, so no block locks the fields and every check applies to the typed texts.
        h.OpenNewFile("plain.sys", ImageBytes(0x100));
        h.frm().SetMenuEnabled(MenuId::DownLoad, false);
        auto& p = h.params();
        // 7 is a marker: any value converted before the refusal would overwrite it.
        p.plcAddress = p.lowVerAddress = p.highVerAddress = p.fileStartAddress = p.fileEndAddress =
            7;
        const std::string settings = h.SettingsText();
        bool stillVisible = false;
        h.UseSettingsDialog([&](ComFrmEvents& d) {
            // COM2 is chosen, so none of these refusals is the port's.
            d.optCOM_Click(1);
            // A negative series leaves the combo with no selection.
            if (c.series >= 0) {
                d.PlcSerialComboSelect(c.series);
            }
            Type(d, c.texts);
            d.Command2_Click();
            stillVisible = h.frm().comFrm()->Visible();
            d.Command1_Click();
        });
        EXPECT_EQ(h.messages.shown, std::vector<std::string>{c.message});
        EXPECT_TRUE(stillVisible);
        EXPECT_EQ(h.SettingsText(), settings);
        EXPECT_FALSE(h.MenuEnabled(MenuId::DownLoad));
        // No value converted before the refusal, and no series chosen, reaches the record.
        EXPECT_EQ(p.comPort, 0);
        EXPECT_FALSE(p.portSelected[2]);
        EXPECT_EQ(p.plcSeries, 0);
        EXPECT_EQ(p.plcAddress, 7);
        EXPECT_EQ(p.lowVerAddress, 7);
        EXPECT_EQ(p.highVerAddress, 7);
        EXPECT_EQ(p.fileStartAddress, 7);
        EXPECT_EQ(p.fileEndAddress, 7);
    }
}

TEST_F(SettingsDialog, OkWithNoPortChosenIsRefusedAfterTheOtherChecks) {
    struct Case {
        int series;  // -1: none selected
        std::array<std::string, 5> texts;
        const char* message;
    };
    // The port is asked last: a fault in any typed value is reported as it always was.
    const Case cases[] = {
        {0, {"10000", "1", "2", "0", "FF"}, "PleaseSelectPort"},
        {-1, {"10000", "1", "2", "0", "FF"}, "PleaseSertSeries"},
        {0, {"10000", "1", "2", "0", "FE"}, "FileLenthMust"},
    };
    // The first case is valid throughout, so only the port is missing. The other two carry an
    // earlier fault, and that fault's message wins.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        kqtest::AppHarness h;
        // Port=9 sets the record's comPort to 9 but has no button to check, so the dialog shows no
        // port chosen.
        h.WriteSettings(
            "[COM]\r\nPort=9\r\n");  // marks only the ninth entry, which no button shows
        h.Start();
        h.OpenNewFile("plain.sys", ImageBytes(0x100));
        h.frm().SetMenuEnabled(MenuId::DownLoad, false);
        h.messages.shown.clear();
        const std::string settings = h.SettingsText();
        bool stillVisible = false;
        h.UseSettingsDialog([&](ComFrmEvents& d) {
            if (c.series >= 0) {
                d.PlcSerialComboSelect(c.series);
            }
            Type(d, c.texts);
            d.Command2_Click();
            stillVisible = h.frm().comFrm()->Visible();
            d.Command1_Click();
        });
        // All eight buttons are unchecked.
        EXPECT_EQ(h.view.comFrm->ports, (std::array<bool, 8>{}));
        EXPECT_EQ(h.messages.shown, std::vector<std::string>{c.message});
        EXPECT_TRUE(stillVisible);
        EXPECT_EQ(h.SettingsText(), settings);
        EXPECT_FALSE(h.MenuEnabled(MenuId::DownLoad));
        // The record keeps the settings file's 9, because the refusal writes nothing.
        EXPECT_EQ(h.params().comPort, 9);
        // The typed 10000 never reaches the record, which keeps 0.
        EXPECT_EQ(h.params().plcAddress, 0);
    }
}

TEST_F(SettingsDialog, APortClickClearsTheOtherButtonsAndTheLastSetFlagWins) {
    // COM2 comes from the settings, then two clicks follow. Each click unchecks the other buttons,
    // so only the last one, COM5 at index 4, remains.
    WriteSettings("[COM]\r\nPort=2\r\n");
    StartWithPlainFile();
    UseSettingsDialog([](ComFrmEvents& d) {
        d.optCOM_Click(7);
        d.optCOM_Click(4);
        d.PlcSerialComboSelect(0);
        // Values that pass every check, so OK stores the port.
        Type(d, {"10000", "1", "2", "0", "FF"});
        d.Command2_Click();
    });
    EXPECT_EQ(params().comPort, 5);
    for (int port = 1; port <= 8; ++port) {
        EXPECT_EQ(params().portSelected[port], port == 5) << "COM" << port;
    }
}

}  // namespace
