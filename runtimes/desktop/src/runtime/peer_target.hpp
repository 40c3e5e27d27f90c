#pragma once

#include <cstdint>
#include <string>

// One mesh peer app address. The host is a lower-case mesh virtual host, the port is the
// local daemon's port for that peer (never 0) and the tinket is the peer's package name; the
// peer-app URL parser is the only producer that checks these.
struct PeerTarget {
    std::string host;
    std::uint16_t port = 0;
    std::string tinket;

    // "http://{host}:{port}", the origin that the peer's pages are served from.
    std::string origin() const;
    // "http://{host}:{port}/?tinket={tinket}"; a checked tinket name needs no escaping.
    std::string url() const;

    bool operator==(const PeerTarget&) const = default;
};
