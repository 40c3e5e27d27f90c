#pragma once

// The records of a retained voice clip and their stored form: one compact JSON line per clip.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voice {

// Qt's `slots` keyword macro would swallow the member name `slots` below.
#pragma push_macro("slots")
#undef slots

struct ClipSlot {
    std::uint64_t seq = 0;
    // The segment's WAV file name while its audio is retained.
    std::optional<std::string> wav;
    std::optional<std::string> text;
    std::optional<std::string> raw_text;

    friend bool operator==(const ClipSlot&, const ClipSlot&) = default;
};

struct ClipMeta {
    std::string id;
    std::uint64_t created_at = 0;
    std::string mime_type;
    std::uint64_t size_bytes = 0;
    // WAV file names of the segments still pending, in storing order.
    std::vector<std::string> segments;
    std::uint64_t next_seq = 0;
    // Sorted by `seq` whenever slots are added.
    std::vector<ClipSlot> slots;
    std::optional<std::string> base_prefix;
    std::string transcript;
    std::string target;
    std::string error;

    friend bool operator==(const ClipMeta&, const ClipMeta&) = default;
};

#pragma pop_macro("slots")

// 1 to 80 bytes of ASCII letters, digits, "-" and "_".
bool is_valid_clip_id(std::string_view id);

std::string write_clip_meta(const ClipMeta& meta);
// Nothing when the text is unreadable (bad JSON, a missing or mistyped key, a duplicate key,
// trailing text). Slots missing from an old meta are rebuilt from its segment names.
std::optional<ClipMeta> read_clip_meta(std::string_view text);

// The number after the last "-" of a name ending in ".wav" ("vi_1_2-7.wav" gives 7).
std::optional<std::uint64_t> parse_wav_seq(std::string_view file_name);
// The sequence number after n; the largest stays as it is rather than wrapping to 0.
std::uint64_t saturating_next(std::uint64_t n);

}  // namespace voice
