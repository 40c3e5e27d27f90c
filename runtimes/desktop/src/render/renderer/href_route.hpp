#pragma once

// What an href means inside the application: the sign-in view, a join link, a page the daemon
// serves, an in-app page reached by a navigation step, or a section of the page to scroll to.
// Pure over the store, except run_href_action, which only calls the host.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/vop_event.hpp"
#include "runtime/page_view.hpp"

struct VopJsonNode;

namespace renderer {

class NavigationHost;

// The route of a classified site href; `href` is the whole trimmed href for the two cases that
// carry one and empty otherwise.
struct HrefRoute {
    enum class Kind : std::uint8_t {
        OpenLogin,
        CloseLogin,
        OpenHref,
        OpenDaemonPage,
        CloseDaemonPage
    };
    Kind kind = Kind::OpenLogin;
    std::string href;

    static HrefRoute open_login() { return {Kind::OpenLogin, {}}; }
    static HrefRoute close_login() { return {Kind::CloseLogin, {}}; }
    static HrefRoute open_href(std::string h) { return {Kind::OpenHref, std::move(h)}; }
    static HrefRoute open_daemon_page(std::string h) {
        return {Kind::OpenDaemonPage, std::move(h)};
    }
    static HrefRoute close_daemon_page() { return {Kind::CloseDaemonPage, {}}; }

    bool operator==(const HrefRoute&) const = default;
};

// The action's href: a string `href` override of the node, else its `href` prop, expanded
// against the state scope and the render context.
std::optional<std::string> resolve_action_href(const VopJsonNode& node, runtime::PageView store,
                                               const core::JsonObject& scope,
                                               const core::JsonObject& ctx);

// Only site paths ("/…", not "//…") of a store that is no mesh peer's get a route.
std::optional<HrefRoute> classify_href(runtime::PageView store, std::string_view href);

// One host call per route.
void run_href_action(NavigationHost& host, const HrefRoute& route);

// A step that makes `page` the current page: target "_root", set {"page": page}, navigate page.
VopEventStep make_page_nav_step(std::string page);

// "#id" to the index of the current page's top-level section that is or holds the node `id`.
std::optional<std::size_t> find_anchor_section_index(runtime::PageView store,
                                                     std::optional<std::string_view> href);

}  // namespace renderer
