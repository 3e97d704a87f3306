#pragma once
// The line settings of a serial port, as the settings text "baud,parity,data,stop" gives them
// (for example "9600,N,8,1" or "57600,E,8,1").

#include <optional>
#include <string>
#include <string_view>

namespace kq {

struct LineSettings {
    int baud = 9600;
    char parity = 'N';  // 'N' none, 'E' even, 'O' odd
    int dataBits = 8;   // 5 to 8
    int stopBits = 1;   // 1 or 2

    // The bits one byte takes on the line: start bit, data bits, parity bit, stop bits. Ten for
    // "9600,N,8,1", eleven for "57600,E,8,1".
    int BitsPerByte() const { return 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits; }

    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// Reads a settings text: a decimal baud rate above 0, the parity letter N, E or O (either case),
// 5 to 8 data bits and 1 or 2 stop bits, separated by commas, with no blanks. Anything else is
// refused (nothing is returned) rather than guessed at.
std::optional<LineSettings> ParseLineSettings(std::string_view text);

// The settings text of a line: "57600,E,8,1".
std::string LineSettingsText(const LineSettings& settings);

}  // namespace kq
