#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "vop_engine/core/json.hpp"

// One back-history entry of a page window: enough to show the page again as it was left.
struct PageHistoryEntry {
    std::string page_id;
    core::JsonObject url_params;
    core::JsonObject shell_view_state;  // app-shell view state
    std::string header_location;        // file-header location
    std::unordered_map<std::string, std::string> src_overrides;
    std::unordered_map<std::string, std::uint64_t> active_tabs;

    bool operator==(const PageHistoryEntry&) const = default;
};
