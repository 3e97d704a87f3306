/*
 * Parses and prints the "baud,parity,data,stop" settings text. The text is split at every comma,
 * and each number field must be plain digits. All four values are range-checked before any is
 * stored, so a refused text gives back nothing half-filled.
 */
#include "engine/LineSettings.h"

#include <charconv>
#include <vector>

namespace kq {

namespace {

constexpr int kMaxBaud = 4'000'000;

std::vector<std::string_view> SplitAtCommas(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // With no comma left, comma is npos and substr takes the rest, so an empty text or a
        // trailing comma gives an empty last field: "9600,N,8," has four fields and fails in
        // Decimal.
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

// Digits only: from_chars alone would take a leading minus sign.
std::optional<int> Decimal(std::string_view field) {
    // At most nine digits keeps the value at or below 999,999,999, so it always fits an int and
    // from_chars cannot overflow.
    if (field.empty() || field.size() > 9) {
        return std::nullopt;
    }
    for (const char c : field) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    int value = 0;
    std::from_chars(field.data(), field.data() + field.size(), value);
    return value;
}

}  // namespace

std::optional<LineSettings> ParseLineSettings(std::string_view text) {
    const std::vector<std::string_view> fields = SplitAtCommas(text);
    // The parity field must be one letter; a fifth field, as in "9600,N,8,1,x", or a missing one
    // is refused.
    if (fields.size() != 4 || fields[1].size() != 1) {
        return std::nullopt;
    }
    LineSettings settings;
    const auto baud = Decimal(fields[0]);
    const auto dataBits = Decimal(fields[2]);
    const auto stopBits = Decimal(fields[3]);
    if (!baud || *baud < 1 || *baud > kMaxBaud || !dataBits || *dataBits < 5 || *dataBits > 8 ||
        !stopBits || (*stopBits != 1 && *stopBits != 2)) {
        return std::nullopt;
    }
    switch (fields[1][0]) {
        case 'N':
        case 'n':
            settings.parity = 'N';
            break;
        case 'E':
        case 'e':
            settings.parity = 'E';
            break;
        case 'O':
        case 'o':
            settings.parity = 'O';
            break;
        default:
            return std::nullopt;
    }
    settings.baud = *baud;
    settings.dataBits = *dataBits;
    settings.stopBits = *stopBits;
    return settings;
}

std::string LineSettingsText(const LineSettings& settings) {
    return std::to_string(settings.baud) + "," + settings.parity + "," +
           std::to_string(settings.dataBits) + "," + std::to_string(settings.stopBits);
}

}  // namespace kq
