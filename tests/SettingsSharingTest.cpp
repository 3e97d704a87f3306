// One settings file shared by two copies of the tool (two windows, or the window and the command
// line): real processes writing it at once while another reads, and a writer killed half way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "config/IniFile.h"
#include "config/NumberText.h"
#include "config/Settings.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Every version of the file ends in this line: the writers change keys above it, so a read that
// ends anywhere else has seen a part of a file.
const std::string kLastLines = "[End]\r\nLast=line\r\n";

// Runs body in a child process, which ends with the exit status body returns.
template <typename Body>
pid_t RunInChild(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    return pid;
}

int ExitStatus(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> TemporaryFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(std::string(kq::kSettingsFileName) + ".tmp")) {
            names.push_back(name);
        }
    }
    return names;
}

// The count a writer has reached, as a read of the whole file shows it.
std::optional<std::int32_t> CountIn(const std::string& text, const char* section) {
    const auto value = kq::IniReadValue(text, section, "Count");
    return value ? kq::ParseDecimalSetting(*value, 1000000) : std::nullopt;
}

TEST(SettingsSharing, TwoWritersLoseNoUpdateAndAReaderNeverSeesAPartialFile) {
    constexpr int kWrites = 1000;
    kqtest::TempFolder folder;
    // Padding makes each write long enough for a reader to meet it half way.
    folder.write(kq::kSettingsFileName,
                 "[Language]\r\nLanguage=english\r\n[A]\r\nCount=0\r\n"
                 "[B]\r\nCount=0\r\n[Padding]\r\nText=" +
                     std::string(30000, 'p') + "\r\n" + kLastLines);
    const auto writer = [&folder](const char* section) {
        return RunInChild([&folder, section] {
            kq::Settings settings(folder.path());
            int failed = 0;
            for (int i = 1; i <= kWrites; ++i) {
                failed += settings.PutSetting(section, "Count", std::to_string(i)) ? 0 : 1;
            }
            return failed == 0 ? 0 : 1;
        });
    };
    const pid_t a = writer("A");
    const pid_t b = writer("B");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);

    // Both counts only ever grow: a count that went back is an update another writer lost.
    const kq::Settings reader(folder.path());
    const fs::path file = reader.settingsFilePath();
    int reads = 0;
    int partial = 0;
    int wentBack = 0;
    std::int32_t lastA = 0;
    std::int32_t lastB = 0;
    std::int32_t lastCachedA = 0;
    // Asked without reaping the child: its exit status is wanted below.
    const auto running = [](pid_t pid) {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    };
    while (running(a) || running(b)) {
        const std::optional<std::string> text = kq::ReadWholeFile(file);
        ++reads;
        const auto countA = text ? CountIn(*text, "A") : std::nullopt;
        const auto countB = text ? CountIn(*text, "B") : std::nullopt;
        if (!text || !text->starts_with("[Language]") || !text->ends_with(kLastLines) || !countA ||
            !countB) {
            ++partial;
            continue;
        }
        wentBack += (*countA < lastA) + (*countB < lastB);
        lastA = *countA;
        lastB = *countB;
        // The same through the cached reads of the tool.
        const auto cachedA = kq::ParseDecimalSetting(reader.GetSetting("A", "Count"), 1000000);
        ASSERT_TRUE(cachedA);
        wentBack += *cachedA < lastCachedA;
        lastCachedA = *cachedA;
    }

    EXPECT_EQ(ExitStatus(a), 0);
    EXPECT_EQ(ExitStatus(b), 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(partial, 0) << "of " << reads << " reads";
    EXPECT_EQ(wentBack, 0) << "of " << reads << " reads";
    const kq::Settings after(folder.path());
    EXPECT_EQ(after.GetSetting("A", "Count"), std::to_string(kWrites));
    EXPECT_EQ(after.GetSetting("B", "Count"), std::to_string(kWrites));
    EXPECT_TRUE(kq::ReadWholeFile(file)->ends_with(kLastLines));
    EXPECT_TRUE(TemporaryFiles(folder.path()).empty());
}

// A writer killed at any point, its temporary file half written or renamed or not, leaves the old
// or the new file whole; the next write removes what it left behind.
TEST(SettingsSharing, AWriterKilledHalfWayLeavesTheOldOrTheNewFile) {
    kqtest::TempFolder folder;
    constexpr std::size_t kValueSize = 100000;
    folder.write(kq::kSettingsFileName,
                 "[Data]\r\nValue=" + std::string(kValueSize, 'a') + "\r\n" + kLastLines);
    const fs::path file = folder.path() / kq::kSettingsFileName;
    // Each write is one letter throughout, of one of a few lengths: a mix of two versions, or
    // a version cut short, shows.
    const auto whole = [](const std::string& text) {
        const auto value = kq::IniReadValue(text, "Data", "Value");
        return text.starts_with("[Data]\r\n") && text.ends_with(kLastLines) && value &&
               value->size() >= kValueSize && value->size() < kValueSize + 7 &&
               value->find_first_not_of(value->front()) == std::string::npos;
    };

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pause(0, 30000);  // microseconds before the kill
    for (int round = 0; round < 40; ++round) {
        const pid_t child = RunInChild([&folder] {
            kq::Settings settings(folder.path());
            for (unsigned n = 1;; ++n) {
                const std::string value(kValueSize + n % 7, static_cast<char>('a' + n % 26));
                settings.PutSetting("Data", "Value", value);
            }
            return 0;
        });
        ASSERT_GT(child, 0);
        ::usleep(static_cast<useconds_t>(pause(random)));
        ::kill(child, SIGKILL);
        EXPECT_EQ(ExitStatus(child), 128 + SIGKILL);
        const std::optional<std::string> text = kq::ReadWholeFile(file);
        ASSERT_TRUE(text) << "round " << round;
        ASSERT_TRUE(whole(*text)) << "round " << round << ": " << text->size() << " bytes";
    }

    kq::Settings settings(folder.path());
    EXPECT_TRUE(settings.PutSetting("Data", "Value", "after"));
    EXPECT_EQ(kq::Settings(folder.path()).GetSetting("Data", "Value"), "after");
    EXPECT_TRUE(TemporaryFiles(folder.path()).empty());
}

}  // namespace
