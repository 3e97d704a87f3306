#pragma once
// Series-1/2 memory images for whole-download runs, and the flash a series-1/2 PLC must hold
// after their download, worked out here from the file and the PLC's own values alone.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/BootConfig.h"
#include "support/SystemFiles.h"

namespace kqtest {

using Kq12Page = std::array<std::uint8_t, 256>;
// A PLC's flash by page address; a page not listed reads FFh throughout.
using Kq12Flash = std::map<std::uint32_t, Kq12Page>;

// The PLC address of the ID area whose page gets the PLC's ID and hardware version.
inline std::int32_t Kq12IdArea(int series) {
    return series == 1 ? 0x10004 : 0xFE004;
}
// The vector block whose ID-code positions the start check reads from the image.
inline std::int32_t Kq12VectorBlock(int series) {
    return series == 1 ? 0xFF00 : 0xFFF00;
}

// A memory image of length bytes whose file offsets are its PLC addresses (so that the start
// check finds the vector block): bytes that differ from page to page, the image's hardware-
// version range at 10h and 11h, and the ID code in the vector block.
inline std::string Kq12MemoryImage(std::size_t length, int series, std::uint8_t lowVer,
                                   std::uint8_t highVer, const kq::IdCode& idCode) {
    std::string image(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        image[i] = static_cast<char>((i * 13 + (i >> 8) * 5 + 0x27) & 0xFF);
    }
    image[0x10] = static_cast<char>(lowVer);
    image[0x11] = static_cast<char>(highVer);
    PutIdCode(image, static_cast<std::size_t>(Kq12VectorBlock(series)), idCode);
    return image;
}

// What a series-1/2 download writes, and what the PLC brings to it.
struct Kq12Written {
    int series = 1;
    bool normal = true;  // download mode 1; otherwise a factory download
    std::int32_t plcAddress = 0;
    std::int32_t fileStart = 0;
    std::int32_t fileEnd = 0;
    std::array<std::uint8_t, 8> plcId{};  // read from the PLC's ID page (normal download)
    std::uint8_t plcHigh = 0;             // read from its information page (normal download)
    std::uint8_t plcLow = 0;
    std::uint8_t factoryHi = 0;  // [HardwareVerNo] Hi and Lo (factory download)
    std::uint8_t factoryLo = 0;
    kq::VectorPatch vectorPatch{};
};

// The flash the PLC must hold after a complete download: every page erased but those the erase
// keeps; the image bytes with the two bytes of every pair exchanged (an odd last byte with the
// fill byte after it), FFh after the image up to the end of its last page; the ID area's page
// with the PLC's ID and version (normal download) or the settings file's version (factory
// download); the vector patch over FFDC..FFFB.
inline Kq12Flash Kq12ExpectedFlash(const Kq12Flash& before,
                                   const std::vector<std::uint32_t>& keptByErase,
                                   const std::string& file, const Kq12Written& w) {
    Kq12Flash flash;
    for (const std::uint32_t kept : keptByErase) {
        if (const auto page = before.find(kept); page != before.end()) {
            flash[kept] = page->second;
        }
    }
    const std::int32_t n = w.fileEnd - w.fileStart + 1;
    for (std::int32_t j = 0; j < (n + 255) / 256 * 256; j += 256) {
        flash[static_cast<std::uint32_t>(w.plcAddress + j) & ~0xFFu].fill(0xFF);
    }
    const auto put = [&flash](std::uint32_t address, std::uint8_t value) {
        flash[address & ~0xFFu][address & 0xFF] = value;
    };
    // An odd last byte changes places with the fill byte after it.
    for (std::int32_t j = 0; j < n; ++j) {
        put(static_cast<std::uint32_t>(w.plcAddress + (j ^ 1)),
            static_cast<std::uint8_t>(file[static_cast<std::size_t>(w.fileStart + j)]));
    }
    const std::int32_t idArea = Kq12IdArea(w.series);
    if (w.plcAddress <= idArea && idArea < w.plcAddress + n) {
        const std::uint32_t idPage = static_cast<std::uint32_t>(idArea) & ~0xFFu;
        if (w.normal) {
            for (std::uint32_t i = 0; i < 8; ++i) {
                put(idPage + 4 + i, w.plcId[i]);
            }
            put(idPage + 32, w.plcHigh);
            put(idPage + 33, w.plcLow);
        } else {
            put(idPage + 32, w.factoryHi);
            put(idPage + 33, w.factoryLo);
        }
    }
    if (w.plcAddress <= 0xFF00 && w.plcAddress + n >= 0xFFE8) {
        for (std::uint32_t i = 0; i < w.vectorPatch.size(); ++i) {
            put(0xFFDC + i, w.vectorPatch[i]);
        }
    }
    return flash;
}

}  // namespace kqtest
