#pragma once

// Pure pieces of the file-service client: how answers are judged and read, how exec data is cut
// into entries, the multipart upload body, and collision-free names. No I/O here.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "runtime/acquire_from_entry.hpp"
#include "runtime/base64.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/hox_exec_source.hpp"

namespace runtime {

// A relative "/"-separated path (relative to the target directory) and the file's bytes.
struct UploadFile {
    std::string rel_path;
    std::string bytes;
};

// `ok` or `success` is the boolean true.
bool rpc_succeeded(const core::JsonValue& answer);
// The `message` of an object `error`, else a string `error`, else the fallback.
std::string rpc_error_text(const core::JsonValue& answer, std::string_view fallback);

// The exec-sourced list's entries and paging header from the action's data.
using ExecListResult = std::pair<std::vector<HoxEntry>, std::optional<core::JsonObject>>;
ExecListResult decode_exec_source_entries_with_header(std::string_view list_path,
                                                      const HoxExecSource& source,
                                                      core::JsonValue data);
std::optional<core::JsonObject> build_exec_entry_meta(const core::JsonObject& item,
                                                      std::string_view id,
                                                      const HoxExecSource& source);
std::optional<core::JsonObject> normalize_exec_header_cursor(core::JsonObject header);

// A stat probe's answer: true when the path exists, false when the daemon says it is absent.
// Forbidden is an error, never "absent": writing blind over a path that cannot be seen could
// replace what is there.
std::expected<bool, std::string> read_probe_answer(const core::JsonValue& answer,
                                                   std::string_view path);

// "photo.jpg" -> ("photo", ".jpg"); a leading dot is not an extension (".env" stays whole).
std::pair<std::string_view, std::string_view> split_name_extension(std::string_view name);

// "----KelDesktopUpload" and 24 lower-case hex digits from the system random source; nothing
// when that source fails.
std::optional<std::string> make_upload_boundary();
// The whole multipart/form-data body of an upload.
std::string build_multipart_upload_body(std::string_view boundary, std::string_view session_id,
                                        const std::optional<std::string>& session_token,
                                        std::string_view target_dir,
                                        const std::vector<UploadFile>& files);

struct UploadOutcome {
    enum class Kind { Uploaded, Unavailable, Failed };
    Kind kind = Kind::Failed;
    std::size_t written = 0;     // Uploaded
    std::uint16_t status = 0;    // Unavailable
    std::string message;         // Failed
    bool unanswered = false;     // Failed with no answer: the daemon may still write the files
};
// Judges the daemon's answer to an upload. A body that is not JSON is a failure: the daemon
// always reports what it wrote, so anything else cannot be trusted as a success.
UploadOutcome read_upload_answer(std::uint16_t status, std::string_view body, std::size_t files_sent);

// The acquire-from entry in an exec action's data; nothing when it does not qualify.
std::optional<AcquireFromEntry> parse_acquire_from_entry(const core::JsonValue& data);

}  // namespace runtime
