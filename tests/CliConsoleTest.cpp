// What the command line shows while downloads run: the log on stdout with a prefix per port,
// errors on stderr also when quiet, progress lines redrawn in place on a terminal and plain
// lines elsewhere, and the exit codes of ended downloads.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/ProgressLine.h"
#include "sim/VirtualClock.h"
#include "support/CliSupport.h"

namespace {

using kq::DownloadOutcome;
using kq::DownloadPhase;
using kq::DownloadProgress;
using kq::cli::Console;

// A series-3 download of 20 blocks as the engine reports it, step by step.
DownloadProgress Writing(int blocks) {
    DownloadProgress p;
    p.phase = DownloadPhase::Writing;
    p.series = 3;
    p.bytesToSend = 20 * 128;
    p.blocksTotal = 20;
    p.blocksAcknowledged = blocks;
    // Blocks are 128 bytes each, so Writing(5) is 640 of 2560 bytes, 25%.
    p.bytesAcknowledged = blocks * 128;
    // With writing started at 0 and the test's clock never advanced, every expected line shows
    // Elapsed 0:00.
    p.writingStartedAt = 0;
    return p;
}

// Splits on '\n' only; getline yields no empty piece after a final newline.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class CliConsole : public ::testing::Test {
  protected:
    // The console writes into the fixture's two string streams, so each test reads out and err
    // after the calls.
    Console Make(kq::cli::ConsoleStyle style) { return Console(out, err, style, texts, clock); }

    std::ostringstream out;
    std::ostringstream err;
    // The shipped texts, which give the English wording of the expected lines.
    kq::MessageTexts texts = kqtest::ShippedTexts();
    kqsim::VirtualClock clock;
};

TEST_F(CliConsole, LogEntriesBecomeLinesWithThePortInFrontOfEach) {
    Console console = Make({});
    // Prefixes are given by job index: job 0 gets "[COM1] ", job 1 gets "[ttyUSB0] ".
    console.SetJobs({"[COM1] ", "[ttyUSB0] "});
    // As the expected output shows, Log splits on CR LF, drops empty lines, and turns each
    // backspace into a space.
    console.Log(1, "\r\nConnecting to the PLC...\r\n");
    console.Log(0, "End Address:0x11000\r\nDownload completed successfully\r\n\r\n");
    console.Log(0, "System file:\b\b/srv/a.sys\r\n");
    EXPECT_EQ(out.str(),
              "[ttyUSB0] Connecting to the PLC...\n"
              "[COM1] End Address:0x11000\n"
              "[COM1] Download completed successfully\n"
              "[COM1] System file:  /srv/a.sys\n");
    EXPECT_EQ(err.str(), "");
}

TEST_F(CliConsole, QuietKeepsOnlyTheErrors) {
    // Per the test's name, the third value turns on quiet output.
    Console console = Make({false, 80, true});
    console.SetJobs({""});
    console.Log(0, "Connecting to the PLC...\r\n");
    console.Notice("Interrupted");
    console.Progress(0, Writing(3));
    // In quiet mode only Error writes anything; Log, Notice and Progress leave both streams empty.
    console.Error(0, "Erase refused by the PLC");
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "Erase refused by the PLC\n");
}

TEST_F(CliConsole, OffATerminalAPlainLineComesAtEachPhaseAndEachFurtherTenth) {
    Console console = Make({});
    console.SetJobs({"[COM2] "});
    DownloadProgress p;
    p.phase = DownloadPhase::Connecting;
    console.Progress(0, p);
    console.Progress(0, p);  // the same phase again: nothing
    p.phase = DownloadPhase::Erasing;
    console.Progress(0, p);
    // There are 21 records, for 0 to 20 blocks; only those crossing a new tenth print.
    for (int blocks = 0; blocks <= 20; ++blocks) {
        console.Progress(0, Writing(blocks));
    }
    DownloadProgress end = Writing(20);
    end.phase = DownloadPhase::Ended;
    end.outcome = DownloadOutcome::Finished;
    console.Progress(0, end);

    const std::vector<std::string> lines = Lines(err.str());
    // The count is 1 Connecting + 1 Erasing + 11 Writing lines (0%, 10% … 100%, at blocks 0, 2 …
    // 20) + 1 end line = 14; odd block counts add none.
    ASSERT_EQ(lines.size(), 14u) << err.str();
    EXPECT_EQ(lines[0], "[COM2] Connecting to the PLC  Elapsed 0:00");
    EXPECT_EQ(lines[1], "[COM2] Erasing  Elapsed 0:00");
    EXPECT_EQ(lines[2], "[COM2] Writing  0%  Block 0 of 20  Elapsed 0:00  Time left: estimating");
    EXPECT_EQ(lines[3], "[COM2] Writing  10%  Block 2 of 20  Elapsed 0:00  Time left: estimating");
    EXPECT_EQ(lines[12],
              "[COM2] Writing  100%  Block 20 of 20  Elapsed 0:00  Time left: estimating");
    EXPECT_EQ(lines[13], "[COM2] Download completed  100%  Block 20 of 20  Elapsed 0:00");
    // Progress goes only to err, leaving out to the log.
    EXPECT_EQ(out.str(), "");
}

