/*
 * Judges a URL an island's web view wants to open, and derives the fingerprint and origin that
 * islands are compared by. A document island passes two fixed addresses; a loopback island must
 * pass the loopback check and then name a listed port; a HUD frame must first match its stored
 * origin, worked out by island_origin, and then pass the frame check. Whatever cannot be parsed is
 * refused.
 */
#include "app/main/page_window/island_policies.hpp"

#include "app/loopback/loopback.hpp"
#include "core/fnv.hpp"
#include "runtime/store.hpp"

#include "runtime/unicode_text.hpp"
#include "runtime/url_allow.hpp"
#include "runtime/url_parts.hpp"

namespace page_window {

bool html_island_allows(std::string_view url) {
    return url == "about:srcdoc" || url == "about:blank";
}

bool LoopbackIslandPolicy::allows(std::string_view url) const {
    if (url == "about:blank") return true;
    if (!url.starts_with("http://") && !url.starts_with("https://")) return false;
    if (!vop::is_safe_loopback_url(url)) return false;
    // The checked URL has no surrounding space, no user part and a valid port when it names one.
    const std::string_view rest =
        *runtime::after_http_scheme(runtime::trim_unicode_whitespace(url));
    const std::string_view authority = runtime::url_authority(rest);
    std::uint16_t port = url.starts_with("https://") ? 443 : 80;
    // An authority ending in "]" is a bare IPv6 host such as "[::1]", whose last colon belongs to
    // the address, so the scheme's port stands; "[::1]:8080" gives 8080.
    if (const std::size_t colon = authority.rfind(':');
        colon != std::string_view::npos && !authority.ends_with(']')) {
        auto named = runtime::parse_url_port(authority.substr(colon + 1));
        if (!named) return false;
        port = *named;
    }
    return ports.contains(port);
}

std::set<std::uint16_t> loopback_island_ports(std::uint16_t daemon_port) {
    return {daemon_port, app::port_from_env("KEL_WEB_PORT", daemon_port),
            app::port_from_env("KEL_CHAT_PORT", app::kDefaultChatPort)};
}

std::uint64_t island_fingerprint(const WebViewIslandContent& content) {
    core::Fnv1a64 hash;
    auto add = [&hash](unsigned char byte) { hash.mix(byte); };
    switch (content.kind) {
        case WebViewIslandContent::Kind::Html:
            add(1);
            break;
        case WebViewIslandContent::Kind::LoopbackUrl:
            add(2);
            break;
        case WebViewIslandContent::Kind::HudFrameUrl:
            add(3);
            break;
    }
    hash.add(content.text);
    // Generation 258 adds the bytes 2, 1 and six zeros, so the same URL under a new generation
    // gets another fingerprint.
    if (content.kind == WebViewIslandContent::Kind::HudFrameUrl)
        for (int i = 0; i < 8; ++i) add(static_cast<unsigned char>(content.generation >> (8 * i)));
    return hash.value();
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
