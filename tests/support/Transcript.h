#pragma once
// Golden transcripts of whole downloads: the log entries and the bytes on the line, merged in
// time order into one text and compared with a file stored under tests/data/transcripts/.
//
//     1100.000 log  "Writing Address :0x1000……\r\n"
//     1100.000 >>   01 57 00 10 00 00 ...
//     1126.482 <<   06
//
// Times are milliseconds of virtual time since the download command. A log entry carries the
// time of the tick (or command) that wrote it; ">>" is a write of the tool and "<<" a reply of
// the far end, each at the time it was handed to the line. Entries are shown with CR and LF
// written as \r and \n.
//
// To write the stored files anew after a deliberate change, run the tests with
// KQ_UPDATE_TRANSCRIPTS=1 in the environment (see tests/data/transcripts/README.md) and review
// the difference before committing it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/SimSerialLine.h"
#include "support/TestSupport.h"

namespace kqtest {

class TranscriptRecorder {
  public:
    // Records what is added to the log and the line from now on; times count from origin.
    TranscriptRecorder(const std::vector<std::string>& entries,
                       const std::vector<kqsim::SimSerialLine::Record>& line, kqsim::Micros origin)
        : entries_(entries),
          line_(line),
          origin_(origin),
          entriesSeen_(entries.size()),
          lineSeen_(line.size()) {}

    // Takes in what was added since the last call; new log entries are stamped with now. Call it
    // after the command and after every event and tick (VirtualTime::RunUntil's check does so).
    void Observe(kqsim::Micros now) {
        for (; entriesSeen_ < entries_.size(); ++entriesSeen_) {
            text_ += Stamp(now) + " log  " + Escaped(entries_[entriesSeen_]) + "\n";
        }
        for (; lineSeen_ < line_.size(); ++lineSeen_) {
            const auto& record = line_[lineSeen_];
            text_ +=
                Stamp(record.at) + (record.fromTool ? " >>  " : " <<  ") + Hex(record.bytes) + "\n";
        }
    }

    const std::string& text() const { return text_; }

    static std::string Escaped(const std::string& entry) {
        std::string shown = "\"";
        for (const char c : entry) {
            if (c == '\r') {
                shown += "\\r";
            } else if (c == '\n') {
                shown += "\\n";
            } else {
                shown += c;
            }
        }
        return shown + "\"";
    }

    static std::string Hex(const kq::Bytes& bytes) {
        std::string text;
        char digits[4];
        for (const std::uint8_t b : bytes) {
            std::snprintf(digits, sizeof digits, " %02X", b);
            text += digits;
        }
        return text;
    }

  private:
    std::string Stamp(kqsim::Micros at) const {
        const kqsim::Micros since = at - origin_;
        char text[32];
        std::snprintf(text, sizeof text, "%9lld.%03lld", static_cast<long long>(since / 1000),
                      static_cast<long long>(since % 1000));
        return text;
    }

    const std::vector<std::string>& entries_;
    const std::vector<kqsim::SimSerialLine::Record>& line_;
    kqsim::Micros origin_;
    std::size_t entriesSeen_;
    std::size_t lineSeen_;
    std::string text_;
};

inline std::filesystem::path TranscriptPath(const std::string& name) {
    return std::filesystem::path(KQ_TEST_DATA_DIR) / "transcripts" / (name + ".txt");
}

inline std::string StoredTranscript(const std::string& name) {
    return ReadFileBytes(TranscriptPath(name));
}

// Compares a transcript with the stored one; with KQ_UPDATE_TRANSCRIPTS set, stores it instead.
inline void ExpectStoredTranscript(const std::string& name, const std::string& transcript) {
    const std::filesystem::path path = TranscriptPath(name);
    if (std::getenv("KQ_UPDATE_TRANSCRIPTS") != nullptr) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << transcript;
        std::printf("stored transcript %s\n", path.string().c_str());
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(path))
        << path << " is missing; run with KQ_UPDATE_TRANSCRIPTS=1 to store it";
    // The first line that differs says more than two whole transcripts side by side.
    std::istringstream got(transcript);
    std::istringstream stored(ReadFileBytes(path));
    std::string gotLine;
    std::string storedLine;
    for (int number = 1;; ++number) {
        const bool more = static_cast<bool>(std::getline(got, gotLine));
        const bool moreStored = static_cast<bool>(std::getline(stored, storedLine));
        if (!more && !moreStored) {
            return;
        }
        if (more != moreStored || gotLine != storedLine) {
            ADD_FAILURE() << path.string() << ", line " << number
                          << ":\n  stored: " << (moreStored ? storedLine : "(end)")
                          << "\n  now:    " << (more ? gotLine : "(end)");
            return;
        }
    }
}

// The lines of a transcript whose kind (after the time) is the given one: "log", ">>" or "<<".
inline std::vector<std::string> TranscriptLinesOf(const std::string& transcript,
                                                  const std::string& kind) {
    std::vector<std::string> lines;
    std::istringstream in(transcript);
    for (std::string line; std::getline(in, line);) {
        if (line.size() > 14 && line.compare(14, kind.size(), kind) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace kqtest
