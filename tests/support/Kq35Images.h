#pragma once
// Series-3 system files for whole-download tests, and the flash contents a series-3 PLC must
// hold after their download, worked out here from the file alone.

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/Bytes.h"

namespace kqtest {

// Image bytes that differ from block to block and from page to page, so that a block written
// at the wrong place or from the wrong file offset shows. The version bytes at 10h and 11h are
// the image's lowest and highest hardware version.
inline std::string Kq35Image(std::size_t n, std::uint8_t lowVer = 2, std::uint8_t highVer = 5) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>((i * 167 + (i >> 7) * 29 + (i >> 8) * 13 + 0x5B) & 0xFF);
    }
    if (n > 0x11) {
        bytes[0x10] = static_cast<char>(lowVer);
        bytes[0x11] = static_cast<char>(highVer);
    }
    return bytes;
}

// A settings file for a series-3 download from COM1: PLC address, versions at 10h and 11h, and
// the file range, all in hexadecimal as the settings file keeps them.
inline std::string Kq35Settings(std::int32_t plcAddress, std::int32_t fileStart,
                                std::int32_t fileEnd, const std::string& more = "") {
    char text[512];
    std::snprintf(text, sizeof text,
                  "[COM]\r\nPort=1\r\n"
                  "[PLC]\r\nPlcAddress=%X\r\nPlcSerial=3\r\nLowVerAddress=10\r\n"
                  "HighVerAddress=11\r\n"
                  "[FILE]\r\nFileStartAddress=%X\r\nFileEndAddress=%X\r\n",
                  static_cast<unsigned>(plcAddress), static_cast<unsigned>(fileStart),
                  static_cast<unsigned>(fileEnd));
    return text + more;
}

// What the PLC holds from the download address on when the file bytes from fileStart to
// fileEnd have been written: every 128 bytes form a block; within a block the two bytes of each
// pair change places, an odd last byte stays where it is, and the last block is filled up with
// zeros to its 128 bytes.
inline kq::Bytes Kq35Flash(const std::string& file, std::size_t fileStart, std::size_t fileEnd) {
    const std::string sent = file.substr(fileStart, fileEnd - fileStart + 1);
    kq::Bytes flash;
    for (std::size_t block = 0; block < sent.size(); block += 128) {
        const std::string data = sent.substr(block, 128);
        kq::Bytes held(128, 0x00);
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
            held[i] = static_cast<std::uint8_t>(data[i + 1]);
            held[i + 1] = static_cast<std::uint8_t>(data[i]);
        }
        if (data.size() % 2 == 1) {
            held[data.size() - 1] = static_cast<std::uint8_t>(data.back());
        }
        flash.insert(flash.end(), held.begin(), held.end());
    }
    return flash;
}

}  // namespace kqtest
