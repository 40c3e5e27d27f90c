#include "runtime/hox_urls.hpp"

#include <string>

#include "runtime/hox_paths.hpp"
#include "runtime/ip_address.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/uri_component.hpp"
#include "runtime/url_parts.hpp"

namespace runtime {

std::string hox_raw_url(std::string_view path) {
    return "/api/hox/raw?path=" + photos::encode_uri_component(path);
}

namespace {

// application/x-www-form-urlencoded value: "+" is a blank, "%XX" a byte. A "%" without two
// hex digits after it makes the value undecodable.
std::optional<std::string> decode_form_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            if (i + 2 >= value.size()) return std::nullopt;
            const int high = hex_digit_value(value[i + 1]);
            const int low = hex_digit_value(value[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool is_local_name(std::string_view host) {
    return host == "localhost" || host.ends_with(".localhost") || host.ends_with(".local") ||
           host == "internal" || host.ends_with(".internal");
}

}  // namespace

bool is_safe_hox_raw_url(std::string_view raw_url) {
    constexpr std::string_view kPrefix = "/api/hox/raw?";
    const std::string_view url = trim_unicode_whitespace(raw_url);
    if (!url.starts_with(kPrefix)) return false;
    if (url.find("..") != std::string_view::npos || url.find('\\') != std::string_view::npos ||
        has_control_char(url)) {
        return false;
    }
    std::string_view query = url.substr(kPrefix.size());
    query = query.substr(0, query.find('#'));
    bool path_seen = false;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        const std::string_view key = piece.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        // The daemon decodes keys as well as values, so keys are compared decoded: a `path` key
        // spelled with escapes, or given twice, could carry a path this check never judged.
        const auto decoded_key = decode_form_value(key);
        const auto decoded = decode_form_value(value);
        if (!decoded_key || !decoded || has_control_char(*decoded_key) ||
            has_control_char(*decoded)) {
            return false;
        }
        if (*decoded_key != "path") continue;
        if (key != "path" || path_seen || !is_safe_hox_path(*decoded)) return false;
        path_seen = true;
    }
    return true;
}

bool is_safe_public_https_url(std::string_view raw_url) {
    constexpr std::string_view kPrefix = "https://";
    const std::string_view url = trim_unicode_whitespace(raw_url);
    if (!url.starts_with(kPrefix) || url.size() <= kPrefix.size()) return false;
    if (has_whitespace_or_control(url)) return false;
    const std::string_view authority = url_authority(url.substr(kPrefix.size()));
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
    // Browsers read a backslash as "/" in https URLs, so "https://127.0.0.1\\x.com" opens this
    // machine; the host judged must be the one they find.
    if (authority.find('\\') != std::string_view::npos) return false;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        // Only a plain address may stand in brackets; anything else (a zone index such as
        // "%25eth0") is refused, since the HTTP client would still connect to the address.
        const auto address = parse_ipv6(authority.substr(1, close - 1));
        return address && is_public_ipv6(*address);
    }
    std::string_view host_text = authority.substr(0, authority.find(':'));
    while (!host_text.empty() && host_text.back() == '.') host_text.remove_suffix(1);
    if (host_text.empty()) return false;
    const std::string host = ascii_lower(host_text);
    if (is_local_name(host)) return false;
    // Resolvers read a host that ends in a number as an IPv4 address in any of its historic
    // spellings, so such a host is judged as that address, or refused when it is none.
    if (host_ends_in_number(host)) {
        const auto address = parse_ipv4_lenient(host);
        return address && is_public_ipv4(*address);
    }
    return true;
}

}  // namespace runtime
