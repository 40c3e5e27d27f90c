#pragma once

// Peer app addresses: "http://" + mesh virtual host + ":" + port + "/?tinket=" + name, read the way
// a WHATWG URL parser reads them, and the frames a window showing a peer app may display.

#include "runtime/peer_target.hpp"
#include "runtime/store.hpp"

#include <optional>
#include <string_view>

namespace peer_app {

// The target a peer app URL names; none for anything else.
std::optional<PeerTarget> parse_peer_app_url(std::string_view url);

// Whether a frame URL stays inside the peer origin a window shows: the origin followed by "/" or
// "?" (ASCII case-insensitive), so neither the bare origin nor a longer host passes.
bool peer_frame_url_allowed(std::string_view peer_origin, std::string_view frame_url);

// The peer app a page's frame island points at, for a window that does not already show one;
// none for other islands and for addresses that are not peer app addresses.
std::optional<PeerTarget> frame_peer_target(bool window_shows_peer_app,
                                            const WebViewIslandContent& island);

// Whether a window showing the peer app at `peer_origin` may display the island: documents yes,
// the local machine never, frames only inside the peer's own origin.
bool peer_island_allowed(std::string_view peer_origin, const WebViewIslandContent& island);

}  // namespace peer_app
