// The number parsers and the settings dialog's fifteen checks, against references written the
// plain way: digit by digit with no shortcuts, and the checks as the table of the dialog lists
// them.
#include <array>
#include <cstdint>
#include <limits>
#include <sstream>

#include "config/NumberText.h"
#include "fuzz/oracles/Oracles.h"
#include "image/ParameterChecks.h"

namespace kqfuzz {

namespace {

// Finds the digit by searching both tables rather than by arithmetic on character codes, so it
// does not share the parsers' shortcuts; any other character gives -1.
int ReferenceHexDigit(char c) {
    static const std::string_view lower = "0123456789abcdef";
    static const std::string_view upper = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        if (c == lower[static_cast<std::size_t>(i)] || c == upper[static_cast<std::size_t>(i)]) {
            return i;
        }
    }
    return -1;
}

// The value of a text of hexadecimal digits when it has at most eight after its leading zeros;
// nothing for anything else.
std::optional<std::uint32_t> ReferenceHex(std::string_view text) {
    // An empty text is no number, even though a text of only zeros is one.
    if (text.empty()) {
        return std::nullopt;
    }
    for (const char c : text) {
        if (ReferenceHexDigit(c) < 0) {
            return std::nullopt;
        }
    }
    // A text of only zeros leaves significant empty, and the value is 0. At most eight significant
    // digits always fit in 32 bits: "0000FFFFFFFF" gives 4294967295, while "123456789" (nine
    // digits) gives nothing.
    const std::size_t first = text.find_first_not_of('0');
    const std::string_view significant =
        first == std::string_view::npos ? std::string_view() : text.substr(first);
    if (significant.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : significant) {
        value = value * 16 + static_cast<std::uint32_t>(ReferenceHexDigit(c));
    }
    return value;
}

// Only decimal digits are taken. At most ten significant digits keep the 64-bit sum below 10^10,
// so it cannot overflow before the check against max. Example: "0010" with max 9 gives 10 > 9, so
// nothing.
std::optional<std::int32_t> ReferenceDecimal(std::string_view text, std::int32_t max) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t first = text.find_first_not_of('0');
    const std::string_view significant =
        first == std::string_view::npos ? std::string_view() : text.substr(first);
    if (significant.size() > 10) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : significant) {
        value = value * 10 + (c - '0');
    }
    if (value > max) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// -1 marks a refusal: "7FFFFFFF" gives 2147483647, while "80000000" and "G" both give -1.
std::int32_t ReferenceParseHexText(std::string_view text) {
    const auto value = ReferenceHex(text);
    return value && *value <= 0x7FFFFFFFu ? static_cast<std::int32_t>(*value) : -1;
}

// A negative value shows as its low 32 bits (-1 gives "FFFFFFFF"); any other value shows in full
// 64-bit width, with capital letters and no leading zeros.
std::string ReferenceHexText(std::int64_t value) {
    std::ostringstream out;
    out << std::hex << std::uppercase;
    if (value < 0) {
        out << static_cast<std::uint32_t>(value);
    } else {
        out << static_cast<std::uint64_t>(value);
    }
    return out.str();
}

// An empty refusal means every check passed; the addresses hold each converted value up to the
// field at which a check stopped.
struct ReferenceResult {
    std::string_view refusal;
    std::array<std::optional<std::int32_t>, 5> addresses;  // PLC, low, high, start, end
};

