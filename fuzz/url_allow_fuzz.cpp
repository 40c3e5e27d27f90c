// libFuzzer target: the URL and host allow-checks, judged against the C library's own readers of
// addresses (inet_aton takes every historic IPv4 spelling a resolver does). Invariants: a loopback
// URL names this machine and nothing else; a LAN host is never loopback, link-local or public; a
// public https URL never names this machine or a private network; and a public image fetch only
// ever connects to an address judged public, whatever the resolver and the redirects say.
// Input: a URL, then NUL, the resolver's answers one a line, then NUL, redirect targets one a line.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <set>
#include <string>

#include "fuzz_support.hpp"
#include "net/hox/public_image_fetch.hpp"
#include "runtime/hox_urls.hpp"
#include "runtime/ip_address.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/url_allow.hpp"

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The host of an http(s) URL as a browser or libcurl finds it: after the scheme, up to the first
// of "/?#\", after any user information, without the port.
std::optional<std::string> reference_host(std::string_view url, std::string_view scheme) {
    url = runtime::trim_unicode_whitespace(url);
    if (!lower(url.substr(0, scheme.size())).starts_with(scheme)) return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    rest = rest.substr(0, rest.find_first_of("/?#\\"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    if (rest.starts_with('[')) return std::string(rest.substr(0, rest.find(']') + 1));
    return lower(rest.substr(0, rest.find(':')));
}

// The IPv4 address a resolver reads from the host text, as four bytes.
std::optional<std::array<std::uint8_t, 4>> resolver_ipv4(const std::string& host) {
    std::string text = host;
    while (!text.empty() && text.back() == '.') text.pop_back();
    in_addr address{};
    if (text.empty() || inet_aton(text.c_str(), &address) == 0) return std::nullopt;
    const std::uint32_t value = ntohl(address.s_addr);
    return std::array<std::uint8_t, 4>{
        static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

bool is_private_lan_ipv4(const std::array<std::uint8_t, 4>& a) {
    return a[0] == 10 || (a[0] == 100 && a[1] >= 64 && a[1] <= 127) ||
           (a[0] == 172 && a[1] >= 16 && a[1] <= 31) || (a[0] == 192 && a[1] == 168);
}

bool is_loopback_name(const std::string& host) {
    return host == "localhost" || host == "127.0.0.1" ||
           (host.ends_with(".localhost") && host.size() > 10 &&
            host.find('.') == host.size() - std::string_view(".localhost").size());
}

void check_loopback_url(std::string_view url) {
    if (!vop::is_safe_loopback_url(url)) return;
    const std::string_view trimmed = runtime::trim_unicode_whitespace(url);
    if (trimmed.starts_with('/')) {
        // A path on the same origin: never "//host" or "/\host", which browsers read as another
        // host.
        fuzz::check(trimmed.size() < 2 || (trimmed[1] != '/' && trimmed[1] != '\\'));
        return;
    }
    auto host = reference_host(trimmed, "http://");
    if (!host) host = reference_host(trimmed, "https://");
    fuzz::check(host.has_value() && is_loopback_name(*host));
}

void check_lan_host(std::string_view host) {
    if (!vop::is_safe_hud_lan_host(host)) return;
    if (auto v4 = resolver_ipv4(std::string(host))) fuzz::check(is_private_lan_ipv4(*v4));
    std::string text(host);
    if (text.size() > 1 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) fuzz::check((v6.s6_addr[0] & 0xFE) == 0xFC);
    if (!text.ends_with(".local") && !text.ends_with(".LOCAL")) {
        fuzz::check(resolver_ipv4(text).has_value() || inet_pton(AF_INET6, text.c_str(), &v6) == 1);
    }
}

void check_public_url(std::string_view url) {
    if (!runtime::is_safe_public_https_url(url)) return;
    auto host = reference_host(url, "https://");
    fuzz::check(host.has_value() && !host->empty());
    fuzz::check(!is_loopback_name(*host) && !host->ends_with(".localhost") &&
                !host->ends_with(".local") && !host->ends_with(".internal"));
    if (host->starts_with('[')) {
        const std::string inner = host->substr(1, host->size() - 2);
        in6_addr v6{};
        fuzz::check(inet_pton(AF_INET6, inner.c_str(), &v6) == 1);
        fuzz::check(runtime::is_public_ip_address(inner));
    } else if (auto v4 = resolver_ipv4(*host)) {
        char text[INET_ADDRSTRLEN];
        in_addr address{};
        address.s_addr = htonl(static_cast<std::uint32_t>((*v4)[0]) << 24 | (*v4)[1] << 16 |
                               (*v4)[2] << 8 | (*v4)[3]);
        fuzz::check(inet_ntop(AF_INET, &address, text, sizeof text) != nullptr);
        fuzz::check(runtime::is_public_ip_address(text));
    }
}

void check_public_fetch(std::string_view url, std::string_view resolved,
                        std::string_view redirects) {
    const auto addresses = fuzz::split_lines(resolved);
    const auto locations = fuzz::split_lines(redirects);
    std::size_t asked = 0;
    const runtime::HostResolver resolver = [&](std::string_view) {
        return std::vector<std::string>(addresses.begin(), addresses.end());
    };
    const runtime::PublicGetter getter = [&](const runtime::PublicGetRequest& request) {
        fuzz::check(runtime::is_public_ip_address(request.address));
        fuzz::check(runtime::is_safe_public_https_url(request.url));
        const auto host = reference_host(request.url, "https://");
        fuzz::check(host.has_value());
        runtime::PublicGetAnswer answer;
        if (asked < locations.size()) {
            answer.status = 302;
            answer.location = std::string(locations[asked]);
        } else {
            answer.status = 200;
            answer.body = "image";
        }
        ++asked;
        return answer;
    };
    (void)runtime::fetch_public_image_bytes(url, resolver, getter);
    fuzz::check(asked <= 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 3);
    const std::string_view url = parts[0];
    check_loopback_url(url);
    check_lan_host(url);
    check_public_url(url);
    (void)vop::is_valid_mesh_vhost(url);
    (void)runtime::is_safe_hox_raw_url(url);
    fuzz::check(!vop::is_safe_hud_frame_url(url, {}) || vop::is_safe_loopback_url(url));
    if (auto origin = vop::format_safe_hud_lan_origin(url, 8080)) {
        fuzz::check(vop::is_safe_hud_frame_url(*origin + "/", std::set<std::string>{*origin}));
    }
    check_public_fetch(url, parts[1], parts[2]);
    return 0;
}
