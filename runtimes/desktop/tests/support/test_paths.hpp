#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// A folder under tests/fixtures.
inline std::filesystem::path fixture(const std::string& relative) {
    return std::filesystem::path(KEL_TEST_FIXTURES_DIR) / relative;
}

// A fresh empty directory, removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace test_support
