#pragma once

#include <httplib.h>

#include "daemon_context.hpp"
#include "route_table.hpp"

namespace kel {

// Media images: `/media/<name>.<ext>`, `/.well-known/service/tinket/og|logo|favicon|logo-rect`,
// `…/tinket/logo-preview/<name>` and `/.well-known/service/user/avatar/<name>`. Served from
// `<fixtures>/media/<key>`, else as a generated SVG.
void install_media_routes(RouteTable& routes, DaemonContext& daemon);

// 1–200 of [A-Za-z0-9.:_-], not "." or "..".
bool is_media_name(std::string_view name);

}  // namespace kel
