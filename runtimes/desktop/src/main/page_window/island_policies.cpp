/*
 * Decides from the URL text whether an island's web view may go there; the document and loopback
 * checks stand alone, while the HUD frame policy first compares the result of island_origin with
 * its own origin and then asks the frame check.
 */
#include "main/page_window/island_policies.hpp"

#include "vop_engine/runtime/unicode_text.hpp"
#include "vop_engine/runtime/url_allow.hpp"
#include "vop_engine/runtime/url_parts.hpp"

namespace page_window {

bool html_island_allows(std::string_view url) {
    return url == "about:srcdoc" || url == "about:blank";
}

bool loopback_island_allows(std::string_view url) {
    if (url == "about:blank") return true;
    if (url.starts_with("http://") || url.starts_with("https://"))
        return vop::is_safe_loopback_url(url);
    return false;
}

std::optional<std::string> island_origin(std::string_view url) {
    url = runtime::trim_unicode_whitespace(url);
    constexpr std::string_view kScheme = "http://";
    if (!url.starts_with(kScheme)) return std::nullopt;
    std::string_view authority = runtime::url_authority(url.substr(kScheme.size()));
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    return std::string(kScheme) + runtime::ascii_lower(authority);
}

bool HudFrameIslandPolicy::allows(std::string_view url) const {
    if (url == "about:blank") return true;
    auto target = island_origin(url);
    if (!target || *target != origin) return false;
    return vop::is_safe_hud_frame_url(url, verified_lan_origins);
}

}  // namespace page_window
