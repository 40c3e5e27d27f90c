#pragma once

#include <cstdint>
#include <optional>

#include "encoding.hpp"
#include "hox_paths.hpp"

namespace kel {

// An answer of the daemon: HTTP status and JSON body.
struct Reply {
    int status = 200;
    Json body;
    bool drop = false;  // close the connection without an answer (a scripted fault)
};

Reply ok_reply(Json data);
Reply error_reply(const HoxError& error);

// The largest file `read`, `batchRead` and raw serve; the client reads at most 64 MiB a body.
inline constexpr uintmax_t kMaxReadBytes = 32u << 20;

// The file-service RPC types over a directory tree: stat, list, read, write, batchRead.
Reply hox_stat(const HoxTree& tree, const Json& request);
Reply hox_list(const HoxTree& tree, const Json& request);
Reply hox_read(const HoxTree& tree, const Json& request);
Reply hox_write(const HoxTree& tree, const Json& request);
Reply hox_batch_read(const HoxTree& tree, const Json& request);

// Writes all bytes to an open descriptor; false on a short or failed write, with errno set.
bool write_all(int fd, std::string_view bytes);

// A disk that fills up, for tests through the control API: from now on `write_all` writes at most
// this many bytes in all and then fails as a full disk does (ENOSPC), after writing what fitted.
// Nothing (the default, and after a reset): the disk's own space.
void simulate_free_disk_bytes(std::optional<std::uint64_t> bytes);
// How much of `wanted` fits on the simulated disk, taken from its space; all of it without one.
// Writes that bypass `write_all` take their room here and give back what they did not use, or
// what a file they free held.
std::size_t take_simulated_space(std::size_t wanted);
void give_back_simulated_space(std::size_t bytes);
// What the simulated disk has left; nothing without one.
std::optional<std::uint64_t> simulated_free_disk_bytes();

// Removes the piece a failed write left, its room on the disk freed with it.
void remove_unfinished_file(const std::filesystem::path& file);

// A file open for reading and writing in `dir`, gone from the folder as soon as it is made; -1
// when none can be made.
int open_unnamed_file(const std::string& dir);
// Closes such a file, whose room on the disk the kernel frees then.
void close_unnamed_file(int fd);

// Writes bytes through a temporary file and a rename, so readers never see half a file.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& file, std::string_view bytes);

std::string updated_at(const std::filesystem::path& file);

}  // namespace kel
