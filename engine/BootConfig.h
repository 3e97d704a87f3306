#pragma once
// The fixed byte sequences of the two boot loaders. Each has a built-in default here, in one
// place; a site whose PLCs need other values overrides them in the settings file, section
// [Boot]: WakeUp (ten characters), IdCode (14 hexadecimal digits), VectorPatch (64 hexadecimal
// digits).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace kq {

class Settings;

using WakeUpSequence = std::array<std::uint8_t, 10>;
using IdCode = std::array<std::uint8_t, 7>;
using VectorPatch = std::array<std::uint8_t, 32>;

// The series-3 boot loader's answer to the wake-up sequence.
inline constexpr std::string_view kKq35BootLoaderReply = "QMHTR40317";

// Offsets in the 256-byte vector block of the seven ID-code bytes, in code order.
inline constexpr std::array<int, 7> kIdCodePositions = {0xDF, 0xE3, 0xEB, 0xEF, 0xF3, 0xF7, 0xFB};
// The vector patch covers vector block offsets DC to FB.
inline constexpr int kVectorPatchFirstOffset = 0xDC;

struct BootConfig {
    // Series 3: written to wake the boot loader; five capital letters then five digits.
    WakeUpSequence wakeUp{};
    // Series 1/2: the ID code a normal download presents and expects in the image's vectors.
    IdCode defaultIdCode{};
    // Series 1/2: the vector block bytes at offsets DC..FB written in place of the image's,
    // carrying defaultIdCode at the seven ID-code offsets.
    VectorPatch vectorPatch{};
};

// The built-in values.
BootConfig DefaultBootConfig();

// A settings value that does not have its form, named as "[Section] Key".
struct BadSetting {
    std::string key;
};

// The built-in values with the settings file's overrides applied, or the first bad override (a
// vector patch that disagrees with the ID code is bad too, and so is a wake-up equal to the boot
// loader's answer: on a line that echoes, its echo could not be told from the answer).
// With an ID code override and no vector patch override, the built-in patch carries the new code.
std::variant<BootConfig, BadSetting> ReadBootConfig(const Settings& settings);

// The built-in vector patch's fixed bytes with the given ID code at its seven offsets.
VectorPatch VectorPatchFor(const IdCode& idCode);
// True when the patch carries the ID code at the seven ID-code offsets.
bool VectorPatchCarries(const VectorPatch& patch, const IdCode& idCode);

}  // namespace kq
