#pragma once

// What the web views of a page's islands may do: the navigation policy of each island kind and
// the new-window policy (never). Pure, so the web views only ask and tests take them as tables.

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace page_window {

// A document island stays on its own document.
bool html_island_allows(std::string_view url);

// A loopback island may follow links that stay on loopback.
bool loopback_island_allows(std::string_view url);

// "http://" and the URL's authority in ASCII lower case; none for another scheme, an empty
// authority or user information ("@").
std::optional<std::string> island_origin(std::string_view url);

// A framed page of a verified local instance: it may move only within the origin it was made
// with, and only to URLs the frame check accepts with the origins verified at that moment.
struct HudFrameIslandPolicy {
    std::string origin;
    std::set<std::string> verified_lan_origins;

    bool allows(std::string_view url) const;
};

// No island opens a window, here or elsewhere.
inline bool island_allows_new_window(std::string_view /*url*/) {
    return false;
}

}  // namespace page_window
