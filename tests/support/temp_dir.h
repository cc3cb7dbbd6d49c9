// A fresh folder under the system's temporary folder, removed with everything in it at the end
// of the test; and reading a file whole.
#pragma once

#include <filesystem>
#include <string>

namespace reduzer::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// The whole content of a file ("" when missing).
std::string ReadFile(const std::filesystem::path& path);

}  // namespace reduzer::test
