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
    for (int i = 0; i < 5; ++i) {
        dialog.TextChanged(static_cast<ComFrmField>(i), texts[i]);
    }
}

class SettingsDialog : public ::testing::Test, public kqtest::AppHarness {
  protected:
    // Starts and opens a system file without a parameter block, as the operator must before
    // the settings command is available.
    void StartWithPlainFile() {
        Start();
        OpenNewFile("plain.sys", ImageBytes(0x400));
        messages.shown.clear();
    }
    const kq::ComFrm& dialog() { return *frm().comFrm(); }
    std::string Setting(const char* section, const char* key) {
        return kq::Settings(folder.path()).GetSetting(section, key);
    }
};

TEST_F(SettingsDialog, IsCreatedOnFirstUseFromTheRecordAndShownModally) {
    WriteSettings("[COM]\r\nPort=3\r\n");
    Start();
    params().plcSeries = 2;
    params().plcAddress = 0x1f400;
    params().lowVerAddress = 0;
    params().highVerAddress = 0xAB;
    params().fileStartAddress = 0x100;
    params().fileEndAddress = 0x10FF;
    EXPECT_EQ(frm().comFrm(), nullptr);

    bool visibleWhileShown = false;
    UseSettingsDialog([&](ComFrmEvents& d) {
        visibleWhileShown = dialog().Visible();
        d.Command1_Click();
    });
    ASSERT_NE(view.comFrm, nullptr);
    EXPECT_TRUE(visibleWhileShown);
    EXPECT_EQ(view.comFrm->modalShows, 1);
    EXPECT_FALSE(dialog().Visible());
    EXPECT_EQ(view.comFrm->ports,
              (std::array<bool, 8>{false, false, true, false, false, false, false, false}));
    EXPECT_EQ(view.comFrm->texts, (std::array<std::string, 5>{"1F400", "0", "AB", "100", "10FF"}));
    EXPECT_EQ(view.comFrm->series, 1);
    for (int c = 0; c < kq::kComFrmControlCount; ++c) {
        EXPECT_TRUE(view.comFrm->enabled[c]) << "control " << c;
    }
}

TEST_F(SettingsDialog, ReadsItsCaptionsAndMessagesAnewAtEveryUse) {
    StartWithPlainFile();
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
    EXPECT_EQ(shown.Hex, (std::array<std::string, 5>{"Hex", "Hex", "Hex", "Hex", "Hex"}));
    EXPECT_EQ(shown.CancelButton, "CancelButton");
    EXPECT_EQ(shown.OKButton, "OKButton");

    // The language file edited while the program runs: the next showing has the new texts.
    std::string edited = kqtest::KeyNamedLanguage();
    edited.replace(edited.find("DownLoadSet=DownLoadSet"), 23, "DownLoadSet=Settings");
    edited.replace(edited.find("PleaseSertSeries=PleaseSertSeries"), 33,
                   "PleaseSertSeries=Choose a series");
    folder.write(app->settings.languageFile(), edited);
    UseSettingsDialog([](ComFrmEvents& d) {
        d.Command2_Click();  // no series chosen yet
        d.Command1_Click();
    });
    EXPECT_EQ(view.comFrm->captions.DownLoadSet, "Settings");
    EXPECT_EQ(dialog().Captions().DownLoadSet, "Settings");
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Choose a series"});
    // The main window's own texts are not reloaded.
    EXPECT_EQ(view.caption.rfind("KQSeriesPLCTOOL", 0), 0u);
}

TEST_F(SettingsDialog, ShowsEachPortsDeviceBesideItsButton) {
    WriteSettings("[Devices]\r\nCOM3=/dev/ttyUSB0\r\n");
    StartWithPlainFile();
    UseSettingsDialog([](ComFrmEvents& d) { d.Command1_Click(); });
    EXPECT_EQ(view.comFrm->devices,
              (std::array<std::string, 8>{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0", "/dev/ttyS3",
                                          "/dev/ttyS4", "/dev/ttyS5", "/dev/ttyS6", "/dev/ttyS7"}));
    // A mapping edited by hand shows at the next showing.
    kq::Settings(folder.path()).PutSetting("Devices", "COM8", "/dev/serial/by-id/usb-x");
    UseSettingsDialog([](ComFrmEvents& d) { d.Command1_Click(); });
    EXPECT_EQ(view.comFrm->devices[7], "/dev/serial/by-id/usb-x");
    EXPECT_EQ(dialog().PortDevices()[7], "/dev/serial/by-id/usb-x");
}

