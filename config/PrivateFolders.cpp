/*
 * Makes a folder after its missing parents, recursing upward first; an existing folder is left as
 * it is.
 */
#include "config/PrivateFolders.h"

#include <sys/stat.h>

#include <cerrno>

namespace kq {

int MakePrivateFolders(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    }
    if (errno != ENOENT) {
        return errno;
    }
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
        if (const int error = MakePrivateFolders(parent); error != 0) {
            return error;
        }
    }
    // EEXIST counts as success: the folder may have appeared since the stat.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno;
    }
    return 0;
}

}  // namespace kq
