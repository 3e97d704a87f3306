#pragma once
// The system file chosen for the next download. Only its path is kept: the image itself is read
// from disk by offset whenever it is needed, and its length is asked of the file each time.

#include <string>

namespace kq {

struct SystemImage {
    // The full path as the file dialog returned it; empty when nothing (or nothing usable) was
    // chosen last.
    std::string sysFileName;
};

}  // namespace kq
