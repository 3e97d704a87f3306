#pragma once
// The words and numbers both faces show for a download's progress record: the window's status
// area and the command line's progress line. Everything is computed from the record, the texts
// of the chosen language and the current time of the engine's clock, so a face only lays it out
// and a test drives it in virtual time.
//
// Texts with values carry named places in braces, for example "Block {n} of {total}", so that
// each language puts the numbers where its own word order wants them.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "config/MessageTexts.h"
#include "engine/DownloadProgress.h"

namespace kq {

// Waiting this long for the boot loader's first answer brings up the hint to check the PLC,
// the cable and the port.
inline constexpr std::int64_t kConnectingHintMicros = 10'000'000;

// Each "{name}" in text replaced by its value; places without a value stay as they are.
std::string FillPlaceholders(
    std::string_view text,
    std::initializer_list<std::pair<std::string_view, std::string_view>> values);

// A duration for a status line, in whole seconds: "0:07", "1:43", "1:02:03". Negative
// durations show as "0:00".
std::string ShortDuration(std::int64_t micros);
// The same rounded up to the next whole second, for a time left: a wait of 0.2 s is "0:01".
std::string ShortDurationUp(std::int64_t micros);
// A duration for the log, rounded to the nearest second: "43 s", "1 min 43 s" (the language's
// DurationSeconds and DurationMinutes texts).
std::string LongDuration(const MessageTexts& texts, std::int64_t micros);
// Bytes per second over a duration, rounded to the nearest whole byte; a duration under one
// microsecond counts as one.
std::int64_t BytesPerSecond(std::int64_t bytes, std::int64_t micros);

// The log line after a finished download, without its CR LF: the bytes written, the time from
// the download command to the finish and the rate, for example
// "65536 bytes written in 1 min 43 s (636 bytes/s)". After a read-back that found every page as
// written it says so, with the time the read-back took.
std::string DownloadSummaryLine(const MessageTexts& texts, const DownloadProgress& progress);

// What a face shows of a progress record at a moment. An empty text is not to be shown.
struct ProgressTexts {
    // The phase ("Connecting to the PLC", "Erasing", ...); once ended, the outcome.
    std::string phase;
    // While writing and after: "Block n of N" (series 3) or "Page n of N" (series 1/2), n being
    // the blocks the PLC has confirmed.
    std::string blocks;
    // From the download command to now, or to the end: "Elapsed 1:43".
    std::string elapsed;
    // While writing and finishing: "Time left 0:07", counted down from the latest estimate,
    // or "Time left: estimating" until the time per block is measured.
    std::string timeLeft;
    // While connecting, the seconds waited for the boot loader; during a pause, the seconds
    // until it ends (the erase count-down).
    std::string wait;
    // While connecting, from 10 s of waiting on: what the operator should check.
    std::string hint;
    // After a download that ended other than finished once the erase command had gone out: the
    // PLC has no system program left (a face shows it in a warning colour).
    std::string warning;
    // The bytes confirmed out of the bytes to send, in thousandths, for a progress bar.
    int permille = 0;
};

ProgressTexts DescribeProgress(const MessageTexts& texts, const DownloadProgress& progress,
                               std::int64_t nowMicros);

// The name of a phase and of an outcome in the operator's language ("" for Idle and None).
const std::string& PhaseText(const MessageTexts& texts, DownloadPhase phase);
const std::string& OutcomeText(const MessageTexts& texts, DownloadOutcome outcome);

}  // namespace kq
