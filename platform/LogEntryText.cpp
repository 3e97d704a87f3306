#include "platform/LogEntryText.h"

#include <cstdio>
#include <vector>

namespace kq {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence that starts at text[i], or 0 when none does
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte, which rules out the bad forms
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// One line of an entry, made safe to show: valid UTF-8, no control characters but tabs.
std::string CleanLine(std::string_view line) {
    std::string clean;
    clean.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t length = Utf8SequenceLength(line, i);
        if (length == 0) {
            clean += kReplacement;
            ++i;
            continue;
        }
        if (length == 1) {
            const char c = line[i];
            const bool control = (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
            clean += control ? ' ' : c;
        } else {
            clean += line.substr(i, length);
        }
        i += length;
    }
    return clean;
}

// The lines of an entry, split at CR LF, LF and lone CR, without the empty lines at its ends.
std::vector<std::string_view> LinesOf(std::string_view entry) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= entry.size(); ++i) {
        if (i == entry.size() || entry[i] == '\r' || entry[i] == '\n') {
            lines.push_back(entry.substr(start, i - start));
            if (i + 1 < entry.size() && entry[i] == '\r' && entry[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    std::size_t first = 0;
    while (first < lines.size() && lines[first].empty()) {
        ++first;
    }
    return {lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end()};
}

}  // namespace

std::string TimeOfDayStamp(const LocalTime& time) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d ", time.hour, time.minute, time.second,
                  time.millisecond);
    return stamp;
}

std::string LogEntryText(const LocalTime& time, std::string_view entry) {
    const std::string stamp = TimeOfDayStamp(time);
    const std::vector<std::string> lines = LogEntryLines(entry);
    if (lines.empty()) {
        return stamp.substr(0, stamp.size() - 1) + "\n";
    }
    const std::string indent(stamp.size(), ' ');
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 0) {
            text += stamp;
        } else if (!lines[i].empty()) {
            text += indent;
        }
        text += lines[i];
        text += '\n';
    }
    return text;
}

std::vector<std::string> LogEntryLines(std::string_view entry) {
    std::vector<std::string> lines;
    for (const std::string_view line : LinesOf(entry)) {
        lines.push_back(CleanLine(line));
    }
    return lines;
}

}  // namespace kq
