/*
 * Keeps voice clips on disk as one JSON record per clip, with the WAV files it names beside it, in
 * a directory derived from an origin key and a scope name. Adding a segment writes the audio
 * first, then the record, then prunes old clips. Once a segment has its text, the record is
 * rewritten before the audio is deleted, and completing the last pending segment removes the whole
 * clip. The object holds just the directory and the writer, so changes to a stored clip start by
 * reading its record again. Ids and file names taken from callers or records are checked before
 * they become part of a path.
 */
#include "voice/clip_store.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "voice/app_data_dir.hpp"
#include "voice/private_write.hpp"
#include "net/peer_app/bundle_codec.hpp"
#include "runtime/app_support_dir.hpp"
#include "runtime/unicode_text.hpp"

namespace voice {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSlugChars = 32;

// A file name without separators, not "." or "..": names from meta files are never paths.
bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// None means the file could not be opened or the stream went bad while reading; an empty file
// gives an empty string instead.
std::optional<std::string> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// The text after the last dot must be exactly "json". A leftover temporary such as
// ".tmp-a.json-12-0" ends in "json-12-0" and is therefore not listed as a record.
bool has_json_extension(std::string_view name) {
    if (name == ".json") return false;
    auto dot = name.rfind('.');
    return dot != std::string_view::npos && name.substr(dot + 1) == "json";
}

// Newest first; equal times by id descending, bytewise (a prefix counts as smaller).
bool listed_before(const ClipMeta& a, const ClipMeta& b) {
    if (a.created_at != b.created_at) return a.created_at > b.created_at;
    return a.id > b.id;
}

void sort_slots(std::vector<ClipSlot>& slots) {
    std::ranges::stable_sort(slots,
                             [](const ClipSlot& a, const ClipSlot& b) { return a.seq < b.seq; });
}

// Makes the readable part of a directory name from at most 32 decoded characters. Anything but
// ASCII letters, digits and '_' becomes '-', and dashes are then trimmed from both ends: "My App!"
// turns into "my-app-" and then "my-app". The result is empty when nothing but dashes is left, as
// for a name written wholly in Chinese.
std::string slug_of(std::string_view scope) {
    std::string slug;
    std::size_t taken = 0;
    // The decoder moves `pos` forward, so `taken` counts characters and not bytes. Each one adds a
    // single ASCII byte, which keeps the slug within 32 bytes.
    for (std::size_t pos = 0; pos < scope.size() && taken < kSlugChars; ++taken) {
        auto c = runtime::decode_utf8_at(scope, pos);
        if (c && *c >= 'A' && *c <= 'Z')
            slug += static_cast<char>(*c - 'A' + 'a');
        else if (c && ((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '_'))
            slug += static_cast<char>(*c);
        else
            slug += '-';
    }
    const auto first = slug.find_first_not_of('-');
    if (first == std::string::npos) return {};
    return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

}  // namespace

std::optional<fs::path> clips_root_from(const char* clips_dir_env,
                                        const std::optional<fs::path>& app_data_dir,
                                        const std::optional<fs::path>& user_data_dir) {
    if (clips_dir_env && *clips_dir_env) return fs::path(clips_dir_env);
    if (app_data_dir) return *app_data_dir / "voice-clips";
    if (user_data_dir) return *user_data_dir / "kel-desktop" / "voice-clips";
    return std::nullopt;
}

ClipCache::ClipCache(fs::path dir, ClipFileWriter writer) : dir_(std::move(dir)) {
    set_writer(std::move(writer));
}

// An empty function is replaced by the default writer, so `writer_` can be called without a check.
void ClipCache::set_writer(ClipFileWriter writer) {
    writer_ = writer ? std::move(writer) : ClipFileWriter(write_private_atomic);
}

std::string ClipCache::scoped_dir(std::string_view origin_key, std::string_view scope_name) {
    const auto origin = runtime::trim_unicode_whitespace(origin_key);
    const auto scope = runtime::trim_unicode_whitespace(scope_name);
    std::string input(origin);
    // The NUL keeps the two parts apart: without it, origin "ab" with scope "c" and origin "a"
    // with scope "bc" would hash the same input.
    input += '\0';
    input += scope;
    const std::string digest = peer_app::sha256_hex(input).substr(0, 16);
    // The slug can be the same for different scopes, as "A b" and "a-b" both give "a-b"; the
    // digest of the unreduced names tells them apart. "s" stands in for an empty slug.
    const std::string slug = slug_of(scope);
    return (slug.empty() ? std::string("s") : slug) + "-" + digest;
}

std::optional<ClipCache> ClipCache::open_scoped_in(const fs::path& root,
                                                   std::string_view origin_key,
                                                   std::string_view scope_name) {
    if (runtime::trim_unicode_whitespace(origin_key).empty() ||
        runtime::trim_unicode_whitespace(scope_name).empty())
        return std::nullopt;
    return ClipCache(root / scoped_dir(origin_key, scope_name));
}

std::optional<ClipCache> ClipCache::open_scoped(std::string_view origin_key,
                                                std::string_view scope_name) {
    auto root = clips_root_from(std::getenv("KEL_DESKTOP_VOICE_CLIPS_DIR"), APP_DATA_DIR.get(),
                                vop::base_dir(vop::BaseDirKind::Data));
    if (!root) return std::nullopt;
    return open_scoped_in(*root, origin_key, scope_name);
}

// None covers a bad id, an unreadable file and a record that does not parse; callers cannot tell
// these apart.
std::optional<ClipMeta> ClipCache::get(std::string_view id) const {
    if (!is_valid_clip_id(id)) return std::nullopt;
    auto text = read_whole_file(dir_ / (std::string(id) + ".json"));
    if (!text) return std::nullopt;
    return read_clip_meta(*text);
}

std::expected<void, std::string> ClipCache::put(const ClipMeta& meta) const {
    if (!is_valid_clip_id(meta.id)) return std::unexpected("bad clip id");
    return writer_(dir_, meta.id + ".json", write_clip_meta(meta));
}

// Reads every record in the directory without a limit, skipping those that cannot be read or
// parsed. A missing directory gives an empty list, and an error during the walk ends it with the
// records found so far.
std::vector<ClipMeta> ClipCache::read_all_sorted() const {
    std::vector<ClipMeta> clips;
    std::error_code ec;
    fs::directory_iterator it(dir_, ec);
    if (ec) return clips;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (!has_json_extension(name)) continue;
        auto text = read_whole_file(it->path());
        if (!text) continue;
        if (auto meta = read_clip_meta(*text)) clips.push_back(std::move(*meta));
    }
    std::ranges::stable_sort(clips, listed_before);
    return clips;
}

std::vector<ClipMeta> ClipCache::list() const {
    auto clips = read_all_sorted();
    if (clips.size() > kMaxClipsPerScope) clips.resize(kMaxClipsPerScope);
    return clips;
}

// The filter runs after the cap, so the result holds those among the scope's 30 newest clips that
// have this target.
std::vector<ClipMeta> ClipCache::list_for(std::string_view target) const {
    auto clips = list();
    std::erase_if(clips, [&](const ClipMeta& m) { return m.target != target; });
    return clips;
}

// Walks from newest to oldest and removes clips that exceed the count or the byte budget. A clip
// too large for the remaining budget does not end the walk, so a smaller, older one may still be
// kept.
void ClipCache::prune() const {
    std::size_t kept = 0;
    std::uint64_t total = 0;
    for (const auto& clip : read_all_sorted()) {
        // The newest clip stays even when it alone exceeds the budget; `min` then makes the
        // remainder 0 instead of letting the unsigned subtraction wrap. With 12,000,000 bytes
        // kept, 582,912 remain: a clip of 600,000 goes, and an older one of 500,000 stays.
        const bool over_bytes =
            kept > 0 && (clip.size_bytes > kMaxScopeBytes - std::min(total, kMaxScopeBytes));
        if (kept >= kMaxClipsPerScope || over_bytes) {
            remove(clip.id);
            continue;
        }
        ++kept;
        total += clip.size_bytes;
    }
}

// Appends one pending segment to the clip, creating the clip if no record can be read. An existing
// clip keeps its target, creation time and mime type, and takes `base_prefix` only if it has none.
// Context slots are merged by seq, and a stored slot wins over a context slot with the same seq.
std::expected<StoredSegment, std::string> ClipCache::add_segment_with_context(
    std::string_view id, std::string_view target, std::uint64_t created_at,
    std::string_view wav_bytes, std::string_view mime_type,
    const std::optional<std::string>& base_prefix, const std::vector<ClipSlot>& context) const {
    if (!is_valid_clip_id(id)) return std::unexpected("bad clip id");
    ClipMeta meta;
    if (auto stored = get(id)) {
        meta = std::move(*stored);
        if (base_prefix && !meta.base_prefix) meta.base_prefix = base_prefix;
    } else {
        meta.id = id;
        meta.target = target;
        meta.created_at = created_at;
        meta.mime_type = mime_type;
        meta.slots = context;
        for (const auto& slot : context)
            meta.next_seq = std::max(meta.next_seq, saturating_next(slot.seq));
        meta.base_prefix = base_prefix;
    }
    for (const auto& slot : context) {
        if (std::ranges::none_of(meta.slots, [&](const ClipSlot& s) { return s.seq == slot.seq; }))
            meta.slots.push_back(slot);
        meta.next_seq = std::max(meta.next_seq, saturating_next(slot.seq));
    }
    sort_slots(meta.slots);

    // `next_seq` was raised above for each context slot, so the new segment is numbered after the
    // slots merged in. The number also makes the file name: clip "a" with seq 4 gives "a-4.wav".
    const std::uint64_t seq = meta.next_seq;
    meta.next_seq = saturating_next(seq);
    std::string file_name = std::string(id) + "-" + std::to_string(seq) + ".wav";
    // The audio is written before the record, so a failure here leaves the stored record as it
    // was, without a name for a file that does not exist.
    if (auto written = writer_(dir_, file_name, wav_bytes); !written)
        return std::unexpected(written.error());

    meta.segments.push_back(file_name);
    meta.slots.push_back(ClipSlot{seq, file_name, std::nullopt, std::nullopt});
    meta.size_bytes += wav_bytes.size();
    if (auto saved = put(meta); !saved) {
        // No meta names the new file, so nothing would ever prune it.
        delete_file(file_name);
        return std::unexpected(saved.error());
    }
    prune();
    return StoredSegment{seq, std::move(file_name)};
}

// Changes `meta` in memory and leaves both the record file and the audio to the caller. The WAV
// must still exist at this point, because its size is read from disk; if that fails, the size
// stays unchanged. True means the caller may delete the file once the record is saved.
bool ClipCache::take_pending(ClipMeta& meta, std::string_view wav) const {
    auto it = std::ranges::find(meta.segments, wav);
    if (it == meta.segments.end()) return false;
    meta.segments.erase(it);
    // A name that could be a path is dropped from the record, but the file it points to is neither
    // measured nor reported for deletion.
    if (!is_plain_file_name(wav)) return false;
    std::error_code ec;
    const auto size = fs::file_size(dir_ / std::string(wav), ec);
    // Lowers the size by no more than it holds: 100 recorded bytes and a file of 150 give 0, not a
    // wrapped value.
    if (!ec) meta.size_bytes -= std::min<std::uint64_t>(meta.size_bytes, size);
    return true;
}

void ClipCache::delete_file(std::string_view file_name) const {
    if (!is_plain_file_name(file_name)) return;
    std::error_code ec;
    fs::remove(dir_ / std::string(file_name), ec);
}

// Stores the text of one transcribed segment in the slots that name its WAV. A missing clip is
// ignored.
void ClipCache::complete_segment(std::string_view id, std::string_view wav, std::string_view text,
                                 std::string_view raw_text) const {
    auto meta = get(id);
    if (!meta) return;
    const bool was_pending = take_pending(*meta, wav);
    for (auto& slot : meta->slots) {
        if (slot.wav != wav) continue;
        slot.wav.reset();
        slot.text = text;
        slot.raw_text = raw_text;
    }
    if (meta->segments.empty()) {
        // `remove` deletes what the stored record names, this segment's file included.
        remove(id);
        return;
    }
    // The record is written before the audio goes: a failed write keeps the segment pending
    // with its audio, ready for Retry.
    if (put(*meta) && was_pending) delete_file(wav);
}

// Stores the texts of a retry in which some segments succeeded, with the error for the rest.
// Unlike `complete_segment`, it keeps the clip even when no pending segment is left, and returns
// the updated record.
std::optional<std::expected<ClipMeta, std::string>> ClipCache::record_partial_retry(
    std::string_view id, const std::vector<RetriedSlot>& retried, std::string_view error) const {
    auto meta = get(id);
    if (!meta) return std::nullopt;
    std::vector<std::string> to_delete;
    for (const auto& r : retried) {
        if (take_pending(*meta, r.wav)) to_delete.push_back(r.wav);
        // A slot matches by seq or by WAV name; a retried segment without a slot gets a new one,
        // which is why the slots are sorted again below.
        auto slot = std::ranges::find_if(
            meta->slots, [&](const ClipSlot& s) { return s.seq == r.seq || s.wav == r.wav; });
        if (slot != meta->slots.end()) {
            slot->wav.reset();
            slot->text = r.text;
            slot->raw_text = r.raw_text;
        } else {
            meta->slots.push_back(ClipSlot{r.seq, std::nullopt, r.text, r.raw_text});
        }
    }
    sort_slots(meta->slots);
    meta->error = error;
    // As with `complete_segment`, files are deleted after the record is saved, so a failed write
    // leaves the old record and its audio together.
    if (auto saved = put(*meta); !saved) return std::unexpected(saved.error());
    for (const auto& name : to_delete) delete_file(name);
    return std::move(*meta);
}

void ClipCache::set_error(std::string_view id, std::string_view error) const {
    auto meta = get(id);
    if (!meta) return;
    meta->error = error;
    (void)put(*meta);
}

// Deletes the audio first, since the record is what names it. Segments and slots may name the same
// file; the second deletion finds nothing and is ignored. A record that cannot be parsed is still
// deleted if the id is valid.
void ClipCache::remove(std::string_view id) const {
    if (auto meta = get(id)) {
        for (const auto& name : meta->segments) delete_file(name);
        for (const auto& slot : meta->slots)
            if (slot.wav) delete_file(*slot.wav);
    }
    if (!is_valid_clip_id(id)) return;
    std::error_code ec;
    fs::remove(dir_ / (std::string(id) + ".json"), ec);
}

void ClipCache::clear_prefix(std::string_view target_prefix) const {
    for (const auto& clip : list())
        if (clip.target.starts_with(target_prefix)) remove(clip.id);
}

std::optional<std::string> ClipCache::read_segment(std::string_view file_name) const {
    if (!is_plain_file_name(file_name)) return std::nullopt;
    return read_whole_file(dir_ / std::string(file_name));
}

}  // namespace voice
