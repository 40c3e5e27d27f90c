#pragma once

// Plain HTTP/1.1 to this machine, over a socket of its own: the daemon's exchanges need no TLS, no
// name lookup and no proxy, and loading libcurl for them (it brings the TLS stack and some thirty
// libraries) held the dynamic loader's lock on the daemon check's thread while the first window
// was being made. Same contract as `http_exchange`: one overall deadline, no redirects followed,
// headers of the final answer as received, a bounded body.

#include "net/auth/http_client.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace auth {

// Where a loopback URL goes: every address to try in order, the Host header it names and the
// request target.
struct LoopbackTarget {
    std::vector<std::string> addresses;  // numeric: "127.0.0.1", "::1"
    std::uint16_t port = 80;
    std::string authority;
    std::string target;
};

// The target of `http://host[:port]/…` when host is a 127.0.0.0/8 address, [::1], localhost or a
// name under .localhost, and the URL is plain visible ASCII; none otherwise (the URL is then
// libcurl's to handle or refuse). A localhost name goes to 127.0.0.1 alone, never to [::1].
std::optional<LoopbackTarget> loopback_target(std::string_view url, bool ipv4_only);

// Bounds on what an answer may send beside its body.
inline constexpr std::size_t kMaxHeaderBytes = 100 * 1024;
inline constexpr std::size_t kMaxChunkLineBytes = 1024;

HttpExchange loopback_exchange(const HttpRequest& request, const LoopbackTarget& target);

}  // namespace auth
