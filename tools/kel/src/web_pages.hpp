#pragma once

#include <httplib.h>

#include <string_view>

#include "daemon_context.hpp"
#include "route_table.hpp"

namespace kel {

// The shell's web views: `/`, `/explorer`, `/desktop-workspace`, `/ostrivel`, `/?tinket=<name>`, `/` of
// `{pkg}.localhost` and `/app` there. Each is a small HTML page carrying a boot payload, whose body
// says what the full daemon serves there and links the other pages; `--no-web` turns them off (404).
void install_web_pages(RouteTable& routes, DaemonContext& daemon);

// The page script element a client reads: `<script id="__vop_boot__" type="application/json">…</script>`,
// with "</" written as "<\/" so the payload cannot end the element early.
std::string boot_script_element(const Json& payload);

std::string html_escape(const std::string& text);

// A whole HTML page: title, the boot payload and the style sheet `css` (when there is one) in the
// head, `body_html` (already escaped) in the body.
std::string boot_page_html(const std::string& title, const Json& payload, const std::string& body_html,
                           std::string_view css = {});

}  // namespace kel
