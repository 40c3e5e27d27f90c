/*
 * Decides whether a URL or host may be used, by accepting a few loopback and LAN forms and
 * refusing all else. The loopback check cuts a URL down to its host and hands names beginning
 * "0m-" to the mesh check. For frames, a URL that is not loopback must name a LAN host and a port;
 * the pair is turned into one canonical origin and looked up in the caller's set of verified
 * origins. That set must therefore hold strings in the form format_safe_hud_lan_origin produces.
 */
#include "runtime/url_allow.hpp"

#include "runtime/ip_address.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/url_parts.hpp"

namespace vop {

namespace {

using runtime::ascii_lower;

constexpr std::string_view kLocalhostSuffix = ".localhost";
constexpr std::string_view kMeshPrefix = "0m-";

bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_lower_hex(char c) { return (c >= 'a' && c <= 'f') || (c >= '0' && c <= '9'); }

// A label of a-z, 0-9 and "-" that neither begins nor ends with "-".
bool is_plain_label(std::string_view label) {
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
        if (!is_lower_alnum(c) && c != '-') return false;
    }
    return true;
}

bool is_loopback_host(std::string_view raw_host) {
    const std::string host = ascii_lower(raw_host);
    if (host.empty() || host.front() == '.' || host.back() == '.') return false;
    for (char c : host) {
        if (!is_lower_alnum(c) && c != '-' && c != '.') return false;
    }
    // Both accepted exact names are nine characters long, so a host of that length is settled here
    // and never reaches the suffix test.
    if (host.size() == 9) return host == "localhost" || host == "127.0.0.1";
    if (host.size() < 9 || !host.ends_with(kLocalhostSuffix)) return false;
    const std::string_view label =
        std::string_view(host).substr(0, host.size() - kLocalhostSuffix.size());
    // Only one label may stand before the suffix: "app.localhost" passes, "a.b.localhost" does
    // not.
    if (label.empty() || label.find('.') != std::string_view::npos) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    // The host was lower-cased above, so a mesh name in a URL passes in either case although the
    // mesh check itself is case-sensitive.
    if (label.starts_with(kMeshPrefix)) return is_valid_mesh_vhost(host);
    return true;
}

bool is_ula_ipv6_text(std::string_view text) {
    // Only hex digits and colons get through to the parser, which keeps out zone suffixes such as
    // "%eth0" and dotted IPv4 tails.
    for (char c : text) {
        if (c != ':' && runtime::hex_digit_value(c) < 0) return false;
    }
    const auto address = runtime::parse_ipv6(text);
    // Masking the lowest bit of the first byte leaves a seven-bit prefix, so both FC and FD match:
    // 0xFD & 0xFE is 0xFC.
    return address && ((*address)[0] & 0xFE) == 0xFC;
}

bool is_private_ipv4(const runtime::Ipv4Address& a) {
    return a[0] == 10 || (a[0] == 100 && a[1] >= 64 && a[1] <= 127) ||
           (a[0] == 172 && a[1] >= 16 && a[1] <= 31) || (a[0] == 192 && a[1] == 168);
}

bool is_lan_name(std::string_view host) {
    // A 63-character label plus the six characters of ".local".
    constexpr std::size_t kMaxNameHost = 69;
    if (host.size() > kMaxNameHost) return false;
    // The caller must have checked the suffix: without it the subtraction could wrap for a host
    // under six characters, or cut six characters that belong to the name.
    const std::string label = ascii_lower(host.substr(0, host.size() - 6));
    return is_plain_label(label);
}

bool is_ipv6_host_form(std::string_view host) {
    return host.starts_with('[') || host.find(':') != std::string_view::npos;
}

}  // namespace

