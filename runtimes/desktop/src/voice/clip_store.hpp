#pragma once

// The voice clip store: retained segment audio and its transcription state, one directory per
// scope (an origin and an app), one meta file per clip and one WAV file per pending segment.
// Nothing is cached: every call reads the files it needs and writes whole files.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "voice/clip_record.hpp"

namespace voice {

// Writes one whole file into a directory; `write_private_atomic` unless a test fails it on purpose.
using ClipFileWriter = std::function<std::expected<void, std::string>(
    const std::filesystem::path& dir, std::string_view file_name, std::string_view bytes)>;

inline constexpr std::size_t kMaxClipsPerScope = 30;
inline constexpr std::uint64_t kMaxScopeBytes = 12'582'912;

// The root of all scopes: `KEL_DESKTOP_VOICE_CLIPS_DIR` when set and not empty, else the app-data
// directory's "voice-clips", else "kel-desktop/voice-clips" in the user's data directory.
std::optional<std::filesystem::path> clips_root_from(
    const char* clips_dir_env, const std::optional<std::filesystem::path>& app_data_dir,
    const std::optional<std::filesystem::path>& user_data_dir);

struct RetriedSlot {
    std::uint64_t seq = 0;
    std::string wav;
    std::string text;
    std::string raw_text;
};

struct StoredSegment {
    std::uint64_t seq = 0;
    std::string file_name;
};

class ClipCache {
public:
    explicit ClipCache(std::filesystem::path dir, ClipFileWriter writer = {});

    // None without a root, or when the trimmed origin key or scope name is empty.
    static std::optional<ClipCache> open_scoped(std::string_view origin_key,
                                                std::string_view scope_name);
    static std::optional<ClipCache> open_scoped_in(const std::filesystem::path& root,
                                                   std::string_view origin_key,
                                                   std::string_view scope_name);
    // "{slug}-{16 hex}" from the trimmed origin key and scope name.
    static std::string scoped_dir(std::string_view origin_key, std::string_view scope_name);

    const std::filesystem::path& dir() const { return dir_; }
    void set_writer(ClipFileWriter writer);

    std::optional<ClipMeta> get(std::string_view id) const;
    std::expected<void, std::string> put(const ClipMeta& meta) const;
    // Newest first, at most 30.
    std::vector<ClipMeta> list() const;
    std::vector<ClipMeta> list_for(std::string_view target) const;
    std::expected<StoredSegment, std::string> add_segment_with_context(
        std::string_view id, std::string_view target, std::uint64_t created_at,
        std::string_view wav_bytes, std::string_view mime_type,
        const std::optional<std::string>& base_prefix, const std::vector<ClipSlot>& context) const;
    void complete_segment(std::string_view id, std::string_view wav, std::string_view text,
                          std::string_view raw_text) const;
    // None when the clip does not exist; an error when its meta could not be written.
    std::optional<std::expected<ClipMeta, std::string>> record_partial_retry(
        std::string_view id, const std::vector<RetriedSlot>& retried, std::string_view error) const;
    void set_error(std::string_view id, std::string_view error) const;
    void remove(std::string_view id) const;
    void clear_prefix(std::string_view target_prefix) const;
    std::optional<std::string> read_segment(std::string_view file_name) const;

private:
    std::vector<ClipMeta> read_all_sorted() const;
    void prune() const;
    // Takes the first pending entry named `wav` off the record and lowers its size by the file's.
    bool take_pending(ClipMeta& meta, std::string_view wav) const;
    void delete_file(std::string_view file_name) const;

    std::filesystem::path dir_;
    ClipFileWriter writer_;
};

}  // namespace voice
