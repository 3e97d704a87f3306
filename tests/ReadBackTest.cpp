// The read-back of series 1 and 2: after the last page every page written is read back with the
// page-read command and compared with the bytes sent for it (byte exchange and patches
// included). A page that differs stops the download, naming the first differing address and
// how many pages differ; a page read that is not a whole page stops it at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/LinkRig.h"

namespace {

using kqtest::LinkRig;
using Bytes = kq::Bytes;

const std::string kVerify = "[Link]\r\nVerify=1\r\n";
const std::string kFastVerify = "[Link]\r\nFast=1\r\nVerify=1\r\n";

// The key-named language with the texts whose numbers a test reads written out.
void WriteLanguage(LinkRig& rig) {
    std::string text = kqtest::KeyNamedLanguage();
    const auto replace = [&text](const std::string& key, const std::string& value) {
        const std::string line = key + "=" + key + "\r\n";
        text.replace(text.find(line), line.size(), key + "=" + value + "\r\n");
    };
    replace("VerifyMismatch", "VerifyMismatch {address} {pages}");
    replace("VerifyReadFail", "VerifyReadFail {address}");
    replace("VerifyStep", "VerifyStep {address}");
    rig.folder.write(kq::kEnglishLanguageFile, text);
    rig.folder.write(kq::kChineseLanguageFile, text);
}

// The page-program frames the PLC received and the page reads after the last of them.
struct Pages {
    std::vector<std::uint32_t> written;
    std::vector<std::uint32_t> readBack;
};
Pages PagesOf(const kqsim::SimKq12Plc& plc) {
    Pages pages;
    for (const auto& command : plc.commands()) {
        // Single-byte commands (status, clear status) name no page.
        if (command.bytes.size() < 3) continue;
        const std::uint32_t page =
            (std::uint32_t{command.bytes[1]} << 8) | (std::uint32_t{command.bytes[2]} << 16);
        if (command.bytes[0] == 0x41) {
            pages.written.push_back(page);
            pages.readBack.clear();
        } else if (command.bytes[0] == 0xFF && !pages.written.empty()) {
            pages.readBack.push_back(page);
        }
    }
    return pages;
}

struct CleanCase {
    const char* name;
    int series;
    std::string settings;
};

TEST(ReadBack, EveryWrittenPageIsReadBackAfterTheLastAndTheSummarySaysVerified) {
    const CleanCase cases[] = {
        {"series 1 on the ticks", 1, kVerify},
        {"series 2 on the ticks", 2, kVerify},
        {"series 1 on the fast link", 1, kFastVerify},
        {"series 2 on the fast link", 2, kFastVerify},
    };
    for (const CleanCase& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig rig;
        rig.Prepare(c.series, c.settings);
        ASSERT_TRUE(rig.RunDownload());
        EXPECT_EQ(rig.progress().outcome, kq::DownloadOutcome::Finished);
        EXPECT_TRUE(rig.progress().verified);
        ASSERT_TRUE(rig.progress().verifyingStartedAt.has_value());
        EXPECT_LT(*rig.progress().verifyingStartedAt, *rig.progress().endedAt);

        const Pages pages = PagesOf(*rig.plc12);
        EXPECT_EQ(pages.readBack, pages.written);
        EXPECT_EQ(rig.progress().pagesVerified, static_cast<int>(pages.written.size()));
        // The last page's ready status is followed by the clear-status command and the reads.
        const auto& sent = rig.Frames();
        const auto lastPage = std::find_if(sent.rbegin(), sent.rend(), [](const std::string& f) {
            return f.rfind(">> 41 ", 0) == 0;
        });
        ASSERT_NE(lastPage, sent.rend());
        const std::vector<std::string> after(lastPage.base(), sent.end());
        ASSERT_GE(after.size(), 4u);
        EXPECT_EQ(after[0], ">> 70");
        EXPECT_EQ(after[1], "<< 80 0C");
        EXPECT_EQ(after[2], ">> 50");
        EXPECT_EQ(after[3].substr(0, 6), ">> FF ");

        const std::vector<std::string> texts = rig.EntryTexts();
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[texts.size() - 2].rfind("End Address:0x", 0), 0u);
        EXPECT_EQ(texts.back(), "DownloadSummaryVerified\r\n\r\n");
    }
}

TEST(ReadBack, WithoutVerifyNothingIsReadBack) {
    LinkRig rig;
    rig.Prepare(1);
    ASSERT_TRUE(rig.RunDownload());
    EXPECT_TRUE(PagesOf(*rig.plc12).readBack.empty());
    EXPECT_FALSE(rig.progress().verified);
    EXPECT_EQ(rig.EntryTexts().back(), "DownloadSummary\r\n\r\n");
}

