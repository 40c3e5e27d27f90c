#pragma once

// Atomic, owner-only file replacement for the voice clip store.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace voice {

// Writes `bytes` to `dir`/`file_name` through a temporary ".tmp-{name}-{pid}-{n}" beside it,
// flushed and then renamed into place, so readers see the old or the new content whole. The
// directory is made (and kept) 0700 and the file 0600. The error is the system's message.
std::expected<void, std::string> write_private_atomic(const std::filesystem::path& dir,
                                                      std::string_view file_name,
                                                      std::string_view bytes);

}  // namespace voice
