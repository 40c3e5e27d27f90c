/*
 * Turns address text into a peer target and decides what a window bound to a peer origin may
 * display. Parsing works strictly left to right, cutting scheme, authority, path and query off the
 * text in turn and giving up at the first part that does not fit. The path is normalized and the
 * host and query are percent-decoded before they are compared, so different spellings of one
 * address give the same target. The island checks at the end reuse that parser and the origin
 * prefix test.
 */
#include "net/peer_app/peer_url.hpp"

#include "net/auth/text.hpp"
#include "net/peer_app/peer_requests.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/url_allow.hpp"
#include "runtime/url_parts.hpp"

#include <string>
#include <vector>

namespace peer_app {

namespace {

// Malformed escapes are kept literally: "%4" at the end of the text stays "%4", while "%2D"
// becomes 2 * 16 + 13 = 45, which is '-'. Decoding runs once, so "%252D" yields "%2D".
std::string percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() &&
            runtime::hex_digit_value(text[i + 1]) >= 0 && runtime::hex_digit_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(runtime::hex_digit_value(text[i + 1]) * 16 +
                                            runtime::hex_digit_value(text[i + 2])));
            // Skips the two digits; the loop's own increment steps over the '%'.
            i += 2;
        } else {
            out.push_back(plus_is_space && c == '+' ? ' ' : c);
        }
    }
    return out;
}

bool is_dot(std::string_view s) { return s == "." || auth::iequals(s, "%2e"); }
bool is_dot_dot(std::string_view s) {
    return s == ".." || auth::iequals(s, ".%2e") || auth::iequals(s, "%2e.") || auth::iequals(s, "%2e%2e");
}

// The path as the URL Standard serialises it for a special scheme, dot segments resolved.
std::string normalized_path(std::string_view path) {
    if (path.empty()) return "/";
    std::vector<std::string_view> segments;
    std::string_view rest = path.substr(1);
    while (true) {
        auto slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        bool last = slash == std::string_view::npos;
        if (is_dot_dot(segment)) {
            // Going above the root is ignored, so "/.." gives "/" like "/a/.." does.
            if (!segments.empty()) segments.pop_back();
            // A final dot segment leaves a trailing slash: "/a/b/.." becomes "/a/". Empty segments
            // are kept, so "//" stays "//" and does not pass as the root.
            if (last) segments.push_back("");
        } else if (is_dot(segment)) {
            if (last) segments.push_back("");
        } else {
            segments.push_back(segment);
        }
        if (last) break;
        rest.remove_prefix(slash + 1);
    }
    std::string out;
    for (auto s : segments) {
        out += '/';
        out += s;
    }
    return out.empty() ? "/" : out;
}

}  // namespace

std::optional<PeerTarget> parse_peer_app_url(std::string_view url) {
    std::string_view text = runtime::trim_unicode_whitespace(url);
    // A WHATWG parser drops tabs and newlines and reads a backslash as a slash, so text containing
    // them could mean something else there than here.
    if (text.empty() || runtime::has_whitespace_or_control(text) || text.find('\\') != std::string_view::npos)
        return std::nullopt;

    auto colon = text.find(':');
    if (colon == std::string_view::npos || !auth::iequals(text.substr(0, colon), "http")) return std::nullopt;
    std::string_view rest = text.substr(colon + 1);
    // A special scheme ignores any number of slashes before the authority.
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);

    auto authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    // User information before the host is not accepted.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;

    auto port_colon = authority.rfind(':');
    if (port_colon == std::string_view::npos) return std::nullopt;
    std::string_view port_text = authority.substr(port_colon + 1);
    auto port = runtime::parse_url_port(port_text);
    // The default port is dropped by the parser, so ":80" counts as no port at all.
    if (!port || *port == 80) return std::nullopt;
    // Decoding and lower-casing come before the host check, so the check sees the same text that
    // is stored in the target.
    std::string host = runtime::ascii_lower(percent_decode(authority.substr(0, port_colon), false));
    if (!vop::is_valid_mesh_vhost(host)) return std::nullopt;

    auto query_start = rest.find_first_of("?#");
    std::string_view path = rest.substr(0, query_start);
    rest = query_start == std::string_view::npos ? std::string_view() : rest.substr(query_start);
    if (normalized_path(path) != "/") return std::nullopt;
    // A query is required, and any fragment refuses the address, even an empty one.
    if (rest.find('#') != std::string_view::npos || !rest.starts_with('?')) return std::nullopt;

    std::vector<std::string_view> pairs;
    std::string_view query = rest.substr(1);
    while (true) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        // Empty pairs are skipped, so "?&tinket=a&" still holds one pair, while
        // "?tinket=a&tinket=a" holds two and is refused below.
        if (!pair.empty()) pairs.push_back(pair);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    if (pairs.size() != 1) return std::nullopt;
    auto eq = pairs[0].find('=');
    std::string name = percent_decode(pairs[0].substr(0, eq), true);
    // A pair without '=' gets an empty value, which the name check then refuses.
    std::string value = eq == std::string_view::npos ? std::string() : percent_decode(pairs[0].substr(eq + 1), true);
    if (name != "tinket" || !is_hud_tinket_name(value)) return std::nullopt;
    return PeerTarget{std::move(host), *port, std::move(value)};
}

bool peer_frame_url_allowed(std::string_view peer_origin, std::string_view frame_url) {
    std::string_view url = runtime::trim_unicode_whitespace(frame_url);
    // The length test also guarantees that a character follows the origin to be read below.
    if (url.size() <= peer_origin.size() || !auth::iequals(url.substr(0, peer_origin.size()), peer_origin))
        return false;
    char next = url[peer_origin.size()];
    return next == '/' || next == '?';
}

std::optional<PeerTarget> frame_peer_target(bool window_shows_peer_app,
                                            const WebViewIslandContent& island) {
    // A window that already shows a peer app never yields a second target from its content.
    if (window_shows_peer_app || island.kind != WebViewIslandContent::Kind::HudFrameUrl) {
        return std::nullopt;
    }
    return parse_peer_app_url(island.text);
}

bool peer_island_allowed(std::string_view peer_origin, const WebViewIslandContent& island) {
    switch (island.kind) {
        case WebViewIslandContent::Kind::Html:
            return true;
        case WebViewIslandContent::Kind::LoopbackUrl:
            return false;
        case WebViewIslandContent::Kind::HudFrameUrl:
            return peer_frame_url_allowed(peer_origin, island.text);
    }
    // Reached only for a kind value outside the enumerators, which is refused.
    return false;
}

}  // namespace peer_app
