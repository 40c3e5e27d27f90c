#pragma once

// Allow-checks for every URL or host that came from a page, the daemon, a peer or the
// environment before it is fetched, framed, opened or addressed. All are total predicates:
// they never fail and never log; a refusal is false (or no origin) and the caller decides what
// follows. Scheme prefixes are matched in lower case only.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vop {

// A root-relative path, or an http/https URL whose host is "localhost", "127.0.0.1" or a
// single label under ".localhost" (a label beginning "0m-" must be a mesh virtual host).
bool is_safe_loopback_url(std::string_view url);

// "0m-" + label (1..40 of a-z, 0-9, "-", not starting or ending with "-") + "-" + 16 lower-case
// hex digits + ".localhost". Case-sensitive; no port.
bool is_valid_mesh_vhost(std::string_view host);

// A ".local" name (".LOCAL" also), a private IPv4 address (10/8, 100.64/10, 172.16/12,
// 192.168/16) or a unique-local IPv6 address (fc00::/7), bracketed or not.
bool is_safe_hud_lan_host(std::string_view host);

// "http://" + canonical host + ":" + port for a LAN host: names lower-cased, IPv6 in RFC 5952
// form inside brackets. Nothing for port 0 or a host that is not a LAN host.
std::optional<std::string> format_safe_hud_lan_origin(std::string_view host, std::uint16_t port);

// A loopback http URL, or an http URL on a LAN host with an explicit port whose canonical
// origin is one of the verified origins.
bool is_safe_hud_frame_url(std::string_view url, const std::set<std::string>& verified_lan_origins);

}  // namespace vop
