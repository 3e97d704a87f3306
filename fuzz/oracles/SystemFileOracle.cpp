// A system file of any bytes: read by offset as the download reads it, and its parameter block,
// against a reading of the block format done byte by byte.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "fuzz/oracles/Oracles.h"
#include "image/ParameterBlock.h"
#include "image/SystemFile.h"

namespace kqfuzz {

namespace {

// One file per process, in memory where the machine has a folder for it, rewritten for each
// input and removed when the process ends.
class ScratchFile {
  public:
    // /dev/shm is used when it is a folder, so each rewrite stays in memory; otherwise the
    // temporary folder is used. The error_code overloads keep a missing folder from throwing. The
    // process id in the name keeps parallel fuzzing processes apart.
    ScratchFile() {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path folder =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path(ec);
        path_ = folder / ("kq-sysfile-" + std::to_string(::getpid()) + ".sys");
    }
    ~ScratchFile() {
        std::error_code ec;
        // The error_code overload keeps a file that is already gone from throwing out of the
        // destructor.
        std::filesystem::remove(path_, ec);
    }
    bool Write(std::string_view bytes) const {
        // O_TRUNC empties the file first, so a shorter input never keeps the tail of a longer one,
        // and the block is read from that tail.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        std::size_t done = 0;
        // write may take fewer bytes than asked, so it loops; a zero or negative return stops it,
        // and the size check below then reports failure.
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // The descriptor is closed even after a short write; success needs both the close and
        // every byte.
        return ::close(fd) == 0 && done == bytes.size();
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Builds the value from the highest byte down: bytes 01 00 00 00 give 1, and FF FF FF FF give
// 0xFFFFFFFF, which the subtraction turns into -1. The caller must have four bytes from at on.
std::int32_t ReferenceInt32(std::string_view bytes, std::size_t at) {
    std::int64_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value * 256 + static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    if (value >= 0x80000000LL) {
        value -= 0x100000000LL;
    }
    return static_cast<std::int32_t>(value);
}

// Only leading blanks are skipped, so "     KQ1" gives 1, but "KQ1     " keeps its trailing blanks
// and gives 0, as does an all-blank field.
int ReferenceSeries(std::string_view field) {
    std::size_t first = 0;
    while (first < field.size() && field[first] == ' ') {
        ++first;
    }
    const std::string_view name = field.substr(first);
    static const std::array<std::pair<std::string_view, int>, 10> names = {{
        {"KQ1", 1},
        {"kq1", 1},
        {"KQ2", 2},
        {"kq2", 2},
        {"kqm", 2},
        {"KQM", 2},
        {"KQ3", 3},
        {"kq3", 3},
        {"kq5", 3},
        {"KQ5", 3},
    }};
    for (const auto& [known, series] : names) {
        if (name == known) {
            return series;
        }
    }
    return 0;
}

// In the last 45 bytes, the marker takes bytes 0 to 16, the name 17 to 24, and five 4-byte values
// start at 25, 29, 33, 37 and 41, ending exactly at 45. A file of exactly 45 bytes is all block.
std::optional<kq::ParameterBlock> ReferenceBlock(std::string_view file) {
    if (file.size() < 45) {
        return std::nullopt;
    }
    const std::string_view block = file.substr(file.size() - 45);
    if (block.substr(0, 17) != "DownloadParameter") {
        return std::nullopt;
    }
    kq::ParameterBlock b;
    b.plcSeries = static_cast<std::uint8_t>(ReferenceSeries(block.substr(17, 8)));
    b.plcAddress = ReferenceInt32(block, 25);
    b.lowVerAddress = ReferenceInt32(block, 29);
    b.highVerAddress = ReferenceInt32(block, 33);
    b.fileStartAddress = ReferenceInt32(block, 37);
    b.fileEndAddress = ReferenceInt32(block, 41);
    return b;
}

// Two absent blocks agree; one absent and one present do not.
bool SameBlock(const std::optional<kq::ParameterBlock>& a,
               const std::optional<kq::ParameterBlock>& b) {
    if (!a || !b) {
        return !a && !b;
    }
    return a->plcSeries == b->plcSeries && a->plcAddress == b->plcAddress &&
           a->lowVerAddress == b->lowVerAddress && a->highVerAddress == b->highVerAddress &&
           a->fileStartAddress == b->fileStartAddress && a->fileEndAddress == b->fileEndAddress;
}

// Reads count bytes from offset on as the download does, and compares them with the input.
Finding CheckReadAt(kq::SystemFile& file, std::string_view bytes, std::int64_t offset,
                    std::size_t count) {
    const std::string where =
        " at " + std::to_string(offset) + " of " + std::to_string(bytes.size()) + " bytes";
    // Every offset passed here is zero or more, including ones past the end, so a refused seek is
    // a finding.
    if (!file.Seek(offset)) {
        return "the system file cannot be positioned" + where;
    }
    std::string got(count, '\0');
    const std::size_t read = file.Read(reinterpret_cast<std::uint8_t*>(got.data()), count);
    const std::size_t offsetInFile = static_cast<std::size_t>(offset);
    // Past the end nothing is expected, so the read must return 0. Near the end, substr clamps the
    // count: for 10 bytes, offset 8 and count 256, exactly 2 bytes must come back.
    const std::string_view expected =
        offsetInFile < bytes.size() ? bytes.substr(offsetInFile, count) : std::string_view();
    if (std::string_view(got).substr(0, read) != expected) {
        return "the system file reads " + std::to_string(read) + " other bytes" + where;
    }
    return std::nullopt;
}

}  // namespace

Finding CheckSystemFileInput(std::string_view input) {
    // Static, so one scratch file serves the whole process and its destructor removes it at exit.
    static const ScratchFile scratch;
    if (!scratch.Write(input)) {
        return std::nullopt;  // the machine's trouble, not the code's
    }
    kq::SystemFile file;
    if (!file.Open(scratch.path())) {
        return "a regular file does not open";
    }
    if (file.Length() != static_cast<std::int64_t>(input.size())) {
        return "the length is " + std::to_string(file.Length()) + " for " +
               std::to_string(input.size()) + " bytes";
    }
    // The block read through SystemFile must equal the byte-by-byte reading, including both being
    // absent for short or unmarked inputs.
    if (!SameBlock(kq::ReadParameterBlock(file), ReferenceBlock(input))) {
        return "the parameter block of a file of " + std::to_string(input.size()) +
               " bytes reads otherwise than its format says";
    }
    if (input.size() >= 45) {
        std::array<std::uint8_t, 45> last{};
        for (std::size_t i = 0; i < 45; ++i) {
            last[i] = static_cast<std::uint8_t>(input[input.size() - 45 + i]);
        }
        // ParseParameterBlock is checked on its own against the same tail, apart from Seek and
        // Read.
        if (!SameBlock(kq::ParseParameterBlock(last), ReferenceBlock(input))) {
            return "the last 45 bytes parse otherwise than the file's block reads";
        }
    }
    // Reads where the first bytes point, as a download's offsets would: inside, at the end and
    // past it.
    const std::size_t size = input.size();
    // The first two bytes are read as a little-endian number from 0 to 65535: an input starting 10
    // 01 points at 272.
    const std::size_t pointed =
        size >= 2
            ? (static_cast<unsigned char>(input[0]) | static_cast<unsigned char>(input[1]) << 8)
            : 0;
    // The reads cover the whole file, a pointed offset reduced into 0..size (size 100 and 272 give
    // 72, so 256 bytes are asked for and 28 expected), the exact end, a point past the end by
    // pointed, and the last 45 bytes (or the start when size is 45 or less).
    const std::pair<std::int64_t, std::size_t> reads[] = {
        {0, size},
        {static_cast<std::int64_t>(pointed % (size + 1)), 256},
        {static_cast<std::int64_t>(size), 1},
        {static_cast<std::int64_t>(size + pointed), 128},
        {static_cast<std::int64_t>(size > 45 ? size - 45 : 0), 45}};
    for (const auto& [offset, count] : reads) {
        if (Finding finding = CheckReadAt(file, input, offset, count)) {
            return finding;
        }
    }
    // A negative offset must be refused.
    if (file.Seek(-1)) {
        return "the system file is positioned at a negative offset";
    }
    return std::nullopt;
}

}  // namespace kqfuzz
