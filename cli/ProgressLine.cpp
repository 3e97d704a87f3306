/*
 * Measures UTF-8 text in terminal columns and builds progress lines from ProgressTexts that are
 * already formatted. The terminal form adds a twelve-cell bar when there are bytes to send; the
 * plain form adds a percentage once writing has started. PlainProgressSchedule keeps the last
 * printed phase and tenth between calls, so one object serves one download and sees its records in
 * turn.
 */
#include "cli/ProgressLine.h"

#include <cstdint>
#include <vector>

namespace kq::cli {

namespace {

constexpr int kBarCells = 12;

// The code point of the UTF-8 sequence at text[i] and its length; a byte that starts no valid
// sequence counts as one character of its own.
std::pair<char32_t, std::size_t> CodePointAt(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 1;
    char32_t cp = lead;
    // Lead bytes 0xC0-0xDF, 0xE0-0xEF and 0xF0-0xF7 start sequences of two, three and four bytes,
    // and their low bits begin the code point.
    if (lead >= 0xC0 && lead < 0xE0) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
        cp = lead & 0x07;
    }
    // A stray continuation byte, a sequence cut off at the text's end, or a bad continuation byte
    // gives the lead byte alone with length 1, so every scan advances.
    if (length == 1 || i + length > text.size()) {
        return {lead, 1};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return {lead, 1};
        }
        // For é, bytes C3 A9: cp starts as 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    return {cp, length};
}

int CodePointWidth(char32_t cp) {
    // Combining marks take no column of their own.
    if ((cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x20D0 && cp <= 0x20FF) ||
        (cp >= 0xFE20 && cp <= 0xFE2F)) {
        return 0;
    }
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) ||
                      (cp >= 0x3041 && cp <= 0x33FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
                      (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
    return wide ? 2 : 1;
}

std::string JoinParts(const std::vector<std::string>& parts) {
    std::string line;
    for (const std::string& part : parts) {
        if (part.empty()) {
            continue;
        }
        // Empty parts are skipped, so a missing field leaves no double gap between the two-space
        // separators.
        line += (line.empty() ? "" : "  ") + part;
    }
    return line;
}

std::string Percent(const ProgressTexts& shown) {
    // Integer division truncates: 455 permille shows 45%.
    return std::to_string(shown.permille / 10) + "%";
}

}  // namespace

int DisplayWidth(std::string_view text) {
    int width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto [cp, length] = CodePointAt(text, i);
        width += CodePointWidth(cp);
        i += length;
    }
    return width;
}

std::string FitToColumns(std::string_view text, int columns) {
    int width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto [cp, length] = CodePointAt(text, i);
        const int w = CodePointWidth(cp);
        // Stops before the first character that would overflow, so a wide character at the edge is
        // dropped whole; zero-width marks after the last fitting character are still kept.
        if (width + w > columns) {
            return std::string(text.substr(0, i));
        }
        width += w;
        i += length;
    }
    return std::string(text);
}

std::string TerminalProgressLine(const ProgressTexts& shown, const DownloadProgress& progress) {
    std::string head = shown.phase;
    if (progress.bytesToSend > 0) {
        // For example, 455 permille fills 455 * 12 / 1000 = 5 cells and leaves 7 dashes; with
        // nothing to send, the bar and percentage are left out.
        const int filled = shown.permille * kBarCells / 1000;
        head += " [" + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(kBarCells - filled), '-') + "] " +
                Percent(shown);
    }
    return JoinParts(
        {head, shown.blocks, shown.elapsed, shown.timeLeft, shown.wait, shown.hint, shown.warning});
}

std::string PlainProgressLine(const ProgressTexts& shown, const DownloadProgress& progress) {
    // Before writing has a start time, the percentage is an empty string, which JoinParts drops.
    const bool writingOrLater = progress.writingStartedAt.has_value();
    return JoinParts({shown.phase, writingOrLater ? Percent(shown) : "", shown.blocks,
                      shown.elapsed, shown.timeLeft, shown.warning});
}

bool PlainProgressSchedule::Due(const DownloadProgress& progress) {
    // Tenths come from the acknowledged bytes, not from permille; with zero bytes to send they
    // stay 0 instead of dividing by zero.
    const int tenth = progress.bytesToSend > 0
                          ? static_cast<int>(progress.bytesAcknowledged * 10 / progress.bytesToSend)
                          : 0;
    const bool writing =
        progress.phase == DownloadPhase::Writing || progress.phase == DownloadPhase::Finishing;
    // Any change of phase is due, even a return to an earlier one; while writing or finishing, a
    // jump of several tenths gives one line, not one per tenth.
    const bool due = progress.phase != phase_ || (writing && tenth > tenth_);
    if (due) {
        phase_ = progress.phase;
        tenth_ = tenth;
    }
    return due;
}

}  // namespace kq::cli
