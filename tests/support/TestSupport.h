#pragma once
// Small helpers shared by the test suites.

#include <filesystem>
#include <string>
#include <string_view>

namespace kqtest {

// A fresh, empty folder under the system's temporary folder, removed when the object goes.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes bytes to a file in the folder and returns its full path.
    std::filesystem::path write(const std::string& name, std::string_view bytes) const;
    // Reads a file of the folder whole ("" when it does not exist).
    std::string read(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

// Reads any file whole ("" when it does not exist).
std::string ReadFileBytes(const std::filesystem::path& path);

// The folder holding the project's language files.
std::filesystem::path LanguageSourceFolder();

}  // namespace kqtest
