#pragma once
// Helpers for the command line's tests: its texts as shipped, system files with a parameter
// block for each series, and the check of job records against their JSON schema.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/MessageTexts.h"
#include "config/Settings.h"
#include "engine/BootConfig.h"
#include "support/Kq35Images.h"
#include "support/SystemFiles.h"
#include "support/TestSupport.h"

namespace kqtest {

// The texts of all three sections from a shipped language file.
inline kq::MessageTexts ShippedTexts(const char* languageFile = kq::kEnglishLanguageFile) {
    kq::Settings settings(kq::SettingsFiles{LanguageSourceFolder() / "none.ini",
                                            {LanguageSourceFolder()},
                                            LanguageSourceFolder()});
    settings.setLanguageFile(languageFile);
    kq::MessageTexts texts;
    kq::ReadFrmMainTexts(settings, texts);
    kq::ReadComFrmTexts(settings, texts);
    kq::ReadCliTexts(settings, texts);
    return texts;
}

// A series-3 system file: an image of n bytes (version bytes 2 and 5 at 10h and 11h) with a
// parameter block that sends all of it to plcAddress.
inline std::string Kq35BlockFile(std::size_t n, std::int32_t plcAddress = 0x10000) {
    return Kq35Image(n) + ParameterBlockBytes("     KQ3", {plcAddress, 0x10, 0x11, 0,
                                                           static_cast<std::int32_t>(n) - 1});
}

// A series-1/2 memory image, as such system files are: file offsets are PLC addresses, 16-bit
// words are stored with their bytes exchanged, the vector block (FF00h, FFF00h) carries the ID
// code. With a parameter block that sends the pages from `first` through `last`, which take in
// the vector block and the PLC's ID area (10004h, FE004h); the version bytes at first + 10h
// and first + 11h are 2 and 9.
struct Kq12Image {
    std::string file;
    std::int32_t first = 0;
    std::int32_t last = 0;
};
inline Kq12Image Kq12BlockFile(int series) {
    Kq12Image image;
    image.first = series == 1 ? 0xF100 : 0xFE000;
    image.last = series == 1 ? 0x100FF : 0xFFFFF;
    std::string bytes(static_cast<std::size_t>(image.last) + 1, '\xFF');
    for (std::int32_t a = image.first; a <= image.last; ++a) {
        bytes[static_cast<std::size_t>(a)] = static_cast<char>((a * 29 + (a >> 8) * 7 + 3) & 0xFF);
    }
    PutIdCode(bytes, series == 1 ? 0xFF00 : 0xFFF00, kq::DefaultBootConfig().defaultIdCode);
    bytes[static_cast<std::size_t>(image.first) + 0x10] = 2;
    bytes[static_cast<std::size_t>(image.first) + 0x11] = 9;
    image.file = bytes + ParameterBlockBytes(series == 1 ? "     KQ1" : "     KQ2",
                                             {image.first, image.first + 0x10, image.first + 0x11,
                                              image.first, image.last});
    return image;
}

// Runs the schema check of docs/job-record.schema.json over record files (*.jsonl: one record
// a line) with Debian's python3-jsonschema.
inline ::testing::AssertionResult RecordsFitSchema(
    const std::vector<std::filesystem::path>& files) {
    const std::filesystem::path source = KQ_SOURCE_DIR;
    std::string command = "python3 '" + (source / "tests/cli/validate_job_records.py").string() +
                          "' '" + (source / "docs/job-record.schema.json").string() + "'";
    for (const auto& file : files) {
        command += " '" + file.string() + "'";
    }
    command += " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        return ::testing::AssertionFailure() << "cannot run " << command;
    }
    std::string output;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe.get()) != nullptr) {
        output += chunk;
    }
    const int status = ::pclose(pipe.release());
    if (status != 0 || !output.empty()) {
        return ::testing::AssertionFailure() << "schema check failed (" << status << "):\n"
                                             << output;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace kqtest
