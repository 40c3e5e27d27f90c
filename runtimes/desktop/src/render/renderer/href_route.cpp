/*
 * Sorts the links of a page into host actions, page changes and scroll targets. classify_href
 * tests session and path in a fixed order and yields a HrefRoute, which run_href_action turns into
 * one host call; an empty result leaves the link to the caller. The text it classifies can come
 * from resolve_action_href, while the last two functions serve moves within the bundle's pages.
 */
#include "render/renderer/href_route.hpp"

#include "net/daemon_page/daemon_page.hpp"
#include "render/renderer/page_tree.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/app_bundle.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/unicode_text.hpp"

namespace renderer {

std::optional<std::string> resolve_action_href(const VopJsonNode& node, runtime::PageView store,
                                               const core::JsonObject& scope,
                                               const core::JsonObject& ctx) {
    // A node without an id is no step's target, so no override is its own.
    const std::optional<std::string_view> text =
        node.id.empty() ? runtime::PropReader(node, store).raw_text("href")
                        : runtime::PropReader(node, store).raw_text("href");
    if (!text) return std::nullopt;
    return store.resolve_str_with_args(*text, scope, ctx);
}

// The first matching test decides: sign-in and join paths, then service paths and the open sign-in
// view, then the bundle, then daemon pages. With the sign-in view open, "/docs" gives CloseLogin
// before the bundle or the daemon is considered.
std::optional<HrefRoute> classify_href(runtime::PageView store, std::string_view href) {
    if (store.page_session().peer()) return std::nullopt;
    const std::string_view trimmed = runtime::trim_unicode_whitespace(href);
    if (trimmed.empty() || trimmed.front() != '/' || trimmed.starts_with("//")) return std::nullopt;
    // Tests look at the path alone, but the route keeps the query and fragment: "/join?x=1"
    // matches as "/join" and opens as "/join?x=1".
    const std::string_view path = trimmed.substr(0, trimmed.find_first_of("?#"));
    const bool login_view = store.page_session().is_login_view();

    if (path == "/.well-known/service/login" || path == "/.well-known/service/login/")
        return login_view ? std::nullopt : std::optional(HrefRoute::open_login());
    // The slash in the prefix keeps "/joinery" from counting as a join link.
    if (path == "/join" || path.starts_with("/join/"))
        return HrefRoute::open_href(std::string(trimmed));

    bool service_path = false;
    if (path.starts_with("/api/")) {
        if (login_view) return std::nullopt;
        service_path = true;
    } else {
        service_path = path.starts_with("/.well-known/service/api/");
        if (login_view) {
            if (service_path || path.starts_with("/.well-known/")) return std::nullopt;
            return HrefRoute::close_login();
        }
    }

    const bool joined = store.page_session().daemon_session().has_value();
    // Without a daemon session a path the bundle resolves gets no route, even if it is also a
    // daemon page; with a session the bundle is not asked.
    if (!joined && store.resolves_in_bundle_href(trimmed)) return std::nullopt;
    if (daemon_page::is_daemon_page_href(trimmed))
        return HrefRoute::open_daemon_page(std::string(trimmed));
    if (!joined || service_path || path.starts_with("/.well-known/")) return std::nullopt;
    return HrefRoute::close_daemon_page();
}

void run_href_action(NavigationHost& host, const HrefRoute& route) {
    // There is no default case, so a new Kind needs its own case here or it calls nothing.
    switch (route.kind) {
        case HrefRoute::Kind::OpenLogin:
            host.vop_open_login();
            break;
        case HrefRoute::Kind::CloseLogin:
            host.vop_close_login();
            break;
        case HrefRoute::Kind::OpenHref:
            host.vop_open_href(route.href);
            break;
        case HrefRoute::Kind::OpenDaemonPage:
            host.vop_open_daemon_page(route.href);
            break;
        case HrefRoute::Kind::CloseDaemonPage:
            host.vop_close_daemon_page();
            break;
    }
}

VopEventStep make_page_nav_step(std::string page) {
    VopEventStep step;
    step.target = "_root";
    core::JsonObject set;
    set.insert_or_assign("page", core::JsonValue(page));
    step.set = std::move(set);
    // The move comes last because the JSON value above is built from the same string.
    step.navigate = std::move(page);
    return step;
}

std::optional<std::size_t> find_anchor_section_index(runtime::PageView store,
                                                     std::optional<std::string_view> href) {
    if (!href) return std::nullopt;
    const std::string_view trimmed = runtime::trim_unicode_whitespace(*href);
    // A bare "#" names no section, hence the minimum of two characters.
    if (trimmed.size() < 2 || trimmed.front() != '#') return std::nullopt;
    const std::string_view id = trimmed.substr(1);
    auto it = store.bundle().pages.find(store.page_session().current_page());
    if (it == store.bundle().pages.end() || !it->second.children) return std::nullopt;
    const auto& sections = *it->second.children;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // The first match wins when an id occurs twice; an id nested inside the third section
        // gives 2.
        if (subtree_has_id(sections[i], id)) return i;
    }
    return std::nullopt;
}

}  // namespace renderer
