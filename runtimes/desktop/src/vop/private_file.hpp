#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vop {

// Replaces `path` with `bytes`: written to a fresh owner-only temporary file beside it, flushed to
// disk, then renamed into place. On failure the old file is untouched and the temporary removed.
// The error is the system's message of the failed step.
std::expected<void, std::string> write_private_file_atomically(const std::filesystem::path& path,
                                                               std::string_view bytes);

// Writes every byte to the descriptor, retrying after interruptions; false with errno set.
bool write_all_to_fd(int fd, std::string_view bytes);

}  // namespace vop
