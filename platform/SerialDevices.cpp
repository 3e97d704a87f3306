/*
 * Sorts, looks up and checks the serial devices the device list offers. NaturalLess orders paths
 * with their digit runs compared as numbers, and SortSerialDevices uses it after grouping by kind.
 * The fixed enumerator sorts whenever its list is set, so each List() returns a sorted copy.
 * FindSerialDevice matches a path first as text against nodes and by-id links, then through the
 * file system to catch other link names.
 */
#include "platform/SerialDevices.h"

#include <sys/stat.h>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace kq {

namespace {

// std::isdigit needs a value an unsigned char can hold; a plain char above 127 would be negative.
bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Compares two names piece by piece, each run of digits by its value, so that /dev/ttyS2 comes
// before /dev/ttyS10.
bool NaturalLess(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t iEnd = i;
            std::size_t jEnd = j;
            while (iEnd < a.size() && IsDigit(a[iEnd])) {
                ++iEnd;
            }
            while (jEnd < b.size() && IsDigit(b[jEnd])) {
                ++jEnd;
            }
            // Leading zeros do not make a number larger.
            std::string_view x = a.substr(i, iEnd - i);
            std::string_view y = b.substr(j, jEnd - j);
            // One digit is kept, so "0" stays "0" while "007" becomes "7".
            while (x.size() > 1 && x.front() == '0') {
                x.remove_prefix(1);
            }
            while (y.size() > 1 && y.front() == '0') {
                y.remove_prefix(1);
            }
            // With no leading zeros, a longer run is a larger number: "7" against "10" has length
            // 1 < 2, so ttyS7 sorts first.
            if (x.size() != y.size()) {
                return x.size() < y.size();
            }
            if (x != y) {
                return x < y;
            }
            // Equal values such as "02" and "2" skip both runs whole and go on with the next
            // character.
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (a[i] != b[j]) {
            return a[i] < b[j];
        }
        ++i;
        ++j;
    }
    // When a name runs out, the shorter remainder is less, so "ttyS" comes before "ttyS1"; equal
    // remainders make neither name less.
    return a.size() - i < b.size() - j;
}

}  // namespace

FixedSerialDevices::FixedSerialDevices(std::vector<SerialDevice> devices) {
    Set(std::move(devices));
}

void FixedSerialDevices::Set(std::vector<SerialDevice> devices) {
    devices_ = std::move(devices);
    SortSerialDevices(devices_);
}

std::vector<SerialDevice> FixedSerialDevices::List() {
    return devices_;
}

void SortSerialDevices(std::vector<SerialDevice>& devices) {
    // Kinds compare by their enum order (Usb, Acm, Uart); stable_sort keeps equal devices in their
    // given order.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const SerialDevice& a, const SerialDevice& b) {
                         if (a.kind != b.kind) {
                             return a.kind < b.kind;
                         }
                         return NaturalLess(a.path, b.path);
                     });
}

bool SerialDevicePresent(const std::string& path) {
    struct stat info {};
    // stat follows links. An empty path is refused before stat is called.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

const SerialDevice* FindSerialDevice(const std::vector<SerialDevice>& devices,
                                     std::string_view path) {
    if (path.empty()) {
        return nullptr;
    }
    for (const SerialDevice& device : devices) {
        if (device.path == path || (!device.byIdPath.empty() && device.byIdPath == path)) {
            return &device;
        }
    }
    // Another name for a listed device: a by-path link, a by-id link the list did not pick, a
    // link of the operator's own.
    std::error_code error;
    // canonical fails on a missing path or a dangling link, which then finds nothing; the result
    // is compared with device nodes only.
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error) {
        return nullptr;
    }
    for (const SerialDevice& device : devices) {
        if (resolved == device.path) {
            return &device;
        }
    }
    return nullptr;
}

}  // namespace kq