// The fifteen checks, one after the other as the dialog's table lists them.
ReferenceResult ReferenceChecks(const kq::ParameterInputs& in) {
    // The order decides which refusal is named: the series comes first, then every empty field
    // before any conversion, so an empty end address is reported ahead of a bad PLC address.
    ReferenceResult r;
    const std::array<const std::string*, 5> texts = {
        &in.plcAddressText, &in.lowVerText, &in.highVerText, &in.fileStartText, &in.fileEndText};
    static const std::array<std::string_view, 5> emptyKeys = {
        "AddressCannotNull", "LowVerCannotNull", "HighVerCannotNull", "StartAddressCannotNull",
        "EndAddressCannotNull"};
    static const std::array<std::string_view, 5> numberKeys = {
        "PLCDownLoadAddressErr", "LowerVerAddressErr", "HighVerAddressErr", "FileStartAddressErr",
        "FileEndAddressErr"};

    if (in.plcSeries != 1 && in.plcSeries != 2 && in.plcSeries != 3) {
        r.refusal = "PleaseSertSeries";
        return r;
    }
    for (std::size_t i = 0; i < 5; ++i) {
        if (texts[i]->empty()) {
            r.refusal = emptyKeys[i];
            return r;
        }
    }
    for (std::size_t i = 0; i < 5; ++i) {
        const std::int32_t value = ReferenceParseHexText(*texts[i]);
        if (value == -1) {
            r.refusal = numberKeys[i];
            return r;
        }
        r.addresses[i] = value;
        // Tested right after its own conversion, so a PLC address such as "1080" (4224, which is
        // 128 past a multiple of 256) stops the checks with the other four addresses left
        // unconverted.
        if (i == 0 && value % 256 != 0) {
            r.refusal = "DownLoadFormate";
            return r;
        }
    }
    const std::int64_t plc = *r.addresses[0];
    const std::int64_t start = *r.addresses[3];
    const std::int64_t end = *r.addresses[4];
    // Kept in 64 bits: each address is at most 0x7FFFFFFF, so end - start + 1 and plc + length
    // cannot overflow here.
    const std::int64_t length = end - start + 1;
    // Equal start and end addresses are refused too, so the shortest length that passes is 2.
    if (!(start < end)) {
        r.refusal = "EndMustBigStart";
    } else if (length > std::numeric_limits<std::int32_t>::max()) {
        // A length or an end in the PLC beyond 32 bits is refused as too large, before the
        // multiple-of-256 and smallest-end checks that would name the wrong fault.
        r.refusal = "DownLoadLengthTooLarge";
    } else if (length % 256 != 0) {
        // Example: start 0 and end 0x1FF give 512 and pass; end 0x1FE gives 511 and is refused.
        r.refusal = "FileLenthMust";
    } else if (plc + length > std::numeric_limits<std::int32_t>::max()) {
        r.refusal = "DownLoadEndTooLarge";
    } else if (plc + length < 0x100FF) {
        r.refusal = "FileLenthSmall";
    }
    return r;
}

// Shows at most the first 60 bytes, printable ASCII as it is and every other byte as \xNN.
std::string Show(std::string_view text) {
    std::string shown = "\"";
    for (const char c : text.substr(0, 60)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            shown += c;
        } else {
            static const char digits[] = "0123456789ABCDEF";
            shown += "\\x";
            shown += digits[u >> 4];
            shown += digits[u & 15];
        }
    }
    return shown + "\"";
}

Finding CheckParsers(std::string_view text, std::int32_t decimalMax) {
    const auto hex = ReferenceHex(text);
    // The parser is expected to give the reference's 32 bits as a signed number, so texts above
    // 0x7FFFFFFF also count as read.
    const std::optional<std::int32_t> expectedHex =
        hex ? std::optional<std::int32_t>(static_cast<std::int32_t>(*hex)) : std::nullopt;
    if (kq::ParseHexSetting(text) != expectedHex) {
        return "ParseHexSetting " + Show(text);
    }
    // A byte only up to 0xFF: "0FF" gives 255, and "100" gives nothing.
    const std::optional<std::uint8_t> expectedByte =
        hex && *hex <= 0xFF ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*hex))
                            : std::nullopt;
    if (kq::ParseHexByteSetting(text) != expectedByte) {
        return "ParseHexByteSetting " + Show(text);
    }
    if (kq::ParseHexText(text) != ReferenceParseHexText(text)) {
        return "ParseHexText " + Show(text);
    }
    if (kq::ParseDecimalSetting(text, decimalMax) != ReferenceDecimal(text, decimalMax)) {
        return "ParseDecimalSetting " + Show(text) + " up to " + std::to_string(decimalMax);
    }
    // Runs once on the first character of a non-empty text and not at all on an empty one.
    for (const char c : text.substr(0, 1)) {
        if (kq::HexDigitValue(c) != ReferenceHexDigit(c)) {
            return "HexDigitValue " + Show(text.substr(0, 1));
        }
    }
    return std::nullopt;
}

