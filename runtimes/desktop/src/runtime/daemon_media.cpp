/*
 * Decides whether a path or URL points at media the local daemon serves, by shape alone and
 * without any request. A full URL is cut into host, port and path; the host must reduce to one
 * package label, and the path goes through the same check that a bare path gets. That check picks
 * a rule by prefix and hands the remainder to a name test. The views returned point into the
 * caller's URL text, so that text must outlive the result.
 */
#include "runtime/daemon_media.hpp"

#include <algorithm>
#include <array>

#include "runtime/unicode_text.hpp"
#include "runtime/url_allow.hpp"
#include "runtime/url_parts.hpp"

namespace runtime {

namespace {

bool is_media_name(std::string_view name) {
    constexpr std::size_t kMaxLength = 200;
    if (name.empty() || name.size() > kMaxLength || name == "." || name == "..") return false;
    // Neither "/" nor "%" is in the set, so a name stays one path segment and cannot carry an
    // escaped separator.
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == ':' || c == '_';
    });
}

bool is_media_image_name(std::string_view name) {
    constexpr std::array<std::string_view, 6> kExtensions = {".svg",  ".png",  ".jpg",
                                                              ".jpeg", ".webp", ".gif"};
    return is_media_name(name) && std::ranges::any_of(kExtensions, [&](std::string_view ext) {
               return ends_with_ascii_ci(name, ext);
           });
}

bool is_tinket_media(std::string_view rest) {
    constexpr std::array<std::string_view, 4> kFixed = {"og", "logo", "favicon", "logo-rect"};
    constexpr std::string_view kPreview = "logo-preview/";
    // The fixed names must match whole: "logo" passes, while "logo/x" falls through to the preview
    // rule and fails there.
    if (std::ranges::find(kFixed, rest) != kFixed.end()) return true;
    return rest.starts_with(kPreview) && is_media_name(rest.substr(kPreview.size()));
}

// A package label: 1 to 63 of a-z, 0-9 and "-", beginning with a letter, not ending in "-".
bool is_package_label(std::string_view label) {
    constexpr std::size_t kMaxLength = 63;
    if (label.empty() || label.size() > kMaxLength) return false;
    if (label.front() < 'a' || label.front() > 'z' || label.back() == '-') return false;
    return std::ranges::all_of(label, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

}  // namespace

bool is_daemon_media_path(std::string_view path) {
    // Only the part before the query or fragment is judged, so "/media/a.png?v=2" is tested as
    // "/media/a.png"; without either mark, the whole text is kept.
    path = path.substr(0, path.find_first_of("?#"));
    constexpr std::string_view kTinket = "/.well-known/service/tinket/";
    constexpr std::string_view kAvatar = "/.well-known/service/user/avatar/";
    constexpr std::string_view kMedia = "/media/";
    if (path.starts_with(kTinket)) return is_tinket_media(path.substr(kTinket.size()));
    if (path.starts_with(kAvatar)) return is_media_name(path.substr(kAvatar.size()));
    if (path.starts_with(kMedia)) return is_media_image_name(path.substr(kMedia.size()));
    return false;
}

std::optional<LocalDaemonMedia> parse_local_tinket_daemon_media(
    std::string_view raw_url, std::optional<std::uint16_t> expected_port) {
    const std::string_view url = trim_unicode_whitespace(raw_url);
    if (url.empty() || url.find('\\') != std::string_view::npos ||
        has_whitespace_or_control(url)) {
        return std::nullopt;
    }
    if (url.starts_with('/') && !url.starts_with("//")) {
        if (!is_daemon_media_path(url)) return std::nullopt;
        return LocalDaemonMedia{std::nullopt, url};
    }
    constexpr std::string_view kHttp = "http://";
    if (!url.starts_with(kHttp)) return std::nullopt;
    const std::string_view rest = url.substr(kHttp.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view authority = rest.substr(0, slash);
    std::string_view host = authority;
    // A URL without a port skips this block, so the expected port is compared only with a port
    // that is written out.
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        std::string_view port_text = authority.substr(colon + 1);
        if (port_text.starts_with('+')) port_text.remove_prefix(1);
        const auto port = parse_decimal_u16(port_text);
        if (!port) return std::nullopt;
        if (expected_port && *expected_port != 0 && *port != *expected_port) return std::nullopt;
    }
    // Media of a mesh peer goes through the peer egress, never through the local daemon.
    if (vop::is_valid_mesh_vhost(ascii_lower(host))) return std::nullopt;
    constexpr std::string_view kLocalhost = ".localhost";
    if (!host.ends_with(kLocalhost)) return std::nullopt;
    // "shop.localhost" leaves "shop". A bare ".localhost" leaves an empty label and
    // "a.shop.localhost" one with a dot, and the label check refuses both.
    const std::string_view label = host.substr(0, host.size() - kLocalhost.size());
    const std::string_view path = rest.substr(slash);
    if (!is_package_label(label) || !is_daemon_media_path(path)) return std::nullopt;
    return LocalDaemonMedia{label, path};
}

}  // namespace runtime
