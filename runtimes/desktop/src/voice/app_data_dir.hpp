#pragma once

// The app-data directory as the voice clip store sees it: set once at start-up, before any
// window; the store falls back to it when no clip directory is configured.

#include <filesystem>
#include <mutex>
#include <optional>

namespace voice {

class AppDataDir {
public:
    // The first call wins; later ones are ignored and give false.
    bool set(std::filesystem::path dir);
    std::optional<std::filesystem::path> get() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> dir_;
};

extern AppDataDir APP_DATA_DIR;

}  // namespace voice
