#pragma once

// An app's manifest (`app.json`, or the manifest a compile prints) and its page entries.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/context_chat.hpp"
#include "core/json.hpp"

namespace core {
class JsonReader;
}

struct VopPageRef {
    std::string tree;
    std::optional<std::string> title;
    std::optional<std::string> tone;
    std::optional<std::string> palette;
    std::optional<std::string> font_pair;  // `fontPair`
    std::optional<bool> wrapper;           // false keeps the app's wrapper off this page
    std::optional<core::JsonValue> access;  // present even when the entry gives null
    std::optional<std::string> config_dir;  // `configDir`
    core::JsonObject extra;                 // every other key, in the order of the file

    // Whether only a signed-in user may see the page. Anything the entry declares that cannot be
    // understood closes the page.
    bool requires_login() const;

    friend bool operator==(const VopPageRef&, const VopPageRef&) = default;
};

struct VopManifest {
    std::string default_page;  // `defaultPage`, required
    std::string title;
    std::optional<std::string> tone;
    std::optional<std::string> palette;
    std::optional<std::string> font_pair;  // `fontPair`
    std::optional<std::string> mode;
    std::vector<std::string> locales;
    std::unordered_map<std::string, VopPageRef> pages;
    std::optional<std::string> wrapper;  // path of the wrapper tree
    std::optional<VopContextChatConfig> context_chat;  // `contextChat`

    // A whole text (object or array form); errors end with " at line {} column {}".
    static std::expected<VopManifest, std::string> deserialize(std::string_view text);
    // A manifest that is one value inside a larger document being read.
    static VopManifest read(core::JsonReader& reader);

    friend bool operator==(const VopManifest&, const VopManifest&) = default;
};

namespace core {

// The `manifest` member of a compile's output: null gives none.
std::optional<VopManifest> read_optional_manifest(JsonReader& reader);
std::expected<std::optional<VopManifest>, std::string> parse_optional_manifest(std::string_view text);

}  // namespace core
