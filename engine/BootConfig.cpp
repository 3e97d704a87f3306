#include "engine/BootConfig.h"

#include <optional>
#include <string_view>

#include "config/NumberText.h"
#include "config/Settings.h"

namespace kq {

namespace {

// The built-in values. The wake-up text is answered by the series-3 boot loader; the ID code is
// what a normal series-1/2 download presents.
constexpr WakeUpSequence kDefaultWakeUp = {'K', 'Q', 'D', 'W', 'N', '3', '5', '2', '1', '7'};
constexpr IdCode kDefaultIdCode = {0x4B, 0x51, 0x44, 0x53, 0x59, 0x53, 0x31};

// The fixed vectors at DC..FB: eight 4-byte entries whose low three bytes point at the boot
// loader's fixed handlers; the top byte of each holds an ID-code byte, except the third (E7),
// which stays erased (FFh).
constexpr VectorPatch kVectorPatchFrame = {
    0x00, 0xF0, 0x00, 0x00,  // DC..DF, ID byte 1 at DF
    0x04, 0xF0, 0x00, 0x00,  // E0..E3, ID byte 2 at E3
    0x08, 0xF0, 0x00, 0xFF,  // E4..E7
    0x0C, 0xF0, 0x00, 0x00,  // E8..EB, ID byte 3 at EB
    0x10, 0xF0, 0x00, 0x00,  // EC..EF, ID byte 4 at EF
    0x14, 0xF0, 0x00, 0x00,  // F0..F3, ID byte 5 at F3
    0x18, 0xF0, 0x00, 0x00,  // F4..F7, ID byte 6 at F7
    0x1C, 0xF0, 0x00, 0x00,  // F8..FB, ID byte 7 at FB
};

constexpr const char* kBootSection = "Boot";

// Exactly 2N hexadecimal digits, two for each byte.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> ParseHexBytes(std::string_view text) {
    if (text.size() != 2 * N) {
        return std::nullopt;
    }
    std::array<std::uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) {
        const int high = HexDigitValue(text[2 * i]);
        const int low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return bytes;
}

std::optional<WakeUpSequence> ParseWakeUp(std::string_view text) {
    if (text.size() != 10 || text == kKq35BootLoaderReply) {
        return std::nullopt;
    }
    WakeUpSequence bytes{};
    for (std::size_t i = 0; i < 10; ++i) {
        const char c = text[i];
        const bool fits = i < 5 ? (c >= 'A' && c <= 'Z') : (c >= '0' && c <= '9');
        if (!fits) {
            return std::nullopt;
        }
        bytes[i] = static_cast<std::uint8_t>(c);
    }
    return bytes;
}

}  // namespace

VectorPatch VectorPatchFor(const IdCode& idCode) {
    VectorPatch patch = kVectorPatchFrame;
    for (std::size_t i = 0; i < idCode.size(); ++i) {
        patch[static_cast<std::size_t>(kIdCodePositions[i] - kVectorPatchFirstOffset)] = idCode[i];
    }
    return patch;
}

bool VectorPatchCarries(const VectorPatch& patch, const IdCode& idCode) {
    for (std::size_t i = 0; i < idCode.size(); ++i) {
        if (patch[static_cast<std::size_t>(kIdCodePositions[i] - kVectorPatchFirstOffset)] !=
            idCode[i]) {
            return false;
        }
    }
    return true;
}

BootConfig DefaultBootConfig() {
    return BootConfig{kDefaultWakeUp, kDefaultIdCode, VectorPatchFor(kDefaultIdCode)};
}

std::variant<BootConfig, BadSetting> ReadBootConfig(const Settings& settings) {
    BootConfig config = DefaultBootConfig();

    if (const auto text = settings.FindSetting(kBootSection, "WakeUp")) {
        const auto wakeUp = ParseWakeUp(*text);
        if (!wakeUp) {
            return BadSetting{"[Boot] WakeUp"};
        }
        config.wakeUp = *wakeUp;
    }
    if (const auto text = settings.FindSetting(kBootSection, "IdCode")) {
        const auto idCode = ParseHexBytes<7>(*text);
        if (!idCode) {
            return BadSetting{"[Boot] IdCode"};
        }
        config.defaultIdCode = *idCode;
        config.vectorPatch = VectorPatchFor(*idCode);
    }
    if (const auto text = settings.FindSetting(kBootSection, "VectorPatch")) {
        const auto patch = ParseHexBytes<32>(*text);
        if (!patch || !VectorPatchCarries(*patch, config.defaultIdCode)) {
            return BadSetting{"[Boot] VectorPatch"};
        }
        config.vectorPatch = *patch;
    }
    return config;
}

}  // namespace kq
