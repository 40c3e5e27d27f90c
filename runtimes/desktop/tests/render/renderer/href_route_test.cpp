/*
 * Checks how an href becomes a route, how a route becomes a host call, and how the related page
 * step, anchor index and action href are worked out. Classification depends on the store's session
 * as well as on the href, so the same paths are run against stores opened in different ways. The
 * route is a plain value, which lets the second half, running it, be tested with a recording host
 * and no store. The remaining tests read the bundle's tree or a node's props and overrides.
 */
#include <gtest/gtest.h>

#include "render_fixture.hpp"
#include "render/renderer/href_route.hpp"
#include "runtime/store.hpp"

namespace {

using render_tests::StoreWorld;
using renderer::HrefRoute;

// The home page has four top-level children, at indexes 0 to 3, and the anchor test depends on
// that order. "faq" lies two levels below "third", and "g" lies under two views without ids.
constexpr std::string_view kRouteBundle = R"({
  "appName": "demo",
  "manifest": {"defaultPage": "home"},
  "pages": {
    "home": {"id": "root", "type": "view", "children": [
      {"id": "intro", "type": "text"},
      {"id": "second", "type": "view"},
      {"id": "third", "type": "view", "children": [
        {"id": "deep", "type": "view", "children": [{"id": "faq", "type": "text"}]}]},
      {"type": "view", "children": [{"type": "view", "children": [{"id": "g", "type": "text"}]}]}
    ]},
    "about": {"id": "about-root", "type": "view"}
  }
})";

// Flattens a route to text so that the table can hold plain strings. The href is added just for
// the two kinds that carry one, and a missing route reads as "none".
std::string describe(const std::optional<HrefRoute>& r) {
    if (!r) return "none";
    switch (r->kind) {
        case HrefRoute::Kind::OpenLogin:
            return "OpenLogin";
        case HrefRoute::Kind::CloseLogin:
            return "CloseLogin";
        case HrefRoute::Kind::OpenHref:
            return "OpenHref " + r->href;
        case HrefRoute::Kind::OpenDaemonPage:
            return "OpenDaemonPage " + r->href;
        case HrefRoute::Kind::CloseDaemonPage:
            return "CloseDaemonPage";
    }
    // Reached only if the kind matches none of the cases above, such as one added to the enum
    // later.
    return "?";
}

TEST(ClassifyHref, RoutesBySignInViewAndDaemonPage) {
    struct Row {
        std::string_view href, plain, login_view, daemon_page;
    };
    // Join links match by whole segment, so /join/abc#x opens while /joinery is treated as an
    // ordinary path. Ordinary paths give no route in a plain store but close the login view or the
    // daemon page when one is open. The first row also shows that surrounding blanks are trimmed
    // and the query is kept.
    const Row rows[] = {
        {"  /join?code=1 \t", "OpenHref /join?code=1", "OpenHref /join?code=1",
         "OpenHref /join?code=1"},
        {"/join/abc#x", "OpenHref /join/abc#x", "OpenHref /join/abc#x", "OpenHref /join/abc#x"},
        {"/joinery", "none", "CloseLogin", "CloseDaemonPage"},
        {"/docs", "none", "CloseLogin", "CloseDaemonPage"},
        {"/about", "none", "CloseLogin", "CloseDaemonPage"},
        {"/", "none", "CloseLogin", "CloseDaemonPage"},
        {"/.well-known/service/login?next=%2F", "OpenLogin", "none", "OpenLogin"},
        {"/.well-known/service/login/", "OpenLogin", "none", "OpenLogin"},
        {"/.well-known/other", "none", "none", "none"},
        {"/.well-known/service/api/session", "none", "none", "none"},
        {"/api/hox/rpc", "none", "none", "none"},
        {"/my/profile?tab=1", "OpenDaemonPage /my/profile?tab=1", "CloseLogin",
         "OpenDaemonPage /my/profile?tab=1"},
        {"//x/y", "none", "none", "none"},
        {"https://example.org/a", "none", "none", "none"},
        {"#faq", "none", "none", "none"},
        {"docs/setup", "none", "none", "none"},
        {"", "none", "none", "none"},
        {"   ", "none", "none", "none"},
    };
    // Each way of opening changes the session of its store, so the three columns need three
    // separate stores built from the same bundle.
    StoreWorld plain(kRouteBundle), login(kRouteBundle), daemon(kRouteBundle);
    login.store->page_session().open_as_login_view(false);
    daemon.store->page_session().open_as_daemon_page(DaemonPageSession{"/my", std::nullopt, ""}, {},
                                                     false, std::nullopt, std::nullopt);
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.href));
        EXPECT_EQ(describe(renderer::classify_href(*plain.store, row.href)), row.plain);
        EXPECT_EQ(describe(renderer::classify_href(*login.store, row.href)), row.login_view);
        EXPECT_EQ(describe(renderer::classify_href(*daemon.store, row.href)), row.daemon_page);
    }
}

// The join, login, daemon and ordinary paths tried here are of the kinds that give a route in at
// least one column of the table above, yet a store opened as a peer app gives none for them.
TEST(ClassifyHref, MeshPeerStoreRoutesNothing) {
    StoreWorld peer(kRouteBundle);
    peer.store->page_session().open_as_peer_app(PeerTarget{});
    for (std::string_view href : {"/join", "/.well-known/service/login", "/my", "/docs"})
        EXPECT_EQ(renderer::classify_href(*peer.store, href), std::nullopt) << href;
}

