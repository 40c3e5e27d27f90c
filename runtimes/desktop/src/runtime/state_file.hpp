#pragma once

// Reading the program's own state files (drafts, the language chosen, settings, caches, records)
// so that no file can end or empty the program: a reader never throws, and a file that cannot be
// read, or holds no record its reader takes, is moved aside as `<name>.unreadable-<time>` beside
// it (kept for the person, out of the reader's way) and reported once, for a window to say.

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// What reading a state file found: its bytes; or nothing there (`missing`); or a file that could
// not be read (`problem`, the system's words), now at `set_aside` unless moving it failed too.
struct StateFileRead {
    std::optional<std::string> text;
    bool missing = false;
    std::string problem;
    std::optional<std::filesystem::path> set_aside;
};
// A reader that only looks (`set_aside` false) leaves an unreadable file where it is, for the
// reader it belongs to.
StateFileRead read_state_file(const std::filesystem::path& file, bool set_aside = true);

// Moves the file aside as `<name>.unreadable-<UTC time>` (a number added when that is taken);
// the new path, or the system's words when it cannot be moved.
std::expected<std::filesystem::path, std::string> set_state_file_aside(
    const std::filesystem::path& file);

// What was set aside, for the windows to say once: the kind of file (`what`, a word its notice is
// chosen by, such as "language"), the file and where it went.
struct StateFileNotice {
    std::string what;
    std::filesystem::path file;
    std::optional<std::filesystem::path> set_aside;
    std::string problem;
};
// Queues the notice (and writes one standard-error line); a file left where it is is reported
// only the first time.
void report_state_file(StateFileNotice notice);
// The notices not yet taken; each is taken once.
std::vector<StateFileNotice> take_state_file_notices();

}  // namespace runtime
