#pragma once
// The folders the tool makes for its own files (the user's settings, the session logs): the
// files name the operator's system files and ports, so each folder made is readable by its owner
// only (mode 0700, as the XDG rules ask of the folders they name). A folder that exists keeps
// its mode.

#include <filesystem>

namespace kq {

// Makes the folder and its missing parents. 0, or the error (errno) of the step that failed:
// ENOTDIR when something that is not a folder stands in the way.
int MakePrivateFolders(const std::filesystem::path& folder);

}  // namespace kq
