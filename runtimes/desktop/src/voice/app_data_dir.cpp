/*
 * Keeps one directory path behind a mutex: the first set stores it, and get hands out a copy.
 */
#include "voice/app_data_dir.hpp"

namespace voice {

AppDataDir APP_DATA_DIR;

bool AppDataDir::set(std::filesystem::path dir) {
    std::lock_guard lock(mutex_);
    if (dir_) return false;
    dir_ = std::move(dir);
    return true;
}

std::optional<std::filesystem::path> AppDataDir::get() const {
    std::lock_guard lock(mutex_);
    return dir_;
}

}  // namespace voice
