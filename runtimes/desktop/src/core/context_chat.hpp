#pragma once

// Context-chat settings of an app: which channel a page's docked chat opens and which channels
// are offered.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"

struct VopContextChatConfig {
    std::optional<bool> enabled;
    std::optional<std::string> default_channel;                  // `defaultChannel`
    std::unordered_map<std::string, std::string> page_channels;   // `pageChannels`
    std::unordered_map<std::string, std::string> scope_channels;  // `scopeChannels`
    std::optional<bool> allow_create_channel;                     // `allowCreateChannel`
    std::optional<std::string> dock_id;                           // `dockId`
    std::optional<std::string> label;
    std::vector<std::string> exclude_pages;                       // `excludePages`

    // The page's channel, else the default channel, else "feedback".
    std::string resolve_channel_slug(std::string_view page_id) const;
    // Channels offered on a page, the current one first; always ends with the built-in three.
    std::vector<std::string> candidate_channels(std::string_view page_id,
                                                std::string_view current_channel) const;

    friend bool operator==(const VopContextChatConfig&, const VopContextChatConfig&) = default;
};

namespace core {

// The manifest's `contextChat`: null and false give none, true and an object a configuration;
// anything else fails with "data did not match any variant of untagged enum RawContextChat".
std::expected<std::optional<VopContextChatConfig>, std::string> deserialize_context_chat(
    const JsonValue& value);

// A channel reference (bare name, "#name", "/channels/name", a channel-chat package path) to a
// channel name of 1 to 64 ASCII letters, digits, "-" and "_"; none when it is no valid reference.
std::optional<std::string> normalize_channel_slug(std::string_view reference);

}  // namespace core
