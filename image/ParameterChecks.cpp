#include "image/ParameterChecks.h"

#include <limits>

#include "config/NumberText.h"

namespace kq {

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
// The smallest end of the download in the PLC (PLC address plus length) that the PLC's system
// area accepts.
constexpr std::int64_t kSmallestDownloadEnd = 0x100FF;

}  // namespace

std::int32_t ParseHexText(std::string_view text) {
    // The settings file's reading takes eight digits from 8 up as negative; here they are too
    // large for an address.
    const std::optional<std::int32_t> value = ParseHexSetting(text);
    return value && *value >= 0 ? *value : -1;
}

ParameterCheckResult CheckDownloadParameters(const ParameterInputs& in) {
    ParameterCheckResult result;
    const auto refuse = [&result](std::string_view key) {
        result.refusal = key;
        return result;
    };

    if (in.plcSeries < 1 || in.plcSeries > 3) {
        return refuse("PleaseSertSeries");
    }
    // Only a text of length 0 is empty; blanks are left to the number checks.
    if (in.plcAddressText.empty()) {
        return refuse("AddressCannotNull");
    }
    if (in.lowVerText.empty()) {
        return refuse("LowVerCannotNull");
    }
    if (in.highVerText.empty()) {
        return refuse("HighVerCannotNull");
    }
    if (in.fileStartText.empty()) {
        return refuse("StartAddressCannotNull");
    }
    if (in.fileEndText.empty()) {
        return refuse("EndAddressCannotNull");
    }

    const std::int32_t plcAddress = ParseHexText(in.plcAddressText);
    if (plcAddress < 0) {
        return refuse("PLCDownLoadAddressErr");
    }
    result.plcAddress = plcAddress;
    if ((plcAddress & 0xFF) != 0) {
        return refuse("DownLoadFormate");
    }

    const std::int32_t lowVer = ParseHexText(in.lowVerText);
    if (lowVer < 0) {
        return refuse("LowerVerAddressErr");
    }
    result.lowVerAddress = lowVer;

    const std::int32_t highVer = ParseHexText(in.highVerText);
    if (highVer < 0) {
        return refuse("HighVerAddressErr");
    }
    result.highVerAddress = highVer;

    const std::int32_t fileStart = ParseHexText(in.fileStartText);
    if (fileStart < 0) {
        return refuse("FileStartAddressErr");
    }
    result.fileStartAddress = fileStart;

    const std::int32_t fileEnd = ParseHexText(in.fileEndText);
    if (fileEnd < 0) {
        return refuse("FileEndAddressErr");
    }
    result.fileEndAddress = fileEnd;

    if (fileStart >= fileEnd) {
        return refuse("EndMustBigStart");
    }
    // The length and the end in the PLC are worked out in 64 bits: a range or a sum that does
    // not fit the record's signed 32-bit values is refused at its own check, with a message
    // that names the real fault (80000000h is a multiple of 256, and far above 10100h).
    const std::int64_t length = std::int64_t{fileEnd} - fileStart + 1;
    if (length > kInt32Max) {
        return refuse("DownLoadLengthTooLarge");
    }
    if (length % 256 != 0) {
        return refuse("FileLenthMust");
    }
    const std::int64_t downloadEnd = std::int64_t{plcAddress} + length;
    if (downloadEnd > kInt32Max) {
        return refuse("DownLoadEndTooLarge");
    }
    if (downloadEnd < kSmallestDownloadEnd) {
        return refuse("FileLenthSmall");
    }
    return result;
}

void StoreConvertedAddresses(const ParameterCheckResult& result, DownloadParameters& params) {
    if (result.plcAddress) {
        params.plcAddress = *result.plcAddress;
    }
    if (result.lowVerAddress) {
        params.lowVerAddress = *result.lowVerAddress;
    }
    if (result.highVerAddress) {
        params.highVerAddress = *result.highVerAddress;
    }
    if (result.fileStartAddress) {
        params.fileStartAddress = *result.fileStartAddress;
    }
    if (result.fileEndAddress) {
        params.fileEndAddress = *result.fileEndAddress;
    }
}

}  // namespace kq
