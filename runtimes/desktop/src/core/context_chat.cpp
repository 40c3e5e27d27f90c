/*
 * Reads the context-chat settings from JSON and turns channel references into plain channel names.
 * Parsing runs from deserialize_context_chat through read_chat_config to read_chat_field, which
 * fills one member at a time; references are stored as written. They are checked only on use, when
 * resolve_channel_slug and candidate_channels pass them through normalize_channel_slug and move
 * past those it refuses.
 */
#include "core/context_chat.hpp"

#include <algorithm>
#include <array>

#include "core/unicode_text.hpp"

using core::JsonArray;
using core::JsonObject;
using core::JsonValue;

namespace {

constexpr std::string_view kRawMismatch =
    "data did not match any variant of untagged enum RawContextChat";
constexpr std::string_view kFallbackChannel = "feedback";

// Applied to final names and to the package segments of a path. Slashes and dots fail, so an
// accepted name is a single path segment.
bool is_channel_name(std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

bool has_control_or_space(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::uint32_t cp = core::next_code_point(s, i);
        if (cp <= 32 || (cp >= 127 && cp <= 159) || core::is_unicode_space(cp)) return true;
    }
    return false;
}

// One field of the configuration; false when the value has the wrong kind.
bool read_chat_field(VopContextChatConfig& c, int field, const JsonValue& v) {
    // Null counts as unset for the optional members and is accepted. The maps and the page list
    // below refuse null.
    auto opt_text = [&](std::optional<std::string>& out) {
        if (v.is_null()) return true;
        if (!v.is_string()) return false;
        out = v.as_string();
        return true;
    };
    auto opt_flag = [&](std::optional<bool>& out) {
        if (v.is_null()) return true;
        if (!v.is_bool()) return false;
        out = v.as_bool();
        return true;
    };
    // A non-text value fails after earlier entries have already been added; read_chat_config then
    // discards the whole configuration.
    auto text_map = [&](std::unordered_map<std::string, std::string>& out) {
        const JsonObject* o = v.if_object();
        if (o == nullptr) return false;
        for (const auto& [key, value] : *o) {
            if (!value.is_string()) return false;
            out.insert_or_assign(key, value.as_string());
        }
        return true;
    };
    switch (field) {
        case 0: return opt_flag(c.enabled);
        case 1: return opt_text(c.default_channel);
        case 2: return text_map(c.page_channels);
        case 3: return text_map(c.scope_channels);
        case 4: return opt_flag(c.allow_create_channel);
        case 5: return opt_text(c.dock_id);
        case 6: return opt_text(c.label);
        case 7: {
            const JsonArray* a = v.if_array();
            if (a == nullptr) return false;
            for (const auto& e : *a) {
                if (!e.is_string()) return false;
                c.exclude_pages.push_back(e.as_string());
            }
            return true;
        }
        // Not reached from read_chat_config, which passes only indexes 0 to 7.
        default: return true;
    }
}

// The position of a key is its case number in read_chat_field and its place in the array form, so
// the two lists must change together. "label" is at index 6 and is handled by case 6.
constexpr std::array<std::string_view, 8> kChatKeys = {
    "enabled", "defaultChannel", "pageChannels", "scopeChannels",
    "allowCreateChannel", "dockId", "label", "excludePages"};

// Accepts an object with named fields or an array with fields by position: [true, "general"] sets
// enabled and default_channel. Missing fields stay unset, unknown keys are ignored, and an array
// of more than eight elements is refused.
std::optional<VopContextChatConfig> read_chat_config(const JsonValue& v) {
    VopContextChatConfig config;
    if (const JsonObject* o = v.if_object()) {
        std::uint32_t seen = 0;
        for (const auto& [key, value] : *o) {
            const auto it = std::find(kChatKeys.begin(), kChatKeys.end(), key);
            if (it == kChatKeys.end()) continue;
            const int field = static_cast<int>(it - kChatKeys.begin());
            // One bit for each known key, so a key that appears twice fails instead of the later
            // value winning.
            if (seen & (1u << field)) return std::nullopt;
            seen |= 1u << field;
            if (!read_chat_field(config, field, value)) return std::nullopt;
        }
        return config;
    }
    if (const JsonArray* a = v.if_array()) {
        if (a->size() > kChatKeys.size()) return std::nullopt;
        for (std::size_t i = 0; i < a->size(); ++i) {
            if (!read_chat_field(config, static_cast<int>(i), (*a)[i])) return std::nullopt;
        }
        return config;
    }
    return std::nullopt;
}

// An unordered_map has no fixed iteration order; sorting by key keeps the offered list the same
// from run to run.
std::vector<std::pair<std::string, std::string>> sorted_entries(
    const std::unordered_map<std::string, std::string>& map) {
    std::vector<std::pair<std::string, std::string>> entries(map.begin(), map.end());
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace

std::string VopContextChatConfig::resolve_channel_slug(std::string_view page_id) const {
    if (auto it = page_channels.find(std::string(page_id)); it != page_channels.end()) {
        // An entry that does not normalize is treated like a missing one, and the default channel
        // is tried next.
        if (auto name = core::normalize_channel_slug(it->second)) return *name;
    }
    if (default_channel) {
        if (auto name = core::normalize_channel_slug(*default_channel)) return *name;
    }
    return std::string(kFallbackChannel);
}

// With page "home" mapped to "#team" and the current channel "/channels/general", the result is
// general, team, feedback, KelDesktop. The second "team" and the built-in "general" are dropped as
// duplicates.
std::vector<std::string> VopContextChatConfig::candidate_channels(
    std::string_view page_id, std::string_view current_channel) const {
    std::vector<std::string> out;
    auto add = [&](std::string_view reference) {
        auto name = core::normalize_channel_slug(reference);
        // Duplicates are found after normalizing, so "#dev" and "/channels/dev" count as one
        // channel. The first occurrence sets the position.
        if (name && std::find(out.begin(), out.end(), *name) == out.end()) out.push_back(*name);
    };
    add(current_channel);
    add(resolve_channel_slug(page_id));
    for (const auto& [key, value] : sorted_entries(page_channels)) add(value);
    for (const auto& [key, value] : sorted_entries(scope_channels)) add(value);
    if (default_channel) add(*default_channel);
    for (std::string_view builtin : {"feedback", "KelDesktop", "general"}) add(builtin);
    return out;
}

namespace core {

std::expected<std::optional<VopContextChatConfig>, std::string> deserialize_context_chat(
    const JsonValue& value) {
    if (value.is_null()) return std::nullopt;
    if (const bool* b = value.if_bool()) {
        if (!*b) return std::nullopt;
        // True gives the same result as an empty object: a configuration with nothing set. An
        // object with "enabled" false still yields a configuration, unlike a bare false.
        return VopContextChatConfig{};
    }
    if (auto config = read_chat_config(value)) return config;
    return std::unexpected(std::string(kRawMismatch));
}

std::optional<std::string> normalize_channel_slug(std::string_view reference) {
    std::string_view s = trim_unicode_space(reference);
    if (s.empty()) return std::nullopt;
    if (s.find("..") != std::string_view::npos || s.find('\\') != std::string_view::npos ||
        s.find("://") != std::string_view::npos) {
        return std::nullopt;
    }
    // Runs after trimming, so surrounding spaces are tolerated while spaces inside the reference
    // are refused.
    if (has_control_or_space(s)) return std::nullopt;
    // Drops a single trailing slash. "/channels/dev/" works, but "/channels/dev//" leaves "dev/",
    // which is not a channel name.
    if (s.ends_with('/')) s.remove_suffix(1);
    if (s.empty()) return std::nullopt;

    auto name_or_none = [](std::string_view name) -> std::optional<std::string> {
        if (!is_channel_name(name)) return std::nullopt;
        return std::string(name);
    };
    constexpr std::string_view kChannels = "/channels/";
    constexpr std::string_view kChannelChatMain = "/tinkets/channel-chat/io/main/";
    constexpr std::string_view kTinkets = "/tinkets/";
    if (s.starts_with(kChannels)) return name_or_none(s.substr(kChannels.size()));
    // Must be tested before the general "/tinkets/" form, which shares its start. That branch
    // would refuse "/tinkets/channel-chat/io/main/dev", because the segment before the name is
    // "main" and not "channels".
    if (s.starts_with(kChannelChatMain)) return name_or_none(s.substr(kChannelChatMain.size()));
    if (s.starts_with(kTinkets)) {
        std::vector<std::string_view> parts;
        std::string_view rest = s.substr(kTinkets.size());
        for (std::size_t at = 0;;) {
            const std::size_t slash = rest.find('/', at);
            parts.push_back(rest.substr(at, slash == std::string_view::npos ? rest.size() - at : slash - at));
            if (slash == std::string_view::npos) break;
            at = slash + 1;
        }
        // Needs at least one segment, then "channels", then the name:
        // "/tinkets/tools/channels/dev" gives dev. Testing the size first also keeps the index
        // from wrapping when there is only one part.
        if (parts.size() < 3 || parts[parts.size() - 2] != "channels") return std::nullopt;
        // Checks the segments before "channels"; a doubled slash leaves an empty segment, which
        // fails.
        for (std::size_t i = 0; i + 2 < parts.size(); ++i) {
            if (!is_channel_name(parts[i])) return std::nullopt;
        }
        return name_or_none(parts.back());
    }
    // Other absolute paths are not channel references.
    if (s.starts_with('/')) return std::nullopt;
    while (s.starts_with('#')) s.remove_prefix(1);
    // Any run of leading "#" is gone by now, so "##dev" gives dev, while "#" alone leaves an empty
    // name and is refused.
    return name_or_none(s);
}

}  // namespace core
