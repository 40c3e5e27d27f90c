/*
 * Sorts the Host header of a request into a kind that callers can act on. The header is first cut
 * down to a lower-case name without its port, and every later comparison relies on that form,
 * since the label checks accept no capitals. Fixed loopback names are tried first, then the two
 * `.localhost` forms, then the configured names, and last this machine's own addresses. A name
 * that matches nothing is refused.
 */
#include "vhosts.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>

namespace kel {

std::string host_name_of(std::string_view host) {
    std::string_view name = host;
    if (host.starts_with('[')) {
        auto close = host.find(']');
        // The brackets stay in the name, so "[::1]:80" gives "[::1]"; without a closing bracket
        // the whole text is kept.
        name = close == std::string_view::npos ? host : host.substr(0, close + 1);
    } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
    }
    std::string out(name);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

namespace {

bool label_chars(std::string_view s, size_t max) {
    if (s.empty() || s.size() > max || s.front() == '-' || s.back() == '-') return false;
    return std::ranges::all_of(s, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

}  // namespace

bool is_package_label(std::string_view label) { return label_chars(label, 63); }

bool is_mesh_peer_host(std::string_view name) {
    constexpr std::string_view suffix = ".localhost";
    if (!name.starts_with("0m-") || !name.ends_with(suffix)) return false;
    auto inner = name.substr(3, name.size() - 3 - suffix.size());
    // The separator is counted from the end because the label may hold hyphens itself: in
    // "ab-0123456789abcdef" (19 characters) it is at index 2. 18 is the shortest fit: one label
    // character, the hyphen and 16 tag digits.
    if (inner.size() < 18 || inner[inner.size() - 17] != '-') return false;
    auto tag = inner.substr(inner.size() - 16);
    auto label = inner.substr(0, inner.size() - 17);
    bool tag_ok = std::ranges::all_of(tag, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    return tag_ok && label_chars(label, 40);
}

std::vector<std::string> local_ipv4_addresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    // On failure the list is empty, so `classify_host` then refuses LAN addresses.
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
        char buffer[INET_ADDRSTRLEN] = {};
        auto* in = reinterpret_cast<sockaddr_in*>(it->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, buffer, sizeof buffer)) out.emplace_back(buffer);
    }
    freeifaddrs(list);
    return out;
}

HostInfo classify_host(std::string_view host_header, const std::vector<std::string>& allowed_hosts) {
    HostInfo info;
    info.name = host_name_of(host_header);
    const std::string& name = info.name;
    if (name == "localhost" || name == "127.0.0.1" || name == "[::1]") {
        info.kind = HostKind::Loopback;
    } else if (is_mesh_peer_host(name)) {
        // Tested before the package form, whose label check such a name would also pass.
        info.kind = HostKind::MeshPeer;
    } else if (name.ends_with(".localhost") && is_package_label(name.substr(0, name.size() - 10))) {
        info.kind = HostKind::Package;
        info.package = name.substr(0, name.size() - 10);
    } else if (std::ranges::any_of(allowed_hosts, [&](const std::string& h) { return host_name_of(h) == name; })) {
        // Allowed entries are normalised too, so their case and port don't matter.
        info.kind = HostKind::Named;
    } else {
        auto lan = local_ipv4_addresses();
        info.kind = std::ranges::find(lan, name) != lan.end() ? HostKind::Named : HostKind::Refused;
    }
    return info;
}

}  // namespace kel
