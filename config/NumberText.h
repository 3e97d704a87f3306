#pragma once
// Numbers as the tool writes them for the operator and reads them from its settings file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kq {

// The value of one hexadecimal digit (0-9, A-F in either case), or -1 for any other character.
int HexDigitValue(char c);

// Upper-case hexadecimal without prefix and without leading zeros ("0" for zero). A negative
// 32-bit value shows as its eight-digit two's complement.
std::string HexText(std::int64_t value);
// Decimal without leading zeros or blanks.
std::string DecText(std::int64_t value);

// A hexadecimal settings value (digits 0-9, A-F in either case, no prefix) read as a 32-bit
// number: at most eight significant digits; eight digits beginning with 8 to F give a negative
// value. Nothing for any other text.
std::optional<std::int32_t> ParseHexSetting(std::string_view text);
// The same, for a value that must fit one byte (at most FF).
std::optional<std::uint8_t> ParseHexByteSetting(std::string_view text);
// A decimal settings value of digits only, at most max. Nothing for any other text.
std::optional<std::int32_t> ParseDecimalSetting(std::string_view text, std::int32_t max);

}  // namespace kq
