#pragma once

// The records a page's store hands out and the reads of a page tree that need no store: what the
// renderers and the window share besides the store's parts.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "runtime/host_fed_specs.hpp"
#include "runtime/store_env.hpp"
#include "runtime/str_tables.hpp"

// The node whose ambient scene is drawn over the page.
struct AmbientOverlay {
    std::string node_id;
    std::string ambient;
    float opacity = 0.28f;
    bool controls = false;

    bool operator==(const AmbientOverlay&) const = default;
};

// What the synthesized user menu of the app header is told about the page.
struct UserMenuPageCtx {
    std::string path;
    std::string login_host;
    std::optional<std::string> menu_mode;
    std::optional<std::string> locale;
    std::optional<std::string> tinket;
    std::optional<std::string> fallback_tinket;

    bool operator==(const UserMenuPageCtx&) const = default;
};

namespace runtime {

class PageView;
class PropReader;

// The values a page reaches under `__generate`: `id`, `uuid`, `timeiso`, `timestamp`.
std::expected<core::JsonObject, std::string> generated_values(WallTime now,
                                                              const RandomSource& random);

// Children of a window manager that are on screen, with whether each is an overlay.
std::vector<std::pair<const VopJsonNode*, bool>> visible_wm_children(const VopJsonNode& wm,
                                                                     const core::JsonObject& state,
                                                                     PageView store);
// An app shell in a window narrower than this starts with its sidebar collapsed to its rail, so
// its stage keeps the room; the expand button (or any step writing the flag) has the last word.
inline constexpr float kNarrowShellWindow = 720;
// Whether the shell's sidebar is collapsed: `__sidebar_collapsed` of its state when that is a
// boolean, else whether the window (`window_width` px wide, 0 when unknown) is narrow.
bool app_shell_sidebar_collapsed(const core::JsonObject& state, float window_width);
// Children of an app shell whose panes are showing in a window `window_width` px wide. These two
// read props the page may set at run time, so they take the store holding those overrides.
std::vector<const VopJsonNode*> visible_app_shell_children(const VopJsonNode& shell,
                                                           const core::JsonObject& state,
                                                           float window_width, PageView store);
bool node_shows_hidden(const VopJsonNode& node, PageView store);
// The dotted child-index path from `node` to the very object `target`.
std::optional<std::string> find_node_tree_path(const VopJsonNode& node, const VopJsonNode& target,
                                               std::string_view prefix);

// The `src` templates (texts with "$") of the media nodes of an item template.
void collect_tpl_media(const VopJsonNode& node, PageView store, std::vector<std::string>& out);

// One optional "+" then decimal digits that fit in 64 bits.
std::optional<std::uint64_t> parse_plus_decimal(std::string_view text);

// Appends the item unless the list holds it already.
void append_unique(std::vector<std::string>& out, std::string item);

// A list whose scrubber or justified layout the app shell lays out, as the page shows it.
bool is_shell_layout_target_list(const PropReader& list);

// The key of one island: page id, node id and the node object's identity, so two nodes that
// share an id differ and a reloaded tree gives new keys.
std::string node_webview_island_key(std::string_view page, const VopJsonNode& node);

// The acquire-from spec a node stands for under the page's URL parameters and locale: the trimmed
// `param` and `action` props in force with their defaults, and the trimmed parameter value, which
// must be a non-blank string free of control characters. The action path is not vetted here.
std::optional<AcquireFromSpec> acquire_from_spec(const VopJsonNode& node, PageView store);
// The state key under which an app shell keeps its view: prop `viewStateKey`, the `bind` field,
// then prop `bind`.
std::optional<std::string> app_shell_view_state_key(const VopJsonNode& node, PageView store);
// The first node of a tree, node before children, that the predicate accepts.
template <class Pred>
const VopJsonNode* walk_pred(const VopJsonNode& node, const Pred& pred) {
    if (pred(node)) return &node;
    if (node.children) {
        for (const auto& child : *node.children) {
            if (const VopJsonNode* hit = walk_pred(child, pred)) return hit;
        }
    }
    return nullptr;
}
// Whether the predicate accepts `node` or a node under it (node before children); the nodes on
// the way to the first it accepts, `node` first, are appended to `path`, which is left as it was
// when none is.
template <class Pred>
bool path_to_pred(const VopJsonNode& node, const Pred& pred,
                  std::vector<const VopJsonNode*>& path) {
    path.push_back(&node);
    if (pred(node)) return true;
    if (node.children) {
        for (const auto& child : *node.children) {
            if (path_to_pred(child, pred, path)) return true;
        }
    }
    path.pop_back();
    return false;
}
// Percent-decoding of a URL component: "+" is a space, "%" with two hex digits is that byte;
// the bytes are read as UTF-8 with invalid sequences replaced.
std::string percent_decode_component(std::string_view text);

// Copies every member of `over` onto `base`: existing keys keep their place.
void overlay_object(core::JsonObject& base, const core::JsonObject& over);

}  // namespace runtime
