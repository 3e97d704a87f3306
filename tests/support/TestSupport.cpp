/*
 * Implements the shared test helpers. TempFolder creates a unique folder with mkdtemp, writes and
 * reads files in it, and deletes it with everything inside when destroyed. ReadFileBytes reads a
 * whole file as binary.
 */
#include "support/TestSupport.h"

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kqtest {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kqtest-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the created path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Owner permissions are restored first so that remove_all can enter folders a test made
    // read-only. Errors are ignored because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::write(const std::string& name, std::string_view bytes) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

std::string TempFolder::read(const std::string& name) const {
    return ReadFileBytes(path_ / name);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path LanguageSourceFolder() {
    return std::filesystem::path(KQ_SOURCE_DIR) / "lang";
}

}  // namespace kqtest
