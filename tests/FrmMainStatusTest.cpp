// What the main window makes of a download beyond its log: the status area (its times moving
// on between the steps of a download, the hint while the PLC does not answer, the warning after
// a download left the PLC erased), the title during a download, the start and stop keys, and
// the kind of each message box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/WindowRig.h"

namespace {

using kq::MenuId;
using kq::MessageKind;
using kqsim::Ms;
using kqtest::WindowRig;

TEST(StatusArea, CountsTheWaitForTheBootLoaderBetweenStepsAndGivesTheHintFrom10s) {
    WindowRig t({.series = 3, .english = true, .plc = false});
    t.StartAndOpen();
    t.frm().memDownLoad_Click();
    ASSERT_TRUE(t.Running());
    EXPECT_TRUE(t.LastStatus().live);
    EXPECT_EQ(t.LastStatus().texts.phase, "Connecting to the PLC");

    // The wake-up goes out every tick and nothing answers: the record does not change, so only
    // the view's own redraw brings the status up to date.
    const std::size_t shown = t.view.statuses.size();
    t.time.RunForMs(9'900);
    EXPECT_EQ(t.view.statuses.size(), shown);
    t.frm().RedrawStatus();
    EXPECT_EQ(t.LastStatus().texts.wait, "Waiting for the PLC to answer: 9 s");
    EXPECT_EQ(t.LastStatus().texts.hint, "");
    t.time.RunForMs(100);
    t.frm().RedrawStatus();
    EXPECT_EQ(t.LastStatus().texts.wait, "Waiting for the PLC to answer: 10 s");
    EXPECT_EQ(t.LastStatus().texts.hint,
              "No answer yet. Switch the PLC into its boot mode or power it on, and check the "
              "cable and the serial port.");
    EXPECT_EQ(t.LastStatus().texts.elapsed, "Elapsed 0:10");

    // The wait has no limit of its own; the stop ends it, and the view stops redrawing.
    t.time.RunForMs(120'000);
    EXPECT_TRUE(t.Running());
    t.frm().StopKey();
    EXPECT_FALSE(t.Running());
    EXPECT_FALSE(t.LastStatus().live);
    EXPECT_EQ(t.LastStatus().texts.phase, "Stopped by the operator");
    EXPECT_EQ(t.LastStatus().texts.hint, "");
}

TEST(StatusArea, ShowsBlocksAndTheTimeLeftAsTheyAreConfirmed) {
    WindowRig t({.series = 3, .english = true});
    t.StartAndOpen();
    t.frm().memDownLoad_Click();
    ASSERT_TRUE(t.RunUntil([&] { return t.progress().blocksAcknowledged == 4; }));
    const kq::StatusView& status = t.LastStatus();
    EXPECT_EQ(status.texts.phase, "Writing");
    EXPECT_EQ(status.texts.blocks, "Block 4 of 10");
    EXPECT_EQ(status.texts.permille, 400);
    EXPECT_TRUE(status.texts.timeLeft.starts_with("Time left 0:0")) << status.texts.timeLeft;
    ASSERT_TRUE(t.RunToEnd());
    EXPECT_EQ(t.LastStatus().texts.phase, "Download completed");
    EXPECT_EQ(t.LastStatus().texts.permille, 1000);
    EXPECT_FALSE(t.LastStatus().warning);
}

TEST(WindowTitle, LeadsWithThePercentageAndTheFileDuringADownloadAndIsTheFilesAfterIt) {
    WindowRig t({.series = 3});
    t.StartAndOpen();
    const std::string rest = t.view.caption;
    ASSERT_EQ(rest, "KQSeriesPLCTOOL" + (t.folder.path() / "kq3.sys").string());

    std::vector<std::string> titles;
    t.frm().memDownLoad_Click();
    titles.push_back(t.view.caption);
    ASSERT_TRUE(t.RunUntil([&] {
        if (titles.back() != t.view.caption) {
            titles.push_back(t.view.caption);
        }
        return !t.Running();
    }));
    // One title per confirmed block, 100% while the end of the transfer is exchanged, and the
    // rest caption once it has ended.
    std::vector<std::string> expected;
    for (int percent = 0; percent <= 100; percent += 10) {
        expected.push_back(std::to_string(percent) +
                           "% \xE2\x80\x93 kq3.sys \xE2\x80\x93 frmMainCaption");
    }
    expected.push_back(rest);
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(t.frm().ShownCaption(), rest);
    EXPECT_EQ(t.frm().Caption(), rest);
}

TEST(StatusArea, KeepsTheErasedWarningOverRefusedStartsUntilADownloadRunsAgain) {
    WindowRig t({.series = 3});
    t.StartAndOpen();
    t.frm().memDownLoad_Click();
    ASSERT_TRUE(t.RunUntil([&] { return t.progress().eraseSent; }));
    t.frm().memDownLoad_Click();  // the stop, after the erase
    ASSERT_FALSE(t.Running());
    EXPECT_TRUE(t.LastStatus().warning);
    EXPECT_EQ(t.LastStatus().texts.warning, "PlcErasedWarning");

    // A start the checks refuse ends before anything reaches the PLC, which stays erased.
    t.params().plcSeries = 0;
    t.frm().memDownLoad_Click();
    EXPECT_EQ(t.messages.shown.back(), "SetPLCSeries");
    EXPECT_EQ(t.LastStatus().texts.phase, "OutcomeStartRefused");
    EXPECT_TRUE(t.LastStatus().warning);
    EXPECT_EQ(t.LastStatus().texts.warning, "PlcErasedWarning");

    // A download that runs takes the warning away, and brings it back only if it too ends
    // after the erase without finishing.
    t.params().plcSeries = 3;
    t.frm().SetMenuEnabled(MenuId::DownLoad, true);
    t.frm().memDownLoad_Click();
    ASSERT_TRUE(t.Running());
    EXPECT_FALSE(t.LastStatus().warning);
    EXPECT_EQ(t.LastStatus().texts.warning, "");
    ASSERT_TRUE(t.RunToEnd());
    EXPECT_FALSE(t.LastStatus().warning);
}

TEST(DownloadKeys, F5OnlyStartsAndEscOnlyStops) {
    WindowRig t({.series = 3});
    t.StartAndOpen();
    t.frm().StopKey();  // at rest: nothing to stop, and nothing starts
    EXPECT_FALSE(t.Running());
    t.frm().StartKey();
    ASSERT_TRUE(t.Running());
    t.time.RunForMs(500);
    t.frm().StartKey();  // pressed again: the download goes on
    EXPECT_TRUE(t.Running());
    t.frm().StopKey();
    EXPECT_FALSE(t.Running());
    EXPECT_EQ(t.LastStatus().texts.phase, "OutcomeStopped");

    // The start key is the download command's: not while the command is unavailable.
    t.frm().SetMenuEnabled(MenuId::DownLoad, false);
    t.frm().StartKey();
    EXPECT_FALSE(t.Running());
}

TEST(MessageBoxes, CarryTheKindOfWhatTheySay) {
    struct Case {
        const char* name;
        std::function<void(WindowRig&)> act;
        const char* text;
        MessageKind kind;
    };
    const Case cases[] = {
        {"a start the parameters refuse",
         [](WindowRig& t) {
             t.params().plcSeries = 0;
             t.frm().memDownLoad_Click();
         },
         "SetPLCSeries", MessageKind::Warning},
        {"a system file gone since it was opened",
         [](WindowRig& t) {
             std::filesystem::remove(t.folder.path() / "kq3.sys");
             t.frm().memDownLoad_Click();
         },
         "FileNotReadable", MessageKind::Critical},
        {"a chosen file that cannot be read",
         [](WindowRig& t) { t.OpenFile((t.folder.path() / "missing.sys").string()); },
         "FileNotReadable", MessageKind::Critical},
        {"a parameter block naming no series",
         [](WindowRig& t) {
             t.OpenNewFile("bad.sys", kqtest::ImageBytes(0x100) +
                                          kqtest::ParameterBlockBytes("     KQ9", {0, 0, 0, 0, 0}));
         },
         "SysFileWrong", MessageKind::Warning},
        {"the settings dialog's refusal",
         [](WindowRig& t) {
             t.UseSettingsDialog([](kq::ComFrmEvents& d) {
                 d.TextChanged(kq::ComFrmField::PlcAddressText, "");
                 d.Command2_Click();
                 d.Command1_Click();
             });
         },
         "AddressCannotNull", MessageKind::Warning},
        {"the about box", [](WindowRig& t) { t.frm().About_Click(); }, nullptr,
         MessageKind::Information},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRig t({.series = 3});
        t.StartAndOpen();
        t.messages.shown.clear();
        t.messages.kinds.clear();
        c.act(t);
        ASSERT_EQ(t.messages.kinds.size(), 1u);
        if (c.text != nullptr) {
            EXPECT_EQ(t.messages.shown[0], c.text);
        }
        EXPECT_EQ(t.messages.kinds[0], c.kind);
    }

    // Without its language file the tool cannot say anything in words of its own.
    kqtest::AppHarness bare;
    std::filesystem::remove(bare.folder.path() / kq::kChineseLanguageFile);
    bare.Start();
    ASSERT_EQ(bare.messages.kinds.size(), 1u);
    EXPECT_EQ(bare.messages.kinds[0], MessageKind::Critical);
}

}  // namespace
