#pragma once

// Where a daemon request goes and under which identity: the login origin of a port, the account
// key credentials are kept under, and the guard that keeps credentials away from mesh peers.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace auth {

// Ordered (name, value) pairs given by the caller of a daemon request; names compare
// case-insensitively.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Set once by start-up from the launch settings' `loginHost`, before any window opens.
void set_settings_login_host(std::optional<std::string> host);
std::optional<std::string> settings_login_host();

// Whether the instance is shared with the LAN; the tray toggle rewrites it at any time.
extern std::atomic<bool> AUTO_LAN_LOGIN;

struct DaemonTransport {
    std::string url;
    std::optional<std::string> host_override;
    bool rewritten = false;
};

std::string login_origin(std::uint16_t port);
std::string login_hostname();
std::string account_for_origin(std::string_view origin);
bool origin_needs_ipv4_only(std::string_view origin);
bool is_peer_egress_authority(std::string_view authority);
bool credentials_allowed_for(std::string_view origin, const HeaderList& headers);
DaemonTransport resolve_local_daemon_transport(std::string_view origin, std::string_view path,
                                               const HeaderList& headers);

// Tokens and cookies only travel over loopback or TLS: true when the request to `transport.url`
// stays on this machine (localhost names, 127.0.0.1, [::1], or a LAN address of ours rewritten to
// loopback) or the origin is https.
bool transport_keeps_secrets_private(std::string_view origin, const DaemonTransport& transport);
// The reason sign-in refuses an origin that would send tokens in the clear over the network;
// none when the origin is fine.
std::optional<std::string> insecure_login_origin_reason(std::string_view origin);

// Parses a configured login host ("https://host:port", "host:port", "[::1]"...) into an origin,
// using `port` when the value has none; none when it is malformed.
std::optional<std::string> parse_login_host(std::string_view value, std::uint16_t port);

// The value of the first header named `name` (ASCII case-insensitive).
std::optional<std::string> header_value(const HeaderList& headers, std::string_view name);

}  // namespace auth
