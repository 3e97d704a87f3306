#include "engine/IdCodeCheck.h"

#include <array>
#include <utility>

namespace kq {

std::int32_t VectorBlockAddress(std::uint8_t plcSeries) {
    switch (plcSeries) {
        case 1:
            return 0x0FF00;
        case 2:
            return 0xFFF00;
        default:
            return 0;
    }
}

bool CheckIDInSys(const DownloadParameters& params, SystemFile& file, const IdCode& idCode) {
    if (params.plcSeries == 3) {
        return true;
    }
    if (params.plcSeries != 1 && params.plcSeries != 2) {
        return false;
    }
    const std::int64_t block = VectorBlockAddress(params.plcSeries);
    // The file end offset is compared with the PLC address of the block's last byte, as the
    // boot loader's tools always have: a range ending before it cannot hold the block.
    if (params.fileEndAddress < block + 255 || params.plcAddress > block) {
        return false;
    }
    const std::int64_t offset = block - params.plcAddress + params.fileStartAddress;
    std::array<std::uint8_t, 256> vectors{};
    if (!file.Seek(offset) || file.Read(vectors.data(), vectors.size()) != vectors.size()) {
        return false;
    }
    // The file holds the image as byte-swapped 16-bit words.
    for (std::size_t i = 0; i < vectors.size(); i += 2) {
        std::swap(vectors[i], vectors[i + 1]);
    }
    for (std::size_t i = 0; i < idCode.size(); ++i) {
        if (vectors[static_cast<std::size_t>(kIdCodePositions[i])] != idCode[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace kq
