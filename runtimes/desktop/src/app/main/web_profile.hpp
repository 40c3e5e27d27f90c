#pragma once

// The application's one persistent web profile, its storage in the instance's data folder and its
// cache in the instance's cache folder, shared by
// plain web windows, web-view islands and the desktop shell so that a sign-in in one is seen by
// all. The sign-in window keeps its own private profile.
//
// The program's own sign-in reaches its web views as a header, never as a cookie: a cookie is kept
// per host whatever the port (every local server would receive it) and the persistent profile may
// write it to disk. The header is added in memory to requests for the daemon's own pages only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/app_support_dir.hpp"

namespace app {

// Names the profile's folders for the toolkit's web views, and hands the program's sign-in with
// the daemon on `port` to them; the profile is made when the first web view needs it.
void init_app_web_profile(const vop::AppDirs& dirs, std::uint16_t port);

// Whether the address (a URL or an origin) is the daemon's own origin: plain http on `port`, under
// localhost or 127.0.0.1. An app's own host ({pkg}.localhost) is not: its pages are the app's.
bool is_daemon_origin(std::string_view url, std::uint16_t port);

// What the rule below reads: the program's session token for the daemon, and whether the socket
// listening on the port is this account's daemon.
struct DaemonSessionSource {
    std::function<std::optional<std::string>()> token;
    std::function<bool()> listener_trusted;
};
DaemonSessionSource daemon_session_source(std::uint16_t port);

// The Authorization header of one web-view request: the program's session, only for a request to
// the daemon's own origin, started by the program or by a page of that origin, inside a top-level
// page of that origin, while the daemon's listener is trusted; none for every other request, so a
// page of another origin can neither receive the session nor make the daemon act on it.
std::optional<std::string> daemon_request_authorization(std::uint16_t port, std::string_view url,
                                                        std::string_view initiator,
                                                        std::string_view first_party,
                                                        const DaemonSessionSource& source);

// Whether a web-view request that is no frame's navigation is refused: one for anywhere but the
// daemon's origin (over http or https) from a document whose requests to that origin carry the
// session. The engine follows such a document's redirects with the header the first hop had, and
// a hop cannot be told from a request of the document's own, so neither leaves the origin.
bool daemon_request_refused(std::uint16_t port, std::string_view url, std::string_view initiator,
                            std::string_view first_party, const DaemonSessionSource& source);

// From now on, web views send the program's session with the daemon on `port` to its own pages.
void hand_session_to_web_views(std::uint16_t port);

}  // namespace app
