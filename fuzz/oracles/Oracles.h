#pragma once
// The properties the fuzz targets hold the code to, one checking function per target. Each takes
// the bytes of one input and returns a description of the first property it breaks, or nothing.
// The fuzz targets abort on a description; the ordinary test suite runs the same functions over
// the committed corpus and the regression cases, without libFuzzer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kqfuzz {

using Finding = std::optional<std::string>;
using Oracle = Finding (*)(std::string_view input);

// The INI reader and writer and the settings file's edits. The input is a flags byte, then the
// section, key and value of one write, each ended by an FFh byte, then the file's text: any
// bytes. Flags: bit 0, no file yet; bit 1, the tool runs in English.
Finding CheckIniInput(std::string_view input);

// The number parsers and the settings dialog's fifteen checks, against plain reference
// implementations. The input is the series byte, then the five address field texts, each ended
// by an FFh byte, the rest as the sixth text for the parsers alone.
Finding CheckNumberInput(std::string_view input);

// The system file read by offset and its parameter block. The input is the whole file.
Finding CheckSystemFileInput(std::string_view input);

// Whole downloads of both series against a PLC the input plays. The input is a setup byte (the
// series, the download mode, its size and range, whether the PLC's version fits; one bit kept for
// the fast link), then the PLC's choices for each request it receives.
Finding CheckProtocolInput(std::string_view input);

struct FuzzTarget {
    const char* name;  // the target's executable and its folders under fuzz/corpus and
                       // fuzz/regressions
    Oracle check;
};

// Every fuzz target's oracle.
const std::vector<FuzzTarget>& FuzzTargets();

// Cuts an input into fields ended by an FFh byte (a byte no UTF-8 or GBK text holds); past the
// last one the rest is one field, and past the input every field is empty.
class InputFields {
  public:
    explicit InputFields(std::string_view input) : rest_(input) {}
    unsigned char Byte();
    std::string_view Field();
    std::string_view Rest() const { return rest_; }

  private:
    std::string_view rest_;
};

}  // namespace kqfuzz