bool is_valid_mesh_vhost(std::string_view host) {
    // Three characters of prefix and ten of suffix, so the middle's length computed below cannot
    // wrap.
    constexpr std::size_t kShortest = 13;
    if (host.size() < kShortest || !host.starts_with(kMeshPrefix) ||
        !host.ends_with(kLocalhostSuffix)) {
        return false;
    }
    const std::string_view middle =
        host.substr(kMeshPrefix.size(), host.size() - kMeshPrefix.size() - kLocalhostSuffix.size());
    // The tag follows the last dash because the label may hold dashes itself: the middle
    // "my-app-0123456789abcdef" splits into "my-app" and the 16 hex digits.
    const std::size_t dash = middle.rfind('-');
    if (dash == std::string_view::npos) return false;
    const std::string_view label = middle.substr(0, dash);
    const std::string_view tag = middle.substr(dash + 1);
    if (tag.size() != 16) return false;
    for (char c : tag) {
        if (!is_lower_hex(c)) return false;
    }
    return label.size() <= 40 && is_plain_label(label);
}

bool is_safe_loopback_url(std::string_view raw_url) {
    const std::string_view url = runtime::trim_unicode_whitespace(raw_url);
    if (url.empty() || runtime::has_whitespace_or_control(url)) return false;
    // A second slash would make the path name a host, and browsers read a backslash as a slash, so
    // both are refused in a relative URL.
    if (url.starts_with('/')) {
        return !url.starts_with("//") && url.find('\\') == std::string_view::npos;
    }
    const auto rest = runtime::after_http_scheme(url);
    if (!rest || rest->find('\\') != std::string_view::npos) return false;
    const std::string_view authority = runtime::url_authority(*rest);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority;
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        if (!runtime::parse_url_port(authority.substr(colon + 1))) return false;
    }
    return is_loopback_host(host);
}

bool is_safe_hud_lan_host(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    if (runtime::trim_unicode_whitespace(host).size() != host.size()) return false;
    if (host.ends_with(".local") || host.ends_with(".LOCAL")) return is_lan_name(host);
    std::string_view text = host;
    const bool bracketed = host.size() > 1 && host.starts_with('[') && host.ends_with(']');
    if (bracketed) text = host.substr(1, host.size() - 2);
    if (bracketed || host.find(':') != std::string_view::npos) return is_ula_ipv6_text(text);
    const auto address = runtime::parse_ipv4_dotted(host);
    return address && is_private_ipv4(*address);
}

std::optional<std::string> format_safe_hud_lan_origin(std::string_view host, std::uint16_t port) {
    if (port == 0 || !is_safe_hud_lan_host(host)) return std::nullopt;
    std::string origin = "http://";
    if (is_ipv6_host_form(host)) {
        std::string_view text = host;
        if (text.size() > 1 && text.starts_with('[') && text.ends_with(']')) {
            text = text.substr(1, text.size() - 2);
        }
        const auto address = runtime::parse_ipv6(text);
        if (!address) return std::nullopt;
        origin += '[';
        origin += runtime::format_ipv6(*address);
        origin += ']';
    } else {
        origin += ascii_lower(host);
    }
    origin += ':';
    origin += std::to_string(port);
    return origin;
}

bool is_safe_hud_frame_url(std::string_view raw_url,
                           const std::set<std::string>& verified_lan_origins) {
    constexpr std::size_t kShortest = 7;
    const std::string_view url = runtime::trim_unicode_whitespace(raw_url);
    if (url.size() < kShortest || runtime::has_whitespace_or_control(url)) return false;
    constexpr std::string_view kHttp = "http://";
    if (!url.starts_with(kHttp)) return false;
    if (is_safe_loopback_url(url)) return true;
    const std::string_view rest = url.substr(kHttp.size());
    if (rest.find('\\') != std::string_view::npos) return false;
    const std::string_view authority = runtime::url_authority(rest);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
    std::string host;
    std::string_view port_text;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view after = authority.substr(close + 1);
        if (after.empty() || after.front() != ':') return false;
        host = std::string(authority.substr(0, close + 1));
        port_text = after.substr(1);
    } else {
        const std::size_t colon = authority.find(':');
        // A LAN URL has to write its port; port 80 is not assumed.
        if (colon == std::string_view::npos) return false;
        host = std::string(authority.substr(0, colon));
        port_text = authority.substr(colon + 1);
    }
    const auto port = runtime::parse_url_port(port_text);
    if (!port) return false;
    const auto origin = format_safe_hud_lan_origin(host, *port);
    return origin && verified_lan_origins.contains(*origin);
}

}  // namespace vop
