#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kel {

enum class HostKind {
    Loopback,  // localhost, 127.0.0.1, [::1]
    Package,   // {pkg}.localhost
    MeshPeer,  // 0m-{label}-{tag}.localhost
    Named,     // an --allow-host name or one of this machine's LAN addresses
    Refused,
};

struct HostInfo {
    HostKind kind = HostKind::Refused;
    std::string name;     // lower case, without the port
    std::string package;  // for Package
};

// Splits "name:port" / "[v6]:port" and returns the name part in lower case.
std::string host_name_of(std::string_view host_header);

HostInfo classify_host(std::string_view host_header, const std::vector<std::string>& allowed_hosts);

bool is_package_label(std::string_view label);
bool is_mesh_peer_host(std::string_view name);

// This machine's IPv4 addresses, for LAN auto-login requests sent to 127.0.0.1.
std::vector<std::string> local_ipv4_addresses();

}  // namespace kel
