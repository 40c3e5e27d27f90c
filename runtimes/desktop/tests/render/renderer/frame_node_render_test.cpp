/*
 * Checks which URL a frame node ends up with and what is drawn for it: a hint, a blocked card, the
 * URL as text, an embedded web view or a peer view. Each test sets up state in the fixture's
 * store, such as overrides, registered views or the viewport height, and then draws the node
 * against that store. Views are found by a key made from the current page and the node, so a test
 * must register and draw the same node object.
 */
#include <gtest/gtest.h>

#include "render_fixture.hpp"
#include "ui/peer_view.hpp"
#include "render/renderer/frame_node.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/store.hpp"

namespace {

using render_tests::node;

using render_tests::find_text;
using render_tests::StoreWorld;

// The page holds just an empty root. The frame nodes are parsed separately in each test and never
// belong to this tree.
constexpr const char* kFrameNodeApp =
    R"({"manifest": {"defaultPage": "home", "pages": {"home": {"tree": "h.json"}}},
  "pages": {"home": {"id": "home-root", "type": "view"}}})";
// Must match the drawn text exactly. In the precedence table it also marks the rows where a
// warning sign is expected.
constexpr const char* kHint = "Frame: set src prop to embed a page";

// GoogleTest builds a new fixture for each test, so overrides and registered views do not leak
// from one test into another.
class FrameNode : public ::testing::Test {
protected:
    StoreWorld w{kFrameNodeApp};
    VopTheme theme = VopTheme::from_axes_with_tone({}, {}, {}, false);
    ui::Element draw(const VopJsonNode& n, core::JsonObject scope = {}) {
        return renderer::render_frame_node(n, *w.store, theme, scope, {});
    }
};

// Values that are not strings are passed over, not treated as an empty source: the 5 in the prop
// override gives way to the src override, and the 7 in props gives way to the node's own src
// field. Blank text counts as no source, and the last row shows both trimming and expansion, with
// p = "a" giving a URL that ends in /a.
TEST_F(FrameNode, SourcePrecedence) {
    const char* allowed = "http://127.0.0.1:4000/";
    struct Case {
        const char* json;
        std::optional<std::string> prop_override;  // JSON of the override object
        std::optional<std::string> src_override;
        std::string shown;
    };
    const Case cases[] = {
        {R"({"id":"f","type":"frame"})", {}, {}, kHint},
        {R"({"id":"f","type":"frame","props":{"src":"   "}})", {}, {}, kHint},
        {R"({"id":"f","type":"frame","props":{"src":"http://127.0.0.1:4000/prop"}})",
         R"({"src":"http://127.0.0.1:4000/over"})",
         {},
         "http://127.0.0.1:4000/over"},
        {R"({"id":"f","type":"frame","props":{"src":"http://127.0.0.1:4000/prop"}})",
         R"({"src":5})", std::string(allowed) + "src", std::string(allowed) + "src"},
        {R"({"id":"f","type":"frame","src":"http://127.0.0.1:4000/field","props":{"src":7}})",
         {},
         {},
         "http://127.0.0.1:4000/field"},
        {R"({"id":"f","type":"frame","props":{"src":" http://127.0.0.1:4000/${$state.p} "}})",
         {},
         {},
         "http://127.0.0.1:4000/a"},
    };
    core::JsonObject scope;
    scope.insert_or_assign("p", core::JsonValue(std::string("a")));
    for (const auto& c : cases) {
        // Every row uses the id "f", and overrides are stored under the id. Reloading an unchanged
        // bundle starts each row afresh; otherwise the src override of the fourth row would still
        // apply to the fifth.
        w.reload_bundle([](VopAppBundle&) {});
        if (c.prop_override)
            store_tests::replace_props(*w.store, "f",
                                       core::JsonValue::parse(*c.prop_override)->as_object());
        if (c.src_override) w.store->node_states().override_src("f", *c.src_override);
        auto e = draw(node(c.json), scope);
        EXPECT_TRUE(find_text(e, c.shown)) << c.json;
        EXPECT_EQ(find_text(e, "⚠") != nullptr, c.shown == kHint) << c.json;
    }
}

