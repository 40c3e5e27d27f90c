#pragma once

// The internal keys the store, the renderers above it and the page window share: node state the
// program writes for itself, the ids of its own text fields, and props the site compiler adds. A
// key two layers read is spelled here, below both.

#include <string>
#include <string_view>

namespace runtime::state_key {

// A key of a family: the family's prefix followed by what tells its members apart (a list's id, a
// surface's key, an index).
inline std::string family_key(std::string_view prefix, std::string_view member) {
    std::string key(prefix);
    key += member;
    return key;
}

// The surface key of the docked context chat (its composer, its voice target, its history).
inline constexpr std::string_view kContextChatDock = "__context_chat_dock__";
// Whether a node's Details section is open: the toast's, kept under its node id, and an entry
// view's.
inline constexpr std::string_view kDetailsOpen = "__details_open";
// Whether the person dismissed the toast, kept under its node id.
inline constexpr std::string_view kDismissed = "__dismissed";
// The prop a text node's text, read from its `src`, is bound to.
inline constexpr std::string_view kSrcText = "__src_text";

// On an app shell: the collapse flags its toggles write.
inline constexpr std::string_view kSidebarCollapsed = "__sidebar_collapsed";
inline constexpr std::string_view kInspectorCollapsed = "__inspector_collapsed";
// On a deck: the index of the slide shown when no prop names one.
inline constexpr std::string_view kDeckIndex = "__deck_idx";

// Props the site compiler gives a component drawn as a web-view island.
inline constexpr std::string_view kAllowWebViewIsland = "__allowWebViewIsland";
inline constexpr std::string_view kIslandHtmlByLocale = "__islandHtmlByLocale";  // locale: HTML
inline constexpr std::string_view kIslandHeight = "__islandHeight";              // in pixels

// On a window manager: every key of its own begins with kWm, and its scope drops them.
inline constexpr std::string_view kWm = "__wm_";
inline constexpr std::string_view kWmStrategy = "__wm_strategy";
inline constexpr std::string_view kWmActive = "__wm_active";    // the active surface's key or name
inline constexpr std::string_view kWmDesktop = "__wm_desktop";  // the virtual desktop shown
// Families of a window manager's surfaces, by surface key: their flags, and their floating
// windows' places and sizes.
inline constexpr std::string_view kWmMinimized = "__wm_minimized_";
inline constexpr std::string_view kWmClosed = "__wm_closed_";
inline constexpr std::string_view kWmMaximized = "__wm_maximized_";
inline constexpr std::string_view kWmX = "__wm_x_";
inline constexpr std::string_view kWmY = "__wm_y_";
inline constexpr std::string_view kWmWidth = "__wm_w_";
inline constexpr std::string_view kWmHeight = "__wm_h_";

// On a list: whether its new-folder row is open.
inline constexpr std::string_view kMkdirOpen = "__mkdir_open";
// A list's filter field and its new-folder field, by list id: the text input's id, and the node
// whose state holds the typed "value".
inline constexpr std::string_view kListSearchPrefix = "__list_search::";
inline constexpr std::string_view kListMkdirPrefix = "__list_mkdir::";
inline std::string list_search_key(std::string_view list_id) {
    return family_key(kListSearchPrefix, list_id);
}
inline std::string list_mkdir_key(std::string_view list_id) {
    return family_key(kListMkdirPrefix, list_id);
}

}  // namespace runtime::state_key
