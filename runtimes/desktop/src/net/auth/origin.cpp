#include "net/auth/origin.hpp"

#include "net/auth/text.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/url_parts.hpp"
#include "runtime/url_allow.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace auth {

std::atomic<bool> AUTO_LAN_LOGIN{false};

namespace {

// Guards settings_host. The getter copies the string out under the lock, so no caller reads it
// while a setter replaces it.
std::mutex settings_mutex;
std::optional<std::string> settings_host;

// Port text with an optional leading '+': 1..65535, leading zeros allowed.
std::optional<std::uint16_t> parse_port_text(std::string_view text) {
    // One sign is dropped at most: "+8080" is read as 8080, while "++8080" still has a sign when
    // it reaches the parser.
    if (text.starts_with('+')) text.remove_prefix(1);
    return runtime::parse_url_port(text);
}

bool is_usable_lan_address(in_addr addr) {
    std::uint32_t a = ntohl(addr.s_addr);
    unsigned first = a >> 24;
    unsigned second = (a >> 16) & 0xFF;
    if (a == 0 || first == 127) return false;
    if (first >= 224 && first <= 239) return false;
    return !(first == 169 && second == 254);
}

// Asks the routing table which local address would reach `target`; a UDP connect sends nothing.
std::optional<in_addr> route_source_address(int fd, const char* target) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(80);
    if (inet_pton(AF_INET, target, &to.sin_addr) != 1) return std::nullopt;
    // The connect makes the kernel settle the socket's local address, which getsockname then
    // reads. Without a route to the target it fails and there is no answer.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return std::nullopt;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return std::nullopt;
    if (local.sin_family != AF_INET || !is_usable_lan_address(local.sin_addr)) return std::nullopt;
    return local.sin_addr;
}

std::optional<std::string> discover_lan_address() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    std::optional<in_addr> found;
    // Binding to the wildcard address and port 0 leaves the source address open for the later
    // connect to settle.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0) {
        // A documentation address first: it selects a route without naming anyone real.
        found = route_source_address(fd, "192.0.2.1");
        // Reached when the first target had no route or gave a source address that
        // is_usable_lan_address refuses.
        if (!found) found = route_source_address(fd, "1.1.1.1");
    }
    ::close(fd);
    if (!found) return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &*found, text, sizeof text);
    return std::string(text);
}

std::optional<std::string> env_login_host() {
    const char* raw = std::getenv("KEL_DESKTOP_LOGIN_HOST");
    if (!raw) return std::nullopt;
    std::string value(raw);
    // Text that is not UTF-8 counts as unset, so login_origin moves on to the settings host.
    if (!runtime::is_valid_utf8(value)) return std::nullopt;
    return value;
}

bool blank(std::string_view text) { return runtime::trim_unicode_whitespace(text).empty(); }

std::string_view strip_scheme(std::string_view origin) {
    if (origin.starts_with("https://")) return origin.substr(8);
    if (origin.starts_with("http://")) return origin.substr(7);
    return origin;
}

}  // namespace

std::optional<std::string> header_value(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return value;
    }
    return std::nullopt;
}

void set_settings_login_host(std::optional<std::string> host) {
    std::lock_guard lock(settings_mutex);
    settings_host = std::move(host);
}

std::optional<std::string> settings_login_host() {
    std::lock_guard lock(settings_mutex);
    return settings_host;
}

std::optional<std::string> parse_login_host(std::string_view value, std::uint16_t port) {
    std::string_view text = runtime::trim_unicode_whitespace(value);
    if (runtime::has_whitespace_or_control(text)) return std::nullopt;
    std::string scheme = "http";
    if (text.size() >= 8 && text.starts_with("https://")) {
        scheme = "https";
        text.remove_prefix(8);
    } else if (text.starts_with("http://")) {
        text.remove_prefix(7);
    } else if (text.find("://") != std::string_view::npos) {
        return std::nullopt;
    }
    if (text.ends_with('/')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    if (text.find_first_of("/?#@\\") != std::string_view::npos) return std::nullopt;

    std::string host;
    std::optional<std::string_view> port_text;
    if (text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // The brackets stay on the host so that its colons cannot be taken for the port's:
        // "[::1]:5000" gives host "[::1]" and port text "5000".
        host = std::string(text.substr(0, close + 1));
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port_text = rest.substr(1);
        }
    } else {
        // An IPv6 address without brackets fails here: "fe80::1" splits into "fe80:" and "1", and
        // the colon left in the host part is not an allowed character.
        auto colon = text.rfind(':');
        std::string_view host_part = text;
        if (colon != std::string_view::npos) {
            host_part = text.substr(0, colon);
            port_text = text.substr(colon + 1);
        }
        if (host_part.empty()) return std::nullopt;
        for (char c : host_part) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.';
            if (!ok) return std::nullopt;
        }
        host = std::string(host_part);
    }
    std::uint16_t chosen = port;
    if (port_text) {
        auto parsed = parse_port_text(*port_text);
        // A port that is present but unreadable refuses the whole value; `port` stands in only
        // when none was written.
        if (!parsed) return std::nullopt;
        chosen = *parsed;
    }
    return fill("{}://{}:{}", scheme, runtime::ascii_lower(host), chosen);
}

std::string login_origin(std::uint16_t port) {
    std::optional<std::string> env = env_login_host();
    std::optional<std::string> lan;
    if (AUTO_LAN_LOGIN.load(std::memory_order_relaxed)) lan = discover_lan_address();

    std::optional<std::string> configured;
    // A blank environment value does not hide the settings host. Only one candidate is kept, so a
    // malformed environment value leads to the LAN address or localhost and not to the settings.
    if (env && !blank(*env)) {
        configured = env;
    } else if (auto settings = settings_login_host(); settings && !blank(*settings)) {
        configured = settings;
    }
    if (configured) {
        if (auto origin = parse_login_host(*configured, port)) return *origin;
        std::fprintf(stderr, "kel-desktop: ignoring malformed login host %s; falling back\n",
                     quoted_literal(*configured).c_str());
    }
    if (lan) return fill("http://{}:{}", *lan, port);
    return fill("http://localhost:{}", port);
}