TEST_F(SettingsDialog, CancelHidesItAndTheNextShowingPresentsTheUnsavedEdits) {
    StartWithPlainFile();
    const std::string settings = SettingsText();
    const auto* firstView = view.comFrm;
    UseSettingsDialog([](ComFrmEvents& d) {
        d.TextChanged(ComFrmField::PlcAddressText, "abc00");
        d.optCOM_Click(6);
        d.PlcSerialComboSelect(2);
        d.Command1_Click();
    });
    EXPECT_FALSE(dialog().Visible());
    EXPECT_EQ(view.comFrm->hides, 1);
    EXPECT_EQ(params().plcAddress, 0);  // the record keeps the old address
    EXPECT_EQ(params().comPort, 0);
    EXPECT_EQ(params().plcSeries, 3);  // the series list sets it at once
    EXPECT_EQ(SettingsText(), settings);
    EXPECT_TRUE(messages.shown.empty());

    std::string shownAgain;
    bool com7 = false;
    UseSettingsDialog([&](ComFrmEvents& d) {
        shownAgain = dialog().Text(ComFrmField::PlcAddressText);
        com7 = dialog().optCOM(6);
        d.Command1_Click();
    });
    EXPECT_EQ(shownAgain, "abc00");
    EXPECT_TRUE(com7);
    EXPECT_EQ(dialog().PlcSerialComboIndex(), 2);
    EXPECT_EQ(view.comFrm, firstView);  // hidden, never re-created
    EXPECT_EQ(view.comFrmViewsCreated, 1);
}

TEST_F(SettingsDialog, TheCloseControlDropsItAndTheNextUseFillsAFreshOneFromTheRecord) {
    StartWithPlainFile();
    UseSettingsDialog([](ComFrmEvents& d) {
        d.TextChanged(ComFrmField::FileEndText, "FFFF");
        d.PlcSerialComboSelect(1);
        d.Form_Unload();
    });
    EXPECT_EQ(frm().comFrm(), nullptr);
    EXPECT_EQ(view.comFrm, nullptr);
    EXPECT_EQ(params().plcSeries, 2);

    std::string fileEnd;
    int series = -2;
    UseSettingsDialog([&](ComFrmEvents& d) {
        fileEnd = dialog().Text(ComFrmField::FileEndText);
        series = dialog().PlcSerialComboIndex();
        d.Command1_Click();
    });
    EXPECT_EQ(view.comFrmViewsCreated, 2);
    EXPECT_EQ(fileEnd, "0");
    EXPECT_EQ(series, 1);
}

TEST_F(SettingsDialog, TheDownloadStartCanLoadItWithoutShowingIt) {
    Start();
    params().fileEndAddress = 0x2FF;
    const kq::ComFrm& loaded = frm().LoadedComFrm();
    EXPECT_EQ(loaded.Text(ComFrmField::FileEndText), "2FF");
    EXPECT_FALSE(loaded.Visible());
    EXPECT_EQ(view.comFrm->modalShows, 0);
    EXPECT_EQ(&frm().LoadedComFrm(), &loaded);
    EXPECT_EQ(view.comFrmViewsCreated, 1);
}

TEST_F(SettingsDialog, OkSavesTheOperatorsValuesAsTypedAndTheNextStartFindsThem) {
    WriteSettings("[Down]\r\nDownMode=A\r\n");
    StartWithPlainFile();
    bool visibleAfterOk = true;
    UseSettingsDialog([&](ComFrmEvents& d) {
        d.optCOM_Click(3);
        d.PlcSerialComboSelect(1);
        Type(d, {"0001a00", "1f", "0020", "000", "ffff"});
        d.Command2_Click();
        visibleAfterOk = dialog().Visible();
    });
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(visibleAfterOk);
    EXPECT_TRUE(MenuEnabled(MenuId::DownLoad));
    EXPECT_EQ(params().comPort, 4);
    for (int port = 1; port <= 8; ++port) {
        EXPECT_EQ(params().portSelected[port], port == 4) << "COM" << port;
    }
    EXPECT_EQ(params().plcSeries, 2);
    EXPECT_EQ(params().plcAddress, 0x1A00);
    EXPECT_EQ(params().lowVerAddress, 0x1F);
    EXPECT_EQ(params().highVerAddress, 0x20);
    EXPECT_EQ(params().fileStartAddress, 0);
    EXPECT_EQ(params().fileEndAddress, 0xFFFF);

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
    kq::Application next(folder.path(), platform, nextView);
    next.frmMain.Form_Load();
    EXPECT_EQ(next.records.params.comPort, 4);
    EXPECT_TRUE(next.records.params.portSelected[4]);
    files.answers.push_back((folder.path() / "plain.sys").string());
    next.frmMain.memFileOpen_Click();
    const kq::ComFrm& shown = *next.frmMain.comFrm();
    EXPECT_EQ(shown.Text(ComFrmField::PlcAddressText), "1A00");
    EXPECT_EQ(shown.Text(ComFrmField::LowVerText), "1F");
    EXPECT_EQ(shown.Text(ComFrmField::HighVerText), "20");
    EXPECT_EQ(shown.Text(ComFrmField::FileStartText), "0");
    EXPECT_EQ(shown.Text(ComFrmField::FileEndText), "FFFF");
    EXPECT_EQ(shown.PlcSerialComboIndex(), 1);
    EXPECT_TRUE(shown.optCOM(3));
}