TEST_F(CliConsole, OnATerminalTheProgressLinesAreRedrawnInPlaceBelowTheLog) {
    Console console = Make({true, 80, false});
    console.SetJobs({"[A] ", "[B] "});
    console.Progress(0, Writing(5));
    const std::string firstDraw = err.str();
    // Two rows, the cursor left at the end of the second.
    EXPECT_EQ(firstDraw.find('\n'), firstDraw.rfind('\n'));
    // The bar has 12 cells; 25% of 12 is 3. At 30% it is 3.6, still drawn as 3, so block 6 changes
    // only the figures.
    EXPECT_NE(firstDraw.find("[A] Writing [###---------] 25%  Block 5 of 20"), std::string::npos);

    // A record that changes nothing shown draws nothing; the next block does.
    err.str("");
    DownloadProgress resent = Writing(5);
    resent.resends = 1;
    console.Progress(0, resent);
    // A Redraw with nothing changed also writes nothing.
    console.Redraw();
    EXPECT_EQ(err.str(), "");
    console.Progress(0, Writing(6));
    EXPECT_NE(err.str().find("[A] Writing [###---------] 30%  Block 6 of 20"), std::string::npos);

    err.str("");
    console.Log(1, "Writing Address :0x10080……\r\n");
    // Up one row, cleared to the end, the log line, then both rows again.
    EXPECT_EQ(err.str().substr(0, 8), "\r\x1b[1A\x1b[J");
    // The log line goes to out with its job's prefix, while err erases and redraws the rows around
    // it.
    EXPECT_EQ(out.str(), "[B] Writing Address :0x10080……\n");

    err.str("");
    console.Finish();
    // Finish ends the drawn rows with a newline, and after it Redraw writes nothing.
    EXPECT_EQ(err.str().back(), '\n');
    err.str("");
    console.Redraw();
    EXPECT_EQ(err.str(), "") << "nothing is drawn after the end";
}

TEST_F(CliConsole, AProgressLineNeverWrapsEvenInChinese) {
    kq::MessageTexts chinese = kqtest::ShippedTexts(kq::kChineseLanguageFile);
    // The drawn line must fit in 29 of the 30 columns, one fewer than the width.
    Console console(out, err, {true, 30, false}, chinese, clock);
    console.SetJobs({""});
    console.Progress(0, Writing(5));
    const std::string drawn = err.str();
    EXPECT_LE(kq::cli::DisplayWidth(drawn), 29) << drawn;
    // rfind at 0 checks that, with an empty prefix, the line opens with the Chinese phase text.
    EXPECT_EQ(drawn.rfind("正在写入", 0), 0u) << drawn;
}

TEST(CliProgressLine, WideCharactersTakeTwoColumnsAndAreNeverCutInHalf) {
    // ASCII characters take one column; CJK characters and the full-width comma take two. 第3块，共9块
    // has 5 wide and 2 narrow characters, giving 12.
    EXPECT_EQ(kq::cli::DisplayWidth("Block 3"), 7);
    EXPECT_EQ(kq::cli::DisplayWidth("正在写入"), 8);
    EXPECT_EQ(kq::cli::DisplayWidth("第3块，共9块"), 12);
    // A character that would overflow is dropped whole: in 5 columns, two wide characters use 4,
    // and a third would need 6; "ab正在" in 3 keeps only "ab".
    EXPECT_EQ(kq::cli::FitToColumns("正在写入", 5), "正在");
    EXPECT_EQ(kq::cli::FitToColumns("ab正在", 3), "ab");
    EXPECT_EQ(kq::cli::FitToColumns("ab", 10), "ab");
}

TEST(CliExitCodes, EachEndHasItsCodeAndTenMoreOnceTheEraseWentOut) {
    struct Case {
        DownloadOutcome outcome;
        int beforeErase;
    };
    const Case cases[] = {
        {DownloadOutcome::StartRefused, 3}, {DownloadOutcome::FileFailed, 3},
        {DownloadOutcome::PortFailed, 4},   {DownloadOutcome::PlcSilent, 5},
        {DownloadOutcome::PlcRefused, 6},   {DownloadOutcome::Stopped, 7},
    };
    // Once eraseSent is set, each failure's code gains 10; for example, PlcRefused is 6 before the
    // erase and 16 after.
    for (const Case& c : cases) {
        DownloadProgress p;
        p.phase = DownloadPhase::Ended;
        p.outcome = c.outcome;
        EXPECT_EQ(kq::cli::ExitCodeOf(p), c.beforeErase);
        p.eraseSent = true;
        EXPECT_EQ(kq::cli::ExitCodeOf(p), c.beforeErase + 10);
    }
    DownloadProgress finished;
    finished.phase = DownloadPhase::Ended;
    finished.outcome = DownloadOutcome::Finished;
    finished.eraseSent = true;
    // A finished download is 0 even when the erase went out.
    EXPECT_EQ(kq::cli::ExitCodeOf(finished), 0);
    // WorstExitCode gives 16 for {0, 16, 0, 4}, and 0 when there are no codes.
    EXPECT_EQ(kq::cli::WorstExitCode({0, 16, 0, 4}), 16);
    EXPECT_EQ(kq::cli::WorstExitCode({}), 0);
}

}  // namespace