TEST_F(FrameNode, RefusedUrlDrawsTheBlockedCardEvenWithAView) {
    auto n = node(R"({"id":"f","type":"frame","props":{"src":"http://192.168.1.5:8080/"}})");
    // The view is registered before drawing, so the refusal has to win over a view that is ready
    // to be embedded.
    w.store->gesture_views().show_webview_island(
        runtime::node_webview_island_key(w.store->page_session().current_page(), n), nullptr);
    auto e = draw(n);
    EXPECT_TRUE(find_text(e, "Blocked untrusted frame URL"));
    const auto* url = find_text(e, "http://192.168.1.5:8080/");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->style.text.family, std::string(theme.font_mono));
    // An embedded view sits in the first child, as the next test shows, so both the element and
    // that child are checked. The emptiness test comes first to keep children[0] valid.
    EXPECT_FALSE(e.native().has_value() || (!e.children.empty() && e.children[0].native().has_value()));
}

TEST_F(FrameNode, RegisteredViewIsEmbeddedWithViewportCap) {
    auto n = node(R"({"id":"f","type":"frame","props":{"src":"http://127.0.0.1:4000/"}})");
    auto key = runtime::node_webview_island_key(w.store->page_session().current_page(), n);
    EXPECT_TRUE(find_text(draw(n), "http://127.0.0.1:4000/"));  // not registered yet
    w.store->gesture_views().show_webview_island(key, nullptr);
    struct Case {
        float viewport;
        std::optional<float> max;
    };
    // The cap follows the viewport only above the minimum height of 420: 900 gives a maximum of
    // 900, while 420 and 400 give none. The 420 row pins the boundary.
    for (const auto& c : {Case{900, 900.f}, Case{420, std::nullopt}, Case{400, std::nullopt}}) {
        w.store->page_chrome().set_viewport(1280, c.viewport);
        auto e = draw(n);
        ASSERT_EQ(e.children.size(), 1u);
        ASSERT_TRUE(e.children[0].native().has_value());
        EXPECT_EQ(e.children[0].native()->key, key);
        EXPECT_EQ(e.style.min_height, ui::Length::px(420));
        if (c.max) {
            EXPECT_EQ(e.style.max_height, ui::Length::px(*c.max));
        } else {
            EXPECT_EQ(e.style.max_height, ui::Style{}.max_height);
        }
    }
}

TEST_F(FrameNode, KeysDifferForNodesSharingAnId) {
    auto a = node(R"({"id":"f","type":"frame"})");
    // A copy has the same id and content, yet must get another key, so the id alone cannot
    // identify a view.
    auto b = a;
    EXPECT_NE(runtime::node_webview_island_key("home", a),
              runtime::node_webview_island_key("home", b));
    EXPECT_TRUE(runtime::node_webview_island_key("home", a).starts_with("home::f::"));
}

TEST_F(FrameNode, ANestedPeerWindowWinsOverAWebView) {
    auto n = node(R"({"id":"f","type":"frame","props":{"src":"http://127.0.0.1:4000/"}})");
    auto key = runtime::node_webview_island_key(w.store->page_session().current_page(), n);
    // Both views are registered under the same key, so the result depends on precedence alone.
    w.store->gesture_views().show_webview_island(key, nullptr);
    w.store->gesture_views().show_frame_view(key, std::make_shared<const ui::PeerView>([] {
                                                 return ui::text("peer page").with_id("peer-probe");
                                             }));
    auto e = draw(n);
    ASSERT_TRUE(find_text(e, "peer page"));
    // Searches the whole tree, because the web view could sit at any depth. It is a std::function
    // so that the lambda can call itself through the captured reference.
    std::function<bool(const ui::Element&)> has_native = [&](const ui::Element& el) {
        if (el.native()) return true;
        for (const auto& c : el.children)
            if (has_native(c)) return true;
        return false;
    };
    EXPECT_FALSE(has_native(e)) << "the web view is not placed under the peer view";
    EXPECT_EQ(e.style.min_height, ui::Length::px(420));
}

}  // namespace