TEST_F(SettingsDialog, AfterAFileWithABlockOkWritesOnlyThePortAndTheMode) {
    WriteSettings(
        "[PLC]\r\nPlcAddress=20000\r\nPlcSerial=1\r\nLowVerAddress=10\r\n"
        "HighVerAddress=11\r\n[FILE]\r\nFileStartAddress=0\r\nFileEndAddress=FF\r\n");
    Start();
    OpenNewFile(
        "block.sys",
        ImageBytes(0x200) + ParameterBlockBytes("     KQ3", {0x10000, 0x120, 0x121, 0, 0x1FF}));
    const std::string before = SettingsText();
    UseSettingsDialog([](ComFrmEvents& d) {
        d.optCOM_Click(0);
        d.Command2_Click();
    });
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(params().comPort, 1);
    EXPECT_EQ(SettingsText(), before + "[COM]\r\nPort=1\r\n[Down]\r\nDownMode=1\r\n");
    EXPECT_EQ(params().plcAddress, 0x10000);
    EXPECT_EQ(params().plcSeries, 3);
}

TEST_F(SettingsDialog, ARefusalShowsItsMessageKeepsTheDialogOpenAndSavesNothing) {
    struct Case {
        std::array<std::string, 5> texts;
        int series;  // -1: none selected
        const char* message;
        std::array<std::int32_t, 5> record;
    };
    const Case cases[] = {
        {{"", "", "", "", ""}, -1, "PleaseSertSeries", {7, 7, 7, 7, 7}},
        {{"10000", "", "1", "0", "FF"}, 0, "LowVerCannotNull", {7, 7, 7, 7, 7}},
        {{"1234", "1", "1", "0", "FF"}, 0, "DownLoadFormate", {0x1234, 7, 7, 7, 7}},
        {{"10000", "1", " ", "0", "FF"}, 2, "HighVerAddressErr", {0x10000, 1, 7, 7, 7}},
        {{"10000", "1", "2", "80", "80"}, 1, "EndMustBigStart", {0x10000, 1, 2, 0x80, 0x80}},
        {{"10000", "1", "2", "100", "17F"}, 1, "FileLenthMust", {0x10000, 1, 2, 0x100, 0x17F}},
        {{"FF00", "1", "2", "0", "FF"}, 1, "FileLenthSmall", {0xFF00, 1, 2, 0, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        kqtest::AppHarness h;
        h.Start();
        h.OpenNewFile("plain.sys", ImageBytes(0x100));
        h.frm().SetMenuEnabled(MenuId::DownLoad, false);
        auto& p = h.params();
        p.plcAddress = p.lowVerAddress = p.highVerAddress = p.fileStartAddress = p.fileEndAddress =
            7;
        const std::string settings = h.SettingsText();
        bool stillVisible = false;
        h.UseSettingsDialog([&](ComFrmEvents& d) {
            d.optCOM_Click(1);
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
        EXPECT_EQ(p.comPort, 0);
        EXPECT_FALSE(p.portSelected[2]);
        EXPECT_EQ(p.plcAddress, c.record[0]);
        EXPECT_EQ(p.lowVerAddress, c.record[1]);
        EXPECT_EQ(p.highVerAddress, c.record[2]);
        EXPECT_EQ(p.fileStartAddress, c.record[3]);
        EXPECT_EQ(p.fileEndAddress, c.record[4]);
    }
}

TEST_F(SettingsDialog, WithNoPortChosenOkKeepsThePortNumber) {
    WriteSettings("[COM]\r\nPort=9\r\n");  // marks only the ninth entry, which no button shows
    StartWithPlainFile();
    UseSettingsDialog([](ComFrmEvents& d) {
        d.PlcSerialComboSelect(0);
        Type(d, {"10000", "1", "2", "0", "FF"});
        d.Command2_Click();
    });
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(view.comFrm->ports, (std::array<bool, 8>{}));
    EXPECT_EQ(params().comPort, 9);
    EXPECT_TRUE(params().portSelected[9]);
    EXPECT_EQ(Setting("COM", "Port"), "9");
}

TEST_F(SettingsDialog, APortClickClearsTheOtherButtonsAndTheLastSetFlagWins) {
    WriteSettings("[COM]\r\nPort=2\r\n");
    StartWithPlainFile();
    UseSettingsDialog([](ComFrmEvents& d) {
        d.optCOM_Click(7);
        d.optCOM_Click(4);
        d.PlcSerialComboSelect(0);
        Type(d, {"10000", "1", "2", "0", "FF"});
        d.Command2_Click();
    });
    EXPECT_EQ(params().comPort, 5);
    for (int port = 1; port <= 8; ++port) {
        EXPECT_EQ(params().portSelected[port], port == 5) << "COM" << port;
    }
}

}  // namespace
