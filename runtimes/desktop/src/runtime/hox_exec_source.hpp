#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

// Describes a list filled by a file-service exec action instead of a directory listing,
// built by the runtime store from the list node's `execSource` prop.
struct HoxExecSource {
    // The action to run; a safe HOX path.
    std::string path;
    // Sent unchanged as the exec `args` (templates resolved, filters and paging folded in).
    core::JsonValue args = core::JsonObject{};
    // The key of the item list in the action's data.
    std::optional<std::string> entries_field;
    // The key of one result object in the data, or "." for the data itself.
    std::optional<std::string> result_field;
    // The item key that names each entry; "id" when absent.
    std::optional<std::string> key_field;
    // An action run before the main one; kept only when it is a safe HOX path.
    std::optional<std::string> prepare;
    // Whether a failed preparing action is passed over.
    bool prepare_optional = false;
    // The non-empty option keys of the prop, in order (used by the store's paging).
    std::vector<std::string> option_keys;
    // The item key whose text becomes the entry's label, and the label of an item without one.
    std::optional<std::string> label_field;
    std::optional<std::string> fallback_label;
    // The item key of a URL whose host becomes the entry's `urlHost`.
    std::optional<std::string> url_field;

    std::string_view key() const { return key_field ? std::string_view(*key_field) : "id"; }

    bool operator==(const HoxExecSource&) const = default;
};
