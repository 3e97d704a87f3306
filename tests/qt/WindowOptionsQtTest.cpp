// The window program's options: its own are read, Qt's are left for QApplication.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/qt/WindowOptions.h"

namespace {

TEST(WindowOptions, ReadsItsOwnOptionsAndLeavesQtsAlone) {
    // Each case pairs an argument list with what must be read from it; the settings path is
    // expected exactly as given, relative or absolute, and Qt's own options must pass through
    // unread.
    const struct {
        const char* name;
        QStringList arguments;
        std::optional<std::filesystem::path> settings;
        bool version;
        bool help;
        bool error;
    } cases[] = {
        {"nothing", {"KQDownSys"}, std::nullopt, false, false, false},
        {"--settings FILE",
         {"KQDownSys", "--settings", "/srv/line3.ini"},
         "/srv/line3.ini",
         false,
         false,
         false},
        {"--settings=FILE",
         {"KQDownSys", "--settings=line3.ini"},
         "line3.ini",
         false,
         false,
         false},
        {"--version", {"KQDownSys", "--version"}, std::nullopt, true, false, false},
        {"-v", {"KQDownSys", "-v"}, std::nullopt, true, false, false},
        {"--help", {"KQDownSys", "--help"}, std::nullopt, false, true, false},
        {"Qt's options around ours",
         {"KQDownSys", "-platform", "offscreen", "--settings", "a.ini", "-style", "fusion"},
         "a.ini",
         false,
         false,
         false},
        // Read as a run of short options, -reverse would hold a -v.
        {"a Qt option holding the letter v",
         {"KQDownSys", "-reverse"},
         std::nullopt,
         false,
         false,
         false},
        {"--settings without its file",
         {"KQDownSys", "--settings"},
         std::nullopt,
         false,
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Parses the list on its own, with no QApplication reading the arguments first.
        const kq::WindowOptions options = kq::ParseWindowOptions(c.arguments);
        EXPECT_EQ(options.settingsFile, c.settings);
        EXPECT_EQ(options.version, c.version);
        EXPECT_EQ(options.help, c.help);
        // The error is a message text: a non-empty one marks a failed parse, and it is printed if
        // the expectation misses.
        EXPECT_EQ(!options.error.empty(), c.error) << options.error;
        // Whatever the case, failing or not, the help text is filled in and starts with the usage
        // line; rfind at position 0 checks that prefix.
        EXPECT_EQ(options.helpText.rfind("Usage: KQDownSys [options]", 0), 0u) << options.helpText;
    }
}

}  // namespace
