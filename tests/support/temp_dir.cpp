/*
 * Creates a uniquely named folder with mkdtemp under the system temporary folder, removes it
 * recursively on destruction, and reads a file whole in binary mode.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace reduzer::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "reduzer-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so pattern holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken the folder's own rights away.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    // Errors land in ec instead of being thrown, because an exception leaving a destructor would
    // terminate the test.
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace reduzer::test
