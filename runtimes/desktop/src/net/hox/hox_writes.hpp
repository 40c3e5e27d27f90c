#pragma once

// Explorer writes into the daemon's file service: one file, a batch that never overwrites, a
// new folder, and uploads of picked files and folders. Every call blocks; failures come back as
// one message for the explorer's toast.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/hox/hox_answers.hpp"
#include "runtime/daemon_page_session.hpp"
#include "runtime/rpc_scope.hpp"

namespace runtime {

struct WriteBatchEntry {
    std::string target;         // a HOX path, already confined by the caller
    std::string_view bytes;     // borrowed for the call
};

std::expected<void, std::string> write_single_entry_via_rpc(std::uint16_t port, const RpcScope& scope,
                                                            std::string_view path, std::string_view bytes);
// What a save may replace: anything (None), only no file (Absent: a new file), or only the file as
// it was read (Version: the SHA-256 of its bytes in lower-case hexadecimal, as the daemon names
// versions). The daemon checks it as it writes, so no other save slips in between.
struct WriteGuard {
    enum class Kind { None, Absent, Version };
    Kind kind = Kind::None;
    std::string version;
};
// The version the daemon gives the bytes.
std::string file_version(std::string_view bytes);

// A write of one file whose answer never came (a timeout, a dropped connection) may have landed or
// may still land: it is read back, for at most `confirm_for`, before it counts as failed. Written
// when the file holds exactly the bytes; Failed when the daemon refused or nothing was sent;
// Conflict when the guard did not hold (with the version there now; none when no file is);
// Unconfirmed when neither is known, with the error of the write.
struct ConfirmedWrite {
    enum class Verdict { Written, Failed, Unconfirmed, Conflict };
    Verdict verdict;
    std::string error;
    std::optional<std::string> held_version;
};
ConfirmedWrite write_single_entry_confirmed(std::uint16_t port, const RpcScope& scope, std::string_view path,
                                            std::string_view bytes, std::chrono::milliseconds confirm_for,
                                            const WriteGuard& guard = {});
// Watches, for at most `watch_for`, whether an unconfirmed write lands after all: true once the
// file holds exactly the bytes; false at the end, or once the daemon has answered `answers` reads
// with other bytes (it is serving again and the write is not there). `stop` ends it early.
bool await_late_write(std::uint16_t port, const RpcScope& scope, std::string_view path,
                      std::string_view bytes, std::chrono::milliseconds watch_for,
                      const std::function<bool()>& stop, int answers = 3);
std::expected<bool, std::string> rpc_target_path_exists(std::uint16_t port, const RpcScope& scope,
                                                        std::string_view path);
std::expected<std::size_t, std::string> write_entries_via_collision_safe_rpc(
    std::uint16_t port, const RpcScope& scope, const std::vector<WriteBatchEntry>& entries,
    std::optional<std::string_view> root);
std::expected<std::string, std::string> write_explorer_mkdir(std::uint16_t port, const RpcScope& scope,
                                                             const std::optional<DaemonPageSession>& session,
                                                             std::string_view locale, std::string_view directory,
                                                             std::string_view name,
                                                             std::optional<std::string_view> root);

inline constexpr std::size_t kUploadMaxFiles = 100;
inline constexpr std::uint64_t kUploadMaxFileBytes = 32ull * 1024 * 1024;
inline constexpr std::uint64_t kUploadMaxTotalBytes = 32ull * 1024 * 1024;

UploadOutcome post_multipart_hox_upload(std::uint16_t port, const std::optional<std::string>& package,
                                        std::string_view session_id,
                                        const std::optional<std::string>& session_token,
                                        std::string_view target_dir, const std::vector<UploadFile>& files);
std::expected<std::size_t, std::string> upload_explorer_files(std::uint16_t port, const RpcScope& scope,
                                                              const std::optional<DaemonPageSession>& session,
                                                              std::string_view locale, std::string_view directory,
                                                              std::optional<std::string_view> root,
                                                              const std::vector<UploadFile>& files);

// The regular files under a picked folder, in byte order of names, each relative path beginning
// with the folder's own name. Symbolic links, ".DS_Store" and unnamed-able entries are skipped.
std::expected<std::vector<UploadFile>, std::string> collect_folder_upload_files(
    const std::filesystem::path& folder, std::size_t max_files, std::uint64_t max_file_bytes,
    std::uint64_t max_total_bytes);

}  // namespace runtime
