#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/json.hpp"

// The view an app shell shows: the shell's node id, its view-state key and the value held under
// that key (none when the node holds no such value).
struct ShellViewState {
    std::string node_id;
    std::string key;
    std::optional<core::JsonValue> value;

    bool operator==(const ShellViewState&) const = default;
};

// One back-history entry of a page window: enough to show the page again as it was left. Maps
// and the parameter object compare as sets of pairs, so their order plays no part.
struct PageHistoryEntry {
    std::string page;
    core::JsonObject url_params;
    std::optional<ShellViewState> shell_view;
    std::optional<std::string> header_loc;  // `loc` of the file header
    std::unordered_map<std::string, std::string> src_overrides;
    std::unordered_map<std::string, std::uint64_t> active_tabs;
    // Where the page body stood when it was left: going back shows it there again. It is no part
    // of which state an entry names, so scrolling alone never makes two entries differ.
    float page_scroll_x = 0, page_scroll_y = 0;

    bool operator==(const PageHistoryEntry& o) const {
        return page == o.page && url_params == o.url_params && shell_view == o.shell_view &&
               header_loc == o.header_loc && src_overrides == o.src_overrides &&
               active_tabs == o.active_tabs;
    }
};

inline constexpr std::size_t kMaxHistoryEntries = 64;