// A PLC that stored a wrong byte: every page is still read, then the download stops with the
// first differing address and the number of pages that differ; the PLC is left erased.
TEST(ReadBack, AWrongByteInTheFlashStopsWithItsAddressAndTheCountOfPages) {
    struct Case {
        const char* name;
        int series;
        std::string settings;
        std::vector<std::pair<std::uint32_t, std::size_t>> wrong;  // page, offset
        std::string line;
    } const cases[] = {
        {"series 1, one byte in the vector page",
         1,
         kVerify,
         {{0xFF00, 0x10}},
         "VerifyMismatch FF10 1\r\n"},
        {"series 2, one byte in the ID area's page, fast link",
         2,
         kFastVerify,
         {{0xFE000, 0x21}},
         "VerifyMismatch FE021 1\r\n"},
        {"series 1, two pages: the first named",
         1,
         kVerify,
         {{0x10000, 0xFF}, {0xFE00, 3}},
         "VerifyMismatch FE03 2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig rig;
        WriteLanguage(rig);
        rig.Prepare(c.series, c.settings);
        for (const auto& [page, offset] : c.wrong) {
            rig.plc12->faults.storesWrongBytes.push_back({page, offset});
        }
        ASSERT_TRUE(rig.RunDownload());
        EXPECT_EQ(rig.progress().outcome, kq::DownloadOutcome::PlcRefused);
        EXPECT_FALSE(rig.progress().verified);
        const Pages pages = PagesOf(*rig.plc12);
        EXPECT_EQ(pages.readBack, pages.written) << "every page is read before the stop";
        const std::vector<std::string> texts = rig.EntryTexts();
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[texts.size() - 2], c.line + "\r\n");
        EXPECT_EQ(texts.back(), "PlcErasedWarning\r\n\r\n");
        EXPECT_FALSE(rig.Logged("End Address"));
    }
}

// A page read answered short stops at once, naming the page.
TEST(ReadBack, APageReadThatIsNotAWholePageStops) {
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast link" : "tick schedule");
        LinkRig rig;
        WriteLanguage(rig);
        rig.Prepare(1, fast ? kFastVerify : kVerify);
        // The information page, the ID page, the first page read back; the second comes short.
        rig.plc12->faults.pageReplyLengths = {256, 256, 256, 100};
        ASSERT_TRUE(rig.RunDownload());
        EXPECT_EQ(rig.progress().outcome, kq::DownloadOutcome::PlcRefused);
        EXPECT_EQ(PagesOf(*rig.plc12).readBack.size(), 2u);
        const std::vector<std::string> texts = rig.EntryTexts();
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[texts.size() - 2], "VerifyReadFail FF00\r\n\r\n");
        EXPECT_EQ(texts.back(), "PlcErasedWarning\r\n\r\n");
    }
}

// A PLC that stops answering while its pages are read back: the waits name the page.
TEST(ReadBack, ASilentPlcDuringTheReadBackIsWaitedForThenStops) {
    LinkRig rig;
    WriteLanguage(rig);
    rig.Prepare(1, kVerify);
    rig.plc12->faults.silentFrom = kqsim::SimKq12Plc::Faults::Silence{0xFF, 4};
    ASSERT_TRUE(rig.RunDownload());
    EXPECT_EQ(rig.progress().outcome, kq::DownloadOutcome::PlcSilent);
    std::vector<std::string> texts = rig.EntryTexts();
    ASSERT_GE(texts.size(), 5u);
    const std::vector<std::string> tail(texts.end() - 5, texts.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "ReWaiteVerifyStep FF00 \r\n", "ReWaiteVerifyStep FF00 \r\n",
                        "ReWaiteVerifyStep FF00 \r\n", "WaiteVerifyStep FF00TimeoutStop\r\n\r\n",
                        "PlcErasedWarning\r\n\r\n"}));
}

// Series 3 has no read command: said once, and the download goes on as without it.
TEST(ReadBack, Series3SaysOnceThatItCannotAndFinishesAsUsual) {
    LinkRig rig;
    rig.Prepare(3, kVerify);
    ASSERT_TRUE(rig.RunDownload());
    EXPECT_EQ(rig.progress().outcome, kq::DownloadOutcome::Finished);
    EXPECT_FALSE(rig.progress().verify);
    const std::vector<std::string> texts = rig.EntryTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "VerifyNotPossible\r\n"), 1);
    EXPECT_EQ(texts.back(), "DownloadSummary\r\n\r\n");
    EXPECT_EQ(rig.plc35->Flash(0x1000, rig.expected35.size()), rig.expected35);

    LinkRig without;
    without.Prepare(3);
    ASSERT_TRUE(without.RunDownload());
    EXPECT_EQ(without.Frames(), rig.Frames());
}

}  // namespace