std::string login_hostname() {
    std::string origin = login_origin(1);
    auto sep = origin.find("://");
    if (sep == std::string::npos) return {};
    std::string_view rest = std::string_view(origin).substr(sep + 3);
    if (auto next = rest.find("://"); next != std::string_view::npos) rest = rest.substr(0, next);
    if (rest.starts_with('[')) {
        rest.remove_prefix(1);
        return std::string(rest.substr(0, rest.find(']')));
    }
    return std::string(rest.substr(0, rest.find_first_of(":/")));
}

std::string account_for_origin(std::string_view origin) {
    std::string_view rest = strip_scheme(origin);
    return runtime::ascii_lower(rest.substr(0, rest.find('/')));
}

bool origin_needs_ipv4_only(std::string_view origin) {
    std::string_view rest = strip_scheme(origin);
    std::string_view host = rest.substr(0, rest.find_first_of(":/"));
    if (host.empty()) return false;
    if (iequals(host, "localhost")) return true;
    // ".localhost" has 10 characters; the size test comes first so that the subtraction cannot
    // wrap for a shorter name.
    return host.size() >= 10 && iequals(host.substr(host.size() - 10), ".localhost");
}

bool is_peer_egress_authority(std::string_view authority) {
    std::string text = runtime::ascii_lower(runtime::trim_unicode_whitespace(authority));
    std::string_view host = text;
    if (auto colon = text.rfind(':'); colon != std::string::npos) {
        std::string_view tail = std::string_view(text).substr(colon + 1);
        // An empty tail counts as digits too, so "name:4000" and "name:" both become "name" before
        // the mesh check, while "a:b" is checked whole.
        bool digits = true;
        for (char c : tail) digits = digits && c >= '0' && c <= '9';
        if (digits) host = std::string_view(text).substr(0, colon);
    }
    return vop::is_valid_mesh_vhost(host);
}

bool credentials_allowed_for(std::string_view origin, const HeaderList& headers) {
    if (is_peer_egress_authority(account_for_origin(origin))) return false;
    // Repeated headers are each checked, not just the first. An Origin value carries a scheme and
    // goes through account_for_origin; a Host value is already a bare authority.
    for (const auto& [name, value] : headers) {
        if (iequals(name, "origin") && is_peer_egress_authority(account_for_origin(value))) return false;
        if (iequals(name, "host") && is_peer_egress_authority(value)) return false;
    }
    return true;
}

DaemonTransport resolve_local_daemon_transport(std::string_view origin, std::string_view path,
                                               const HeaderList& headers) {
    DaemonTransport unchanged{std::string(origin) + std::string(path), std::nullopt, false};
    for (const auto& header : headers) {
        // The rewrite needs the Host header to carry the original authority, so a caller's own
        // Host rules it out.
        if (iequals(header.first, "host")) return unchanged;
    }
    if (is_peer_egress_authority(account_for_origin(origin))) return unchanged;
    if (!origin.starts_with("http://")) return unchanged;
    std::string_view authority = origin.substr(7);
    if (authority.empty() || authority.front() == '[' ||
        authority.find_first_of("/?#@") != std::string_view::npos)
        return unchanged;
    auto colon = authority.rfind(':');
    if (colon == std::string_view::npos) return unchanged;
    std::string host(authority.substr(0, colon));
    auto port = parse_port_text(authority.substr(colon + 1));
    in_addr addr{};
    // inet_pton takes numeric dotted addresses only, so a host name ends here without a lookup.
    if (!port || inet_pton(AF_INET, host.c_str(), &addr) != 1) return unchanged;
    std::uint32_t a = ntohl(addr.s_addr);
    unsigned first = a >> 24;
    if (first == 127 || a == 0 || (first == 169 && ((a >> 16) & 0xFF) == 254) ||
        (first >= 224 && first <= 239))
        return unchanged;

    // Binding succeeds only for an address this machine owns.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return unchanged;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = addr;
    // The port is still 0, so the kernel picks a free one and a failure speaks of the address, not
    // of a port in use.
    bool ours = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    ::close(fd);
    if (!ours) return unchanged;

    char canonical[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr, canonical, sizeof canonical);
    return DaemonTransport{fill("http://127.0.0.1:{}{}", *port, path),
                           fill("{}:{}", canonical, *port), true};
}

namespace {

bool is_loopback_url(std::string_view url) {
    std::string_view rest = strip_scheme(url);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host;
    if (authority.starts_with('[')) {
        // Without a closing bracket, npos + 1 wraps to 0 and the host is empty, which does not
        // count as loopback.
        host = authority.substr(0, authority.find(']') + 1);
    } else {
        host = authority.substr(0, authority.rfind(':'));
    }
    if (host == "127.0.0.1" || host == "[::1]") return true;
    return origin_needs_ipv4_only(std::string(host));
}

}  // namespace

bool transport_keeps_secrets_private(std::string_view origin, const DaemonTransport& transport) {
    if (transport.rewritten || origin.starts_with("https://")) return true;
    return is_loopback_url(transport.url);
}

std::optional<std::string> insecure_login_origin_reason(std::string_view origin) {
    DaemonTransport transport = resolve_local_daemon_transport(origin, "/", {});
    if (transport_keeps_secrets_private(origin, transport)) return std::nullopt;
    return fill(
        "sign-in needs HTTPS or a loopback address; {} would send the login in the clear", origin);
}

}  // namespace auth
