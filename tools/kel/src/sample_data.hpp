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

// A small RGB picture as PNG bytes (stored deflate blocks: no compression library needed).
std::string encode_png(int width, int height, const std::string& rgb);

}  // namespace kel