// Following an href needs only the navigation role: the fake is a host of nothing else.
class NavigationRecorder final : public renderer::NavigationHost {
public:
    // Kept in call order, so comparing the whole list checks order and number as well as
    // arguments.
    std::vector<render_tests::Call> calls;

    void vop_open_href(std::string href) override { rec("vop_open_href", {href}); }
    void vop_switch_page(std::string page_id) override { rec("vop_switch_page", {page_id}); }
    void vop_navigate_back() override { rec("vop_navigate_back", {}); }
    void vop_set_locale(std::string locale) override { rec("vop_set_locale", {locale}); }
    void vop_toggle_theme() override { rec("vop_toggle_theme", {}); }
    void vop_open_login() override { rec("vop_open_login", {}); }
    void vop_close_login() override { rec("vop_close_login", {}); }
    void vop_start_browser_login(std::string id) override { rec("vop_start_browser_login", {id}); }
    void vop_logout() override { rec("vop_logout", {}); }
    // The target is left out of the record, so this entry shows only that the call was made.
    void vop_user_menu_item(std::shared_ptr<const renderer::UserMenuTarget>) override {
        rec("vop_user_menu_item", {});
    }
    void vop_open_daemon_page(std::string path) override { rec("vop_open_daemon_page", {path}); }
    void vop_close_daemon_page() override { rec("vop_close_daemon_page", {}); }

private:
    void rec(std::string op, std::vector<std::string> args) {
        calls.push_back({std::move(op), std::move(args)});
    }
};

TEST(RunHrefAction, OneHostCallPerRoute) {
    NavigationRecorder host;
    renderer::run_href_action(host, HrefRoute::open_login());
    renderer::run_href_action(host, HrefRoute::close_login());
    renderer::run_href_action(host, HrefRoute::open_href("/join?code=1"));
    renderer::run_href_action(host, HrefRoute::open_daemon_page("/my"));
    renderer::run_href_action(host, HrefRoute::close_daemon_page());
    std::vector<render_tests::Call> want{{"vop_open_login", {}},
                                         {"vop_close_login", {}},
                                         {"vop_open_href", {"/join?code=1"}},
                                         {"vop_open_daemon_page", {"/my"}},
                                         {"vop_close_daemon_page", {}}};
    // Comparing complete lists also catches a route that makes a second host call, which looking
    // up single entries would miss.
    EXPECT_EQ(host.calls, want);
}

TEST(MakePageNavStep, PutsThePageInSetAndNavigate) {
    auto step = renderer::make_page_nav_step("about");
    // The whole serialized step is compared, so the fields left unset must appear as null and the
    // key order counts too.
    EXPECT_EQ(step.to_value().to_string(),
              R"({"target":"_root","when":null,"set":{"page":"about"},"exec":null,"args":null,)"
              R"("applyResult":null,"reloadOnSuccess":null,"afterSuccess":null,"navigate":"about",)"
              R"("page":null,"action":null,"locale":null,"open":null,"close":null})");
    // An empty page id is still a value: navigate becomes "" instead of staying unset, and set
    // still holds a page entry, which is why it can be dereferenced below.
    auto empty = renderer::make_page_nav_step("");
    EXPECT_EQ(empty.navigate, "");
    EXPECT_EQ(core::JsonValue(*empty.set).to_string(), R"({"page":""})");
}

TEST(FindAnchorSectionIndex, IndexOfTheTopLevelSectionHoldingTheId) {
    StoreWorld w(kRouteBundle);
    struct Row {
        std::optional<std::string_view> href;
        std::optional<std::size_t> index;
    };
    // The index is that of the top-level section, however deep the id lies: "#faq" gives 2 because
    // it is inside "third", and "#g" gives 3 although its parents have no ids. A bare "#", an
    // unknown id, text without the "#" and a missing href all give no index.
    const Row rows[] = {
        {"#second", 1},
        {" #faq ", 2},
        {"#third", 2},
        {"#g", 3},
        {"#intro", 0},
        {"#", std::nullopt},
        {"#missing", std::nullopt},
        {"faq", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(renderer::find_anchor_section_index(*w.store, row.href), row.index);
    // Must succeed before the last check, since on the home page "#faq" would still resolve to 2.
    ASSERT_TRUE(w.store->navigate_to_page("about"));  // a root without children
    EXPECT_EQ(renderer::find_anchor_section_index(*w.store, "#faq"), std::nullopt);
}

TEST(ResolveActionHref, OverrideStringWinsAndIsExpanded) {
    StoreWorld w(kRouteBundle);
    auto action = render_tests::node(
        R"({"id": "go", "type": "action", "props": {"href": "/docs/${$state.x}"}})");
    core::JsonObject scope;
    scope.insert_or_assign("x", core::JsonValue("intro"));
    EXPECT_EQ(renderer::resolve_action_href(action, *w.store, scope, {}), "/docs/intro");
    // An override that is not a string is ignored, so the result falls back to the node's own
    // template, expanded with x = "intro".
    w.store->node_states().override_prop("go", "href", core::JsonValue(7));
    EXPECT_EQ(renderer::resolve_action_href(action, *w.store, scope, {}), "/docs/intro");
    w.store->node_states().override_prop("go", "href", core::JsonValue("/about"));
    EXPECT_EQ(renderer::resolve_action_href(action, *w.store, scope, {}), "/about");
    // With no override to replace it, a number as the node's own href gives no result; it is not
    // turned into the text "3".
    auto plain = render_tests::node(R"({"id": "p", "type": "action", "props": {"href": 3}})");
    EXPECT_EQ(renderer::resolve_action_href(plain, *w.store, scope, {}), std::nullopt);
}

}  // namespace
