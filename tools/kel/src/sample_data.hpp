#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace kel {

// The folders, photos and instances the built-in apps show, written into a development daemon's
// served root. Only files that are missing are written, so what a person changed there stays;
// the daemon's own fixtures are seeded only when they live inside the root.
std::expected<void, std::string> seed_sample_data(const std::filesystem::path& root,
                                                  const std::filesystem::path& fixtures);

// The folders the built-in apps name, made empty where missing in the daemon's own served root on
// every start, with the default space's views of an empty photo library (missing files only), so a
// new user's apps read empty folders and an empty library, never a missing one.
inline constexpr const char* kAppFolders[] = {"Documents", "Downloads", "Photos", "Notes"};
std::expected<void, std::string> seed_first_start(const std::filesystem::path& root,
                                                  const std::filesystem::path& fixtures);

// A small RGB picture as PNG bytes (stored deflate blocks: no compression library needed).
std::string encode_png(int width, int height, const std::string& rgb);

}  // namespace kel
