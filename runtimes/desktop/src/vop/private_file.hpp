#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vop {

// Whether a file's bytes reach the disk before it replaces the old one. A cache that a crash may
// lose at no more cost than its making leaves the writing to the system, and the caller does not
// wait for the disk.
enum class Durability { flushed_to_disk, left_to_system };

// Replaces `path` with `bytes`: written to a fresh owner-only temporary file beside it, flushed to
// disk unless `durability` leaves it to the system, then renamed into place. Readers see the old
// file or the new one, never part of one. On failure the old file is untouched and the temporary
// removed. The error is the system's message of the failed step.
std::expected<void, std::string> write_private_file_atomically(
    const std::filesystem::path& path, std::string_view bytes,
    Durability durability = Durability::flushed_to_disk);

// Writes every byte to the descriptor, retrying after interruptions; false with errno set.
bool write_all_to_fd(int fd, std::string_view bytes);

}  // namespace vop