// A value shown in hexadecimal reads back as itself.
Finding CheckHexText(std::int64_t value) {
    // Values outside the 32-bit signed range are only compared as text. A negative one such as -1
    // shows as "FFFFFFFF", which must parse back to -1.
    const std::string text = kq::HexText(value);
    if (text != ReferenceHexText(value)) {
        return "HexText " + std::to_string(value) + " gave " + text;
    }
    if (value >= std::numeric_limits<std::int32_t>::min() &&
        value <= std::numeric_limits<std::int32_t>::max() &&
        kq::ParseHexSetting(text) != static_cast<std::int32_t>(value)) {
        return "HexText " + std::to_string(value) + " does not read back";
    }
    return std::nullopt;
}

}  // namespace

Finding CheckNumberInput(std::string_view input) {
    InputFields fields(input);
    kq::ParameterInputs in;
    // The series comes from a raw byte, so every value from 0 to 255 reaches the series check,
    // including unsupported ones.
    in.plcSeries = fields.Byte();
    in.plcAddressText = fields.Field();
    in.lowVerText = fields.Field();
    in.highVerText = fields.Field();
    in.fileStartText = fields.Field();
    in.fileEndText = fields.Field();
    const std::string_view rest = fields.Rest();

    static const std::array<std::int32_t, 4> decimalMaxima = {
        3, 9, 65535, std::numeric_limits<std::int32_t>::max()};
    // The limit varies with the input byte: series 1 gives 9, 2 gives 65535, 3 gives the 32-bit
    // maximum, and 0 or 4 gives 3.
    const std::int32_t decimalMax = decimalMaxima[in.plcSeries % decimalMaxima.size()];
    // All five fields and the rest of the input go through every parser, not only the field each
    // is meant for.
    for (const std::string_view text :
         {std::string_view(in.plcAddressText), std::string_view(in.lowVerText),
          std::string_view(in.highVerText), std::string_view(in.fileStartText),
          std::string_view(in.fileEndText), rest}) {
        if (Finding finding = CheckParsers(text, decimalMax)) {
            return finding;
        }
    }
    // The first eight bytes of the rest, little-endian, as a value to show.
    std::uint64_t raw = 0;
    // A rest shorter than eight bytes leaves the high bytes zero: "\x01\x02" gives 0x0201 = 513.
    for (std::size_t i = 0; i < 8 && i < rest.size(); ++i) {
        raw |= std::uint64_t{static_cast<unsigned char>(rest[i])} << (8 * i);
    }
    // Checks the full 64 bits as a signed value and also the low 32 bits sign-extended, so
    // negative 32-bit values get the read-back test.
    for (const std::int64_t value : {static_cast<std::int64_t>(raw),
                                     static_cast<std::int64_t>(static_cast<std::int32_t>(raw))}) {
        if (Finding finding = CheckHexText(value)) {
            return finding;
        }
    }

    const kq::ParameterCheckResult result = kq::CheckDownloadParameters(in);
    const ReferenceResult expected = ReferenceChecks(in);
    const std::array<std::optional<std::int32_t>, 5> got = {
        result.plcAddress, result.lowVerAddress, result.highVerAddress, result.fileStartAddress,
        result.fileEndAddress};
    // Both the refusal and all five converted values must agree, so a checker that converts a
    // field the reference never reached is caught too.
    if (result.refusal != expected.refusal || got != expected.addresses) {
        return "the checks of series " + std::to_string(in.plcSeries) + ", " +
               Show(in.plcAddressText) + ", " + Show(in.lowVerText) + ", " + Show(in.highVerText) +
               ", " + Show(in.fileStartText) + ", " + Show(in.fileEndText) + " gave \"" +
               std::string(result.refusal) + "\" where the reference gives \"" +
               std::string(expected.refusal) + "\"" +
               (got != expected.addresses ? " and other converted values" : "");
    }

    // What the record keeps: the converted values, the others as they were.
    kq::DownloadParameters params;
    // -7 cannot come from a conversion, which yields 0 or more, so a field the checks did not
    // convert must still hold -7 after the store.
    params.plcAddress = params.lowVerAddress = params.highVerAddress = params.fileStartAddress =
        params.fileEndAddress = -7;
    kq::StoreConvertedAddresses(result, params);
    const std::array<std::int32_t, 5> stored = {params.plcAddress, params.lowVerAddress,
                                                params.highVerAddress, params.fileStartAddress,
                                                params.fileEndAddress};
    for (std::size_t i = 0; i < 5; ++i) {
        if (stored[i] != expected.addresses[i].value_or(-7)) {
            return "the record keeps another value than was converted";
        }
    }
    return std::nullopt;
}

}  // namespace kqfuzz
