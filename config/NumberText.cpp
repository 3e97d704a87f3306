/*
 * Converts between numbers and their hexadecimal or decimal text, for display and for settings
 * values; the parsers return nothing for empty text, any non-digit or a value past their limit.
 */
#include "config/NumberText.h"

#include <cstdio>

namespace kq {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string HexText(std::int64_t value) {
    char text[20];
    if (value < 0) {
        // Only the low 32 bits are shown, so -1 prints as FFFFFFFF; 20 chars hold the 16 digits of
        // any non-negative int64 plus the NUL.
        std::snprintf(text, sizeof text, "%X",
                      static_cast<unsigned>(static_cast<std::uint32_t>(value)));
    } else {
        std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    }
    return text;
}

std::string DecText(std::int64_t value) {
    return std::to_string(value);
}

std::optional<std::int32_t> ParseHexSetting(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Checked after each digit, so the uint64 never overflows; leading zeros pass, since
        // 000000010 still gives 16.
        if (value > 0xFFFFFFFFull) {
            return std::nullopt;  // more than eight significant digits
        }
    }
    // The uint32 cast turns eight digits from 8 up into a negative value: FFFFFFFF becomes -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::optional<std::uint8_t> ParseHexByteSetting(std::string_view text) {
    const auto value = ParseHexSetting(text);
    // FFFFFFFF parses as -1, so it is refused here along with anything above FF.
    if (!value || *value < 0 || *value > 0xFF) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*value);
}

std::optional<std::int32_t> ParseDecimalSetting(std::string_view text, std::int32_t max) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        // Checked after each digit in 64 bits, so a long run of digits fails here before the sum
        // can overflow.
        if (value > max) {
            return std::nullopt;
        }
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace kq
