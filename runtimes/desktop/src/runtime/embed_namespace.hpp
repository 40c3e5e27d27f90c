#pragma once

// The ids an app embedded in another page keeps there. Grafting renames each id of the embedded
// page into the embed's namespace, and the steps the page's own events hold are renamed with
// them. Steps that code builds while the page runs (an app's studios, banners, list items) name
// the app's ids as the app wrote them; the dispatcher renames them by the same rule, for the
// namespace of the node whose event runs them, so no code needs to know where its app is shown.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/vop_event.hpp"

namespace runtime {

using IdSet = std::unordered_set<std::string>;

struct EmbedNamespace {
    std::string label;    // the id of the grafted page's root in the host
    std::string root_id;  // the page's own id for its root
    IdSet ids;            // every id of the page as the app wrote it, reached through children

    // The host's id for the page's own `id`: the label for the root (and for the label itself),
    // else "{label}-{id}"; nothing for an id the page does not hold.
    std::optional<std::string> host_id(std::string_view id) const;
    // Whether `id` is the host's id for one of the page's ids.
    bool holds(std::string_view id) const;

    friend bool operator==(const EmbedNamespace&, const EmbedNamespace&) = default;
};

// A new name for an id, or nothing to keep it.
using IdRename = std::function<std::optional<std::string>(std::string_view id)>;

// Renames the ids a step names: its target, its reload targets and those of the result and
// follow-up steps inside it, in the written form and in the read one.
void rename_step_ids(core::JsonValue& step, const IdRename& rename);
void rename_step_ids(VopEventStep& step, const IdRename& rename);

// Of `embeds`, the innermost namespace that holds the node `node_id`, or null.
const EmbedNamespace* enclosing_embed(std::span<const EmbedNamespace> embeds,
                                      std::string_view node_id);

// Renames, in steps run by the node `origin`, every target (with the reload targets and the
// result and follow-up steps inside each step) that names one of the page's own ids of the
// namespace holding `origin`. A target the namespace already holds is left: the page's own
// steps were renamed when it was grafted. Steps of a node outside every embed stay as they are.
void resolve_embedded_step_targets(std::span<const EmbedNamespace> embeds, std::string_view origin,
                                   std::vector<VopEventStep>& steps);

}  // namespace runtime
