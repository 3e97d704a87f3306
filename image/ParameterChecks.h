#pragma once
// The settings dialog's conversion of hexadecimal text and the fifteen checks its OK button runs
// before the download parameters are stored and saved.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image/DownloadParameters.h"

namespace kq {

// The value of a text of hexadecimal digits (0-9, A-F in either case, leading zeros allowed, no
// prefix, no blanks), or -1 when the text is not such a number. A value above 7FFFFFFFh does not
// fit a signed 32-bit address and is not a number either: -1.
std::int32_t ParseHexText(std::string_view text);

// What the OK button checks: the series as the record holds it (the series list sets it at
// once) and the five address fields exactly as typed.
struct ParameterInputs {
    std::uint8_t plcSeries = 0;
    std::string plcAddressText;
    std::string lowVerText;
    std::string highVerText;
    std::string fileStartText;
    std::string fileEndText;
};

// The outcome of the checks. Each address is converted and kept as soon as its own check
// passes, so a refusal by a later check still carries the values converted before it.
struct ParameterCheckResult {
    std::string_view refusal;  // COMFRM message key of the first failed check; empty: accepted
    std::optional<std::int32_t> plcAddress;
    std::optional<std::int32_t> lowVerAddress;
    std::optional<std::int32_t> highVerAddress;
    std::optional<std::int32_t> fileStartAddress;
    std::optional<std::int32_t> fileEndAddress;

    bool accepted() const { return refusal.empty(); }
};

// Runs the fifteen checks in their order and stops at the first that fails.
ParameterCheckResult CheckDownloadParameters(const ParameterInputs& inputs);

// Stores the converted addresses of a check result in the record; an address that was not
// converted keeps its value.
void StoreConvertedAddresses(const ParameterCheckResult& result, DownloadParameters& params);

}  // namespace kq
