// The web-view island node: the prepared view embedded at the island's height, else the native
// card built from the node's props.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "render_fixture.hpp"
#include "ui/native.hpp"
#include "ui/peer_view.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/store.hpp"

namespace {

using render_tests::find_element;
using render_tests::find_text;
using render_tests::json;
using render_tests::node;
using render_tests::StoreWorld;

// Fixture for the web-view island tests. A test builds a node, may register a view for it with
// prepare(), then calls draw() and inspects the returned element: id "vop-island-<id>" means the
// view was embedded, "vop-fallback-<id>" means the native card was built. prepare() and draw()
// meet only through the island key, so both must be given the same node object.
class WebViewIsland : public ::testing::Test {
protected:
    // Must stay declared before theme, whose initializer reads w.store; members are initialized in
    // declaration order.
    StoreWorld w{render_tests::kOneViewApp};
    VopTheme theme = renderer::page_theme(*w.store);

    // Runs before each test body, so the renderers are registered by the time draw() goes through
    // the dispatcher.
    void SetUp() override { app_modules::register_all_renderers(); }

    // Draws through the dispatcher; the node object must outlive the call (its address is part
    // of the island key).
    ui::Element draw(const VopJsonNode& n, const core::JsonObject& ctx = {},
                     const core::JsonObject& scope = {}) {
        // The dispatcher takes scope before ctx, the reverse of draw()'s own parameters. Both are
        // JsonObjects, so swapping them would still compile.
        return renderer::render_vop_node_with_ctx(n, *w.store, theme, scope, ctx, w.cx());
    }
    // The key combines the store's current page with the node, so a copy of the node, or a page
    // change between prepare() and draw(), can give a key that no longer matches.
    std::string key_of(const VopJsonNode& n) {
        return runtime::node_webview_island_key(w.store->page_session().current_page(), n);
    }
    // Registers a detached web view under the node's key, which is what makes a later draw() of
    // that same node choose the island over the card.
    void prepare(const VopJsonNode& n) {
        w.store->gesture_views().show_webview_island(key_of(n), ui::WebView::detached());
    }
    // Collects texts depth first, an element's own text before its children's, so the result reads
    // top to bottom. Empty strings are kept, which lets a test expect a label that is present but
    // blank.
    static std::vector<std::string> texts(const ui::Element& e) {
        std::vector<std::string> out;
        // Held in a std::function because the lambda calls itself by name through the reference
        // capture.
        std::function<void(const ui::Element&)> walk = [&](const ui::Element& el) {
            if (el.has_text()) out.push_back(std::string(el.text()));
            for (const auto& c : el.children) walk(c);
        };
        walk(e);
        return out;
    }
};

TEST_F(WebViewIsland, HeightComesFromOverrideIslandHeightOrUnitHeightAndIsHeld) {
    struct Case {
        const char* props;
        const char* override_json;  // the node's prop overrides, when any
        float height;
    };
    // Results stay within 140 to 680, with 280 as the default: 90 rises to 140 and 1000 drops to
    // 680. An override height wins if it is a number or a "420px" string; true or "tall" falls
    // back to __islandHeight. The node's own height counts only as a "px" string, so 360 and "320"
    // both give 280. A value too large for a float, 1e300, gives the default and not the upper
    // limit.
    const Case cases[] = {
        {R"({"__islandHeight":90})", nullptr, 140},
        {R"({"__islandHeight":1000})", nullptr, 680},
        {R"({})", nullptr, 280},
        {R"({"__islandHeight":300})", R"({"height":"420px"})", 420},
        {R"({"__islandHeight":300})", R"({"height":true})", 300},
        {R"({"__islandHeight":300})", R"({"height":"tall"})", 300},
        {R"({"__islandHeight":300})", R"({"height":500})", 500},
        {R"({"height":"360px"})", nullptr, 360},
        {R"({"height":360})", nullptr, 280},
        {R"({"height":"320"})", nullptr, 280},
        {R"({"__islandHeight":1e300})", nullptr, 280},
        {R"({"__islandHeight":-20})", nullptr, 140},
        {R"({"__islandHeight":250.5})", nullptr, 250.5f},
    };
    for (const auto& c : cases) {
        auto n = node(std::string(R"({"id":"w","type":"webview","props":)") + c.props + "}");
        prepare(n);
        // Overrides live in the store under the node id, and every case uses "w". Without this
        // reset, the 500 override would still apply to the "360px" case after it.
        store_tests::forget_every_prop_override(*w.store);
        if (c.override_json)
            store_tests::replace_props(*w.store, "w", json(c.override_json).as_object());
        auto e = draw(n);
        // Stops here if the card was drawn, since the height below is only meaningful for the
        // island wrapper.
        ASSERT_EQ(e.id, "vop-island-w") << c.props;
        EXPECT_EQ(e.style.height, ui::Length::px(c.height))
            << c.props << " " << (c.override_json ? c.override_json : "");
        // The node dies at the end of this iteration and the next one may reuse its address, so a
        // view left behind could answer to the new node's key.
        w.store->gesture_views().clear_island_views();
    }
}

TEST_F(WebViewIsland, APreparedViewGivesTheWrapperAloneFillingTheWidth) {
    auto n = node(R"({"id":"w","type":"vop:webview","props":{"title":"Docs","__islandHeight":300},
        "children":[{"id":"c","type":"text","props":{"content":"child"}}]})");
    // The node has both a title and a child, so the empty text list checked below proves that
    // neither is drawn once a view is embedded.
    prepare(n);
    auto e = draw(n);
    ASSERT_EQ(e.id, "vop-island-w");
    ASSERT_EQ(e.children.size(), 1u);
    // native() is an optional, so it has to be checked before the dereferences that follow.
    ASSERT_TRUE(e.children[0].native().has_value());
    EXPECT_EQ(e.children[0].native()->kind, ui::NativeKind::WebView);
    EXPECT_EQ(e.children[0].native()->key, key_of(n));
    EXPECT_TRUE(texts(e).empty()) << "no card, no children";
    EXPECT_EQ(e.style.background, ui::Color::rgb(theme.surface));

    // The wrapper is given no width by the test, so measuring 900 shows it stretches across its
    // column parent. The element is moved into the layout, so checks on e itself must come before
    // this.
    auto surface = render_tests::lay_out(ui::div().w(900).flex_col().child(std::move(e)));
    auto box = ui::find(surface->root(), "vop-island-w");
    ASSERT_TRUE(box);
    EXPECT_FLOAT_EQ(box->bounds.width, 900);
    EXPECT_FLOAT_EQ(box->bounds.height, 300);
}

TEST_F(WebViewIsland, CardWheneverNoViewIsPreparedOrInsideAnEntryTemplate) {
    auto n = node(R"({"id":"w","type":"webview","props":{"title":"Docs"}})");
    auto other = node(R"({"id":"o","type":"webview"})");
    EXPECT_EQ(draw(n).id, "vop-fallback-w") << "empty island table";
    // Fills the table with a view for a different node, separating "no views at all" from "no view
    // for this node".
    prepare(other);
    EXPECT_EQ(draw(n).id, "vop-fallback-w") << "no view under this node's key";
    prepare(n);
    EXPECT_EQ(draw(n).id, "vop-island-w");
    // An "entry" in the context forces the card even though the view prepared for n is still
    // registered and was embedded by the draw just above.
    core::JsonObject entry_ctx;
    entry_ctx.insert_or_assign("entry", json(R"({"path":"/a.txt"})"));
    auto card = draw(n, entry_ctx);
    EXPECT_EQ(card.id, "vop-fallback-w");
    EXPECT_TRUE(find_text(card, "Docs"));
    EXPECT_FALSE(find_element(card, [](const ui::Element& e) { return e.native().has_value(); }));
}

TEST_F(WebViewIsland, ANestedPeerWindowIsEmbeddedLikeAView) {
    auto n = node(R"({"id":"w","type":"webview","props":{"__islandHeight":200}})");
    // The peer view renders ordinary elements, so its text can be found in the drawn tree, unlike
    // a native web view, which contributes no text.
    w.store->gesture_views().show_frame_view(
        key_of(n), std::make_shared<const ui::PeerView>([] { return ui::text("peer page"); }));
    auto e = draw(n);
    EXPECT_EQ(e.id, "vop-island-w");
    EXPECT_TRUE(find_text(e, "peer page"));
    EXPECT_EQ(e.style.height, ui::Length::px(200));
}

TEST_F(WebViewIsland, CardTextsFollowTheirFallbacks) {
    struct Case {
        const char* json;
        std::vector<std::string> texts;  // every text of the card, top to bottom
    };
    // Each row lists the eyebrow, the type chip, then title, subtitle and description where
    // present. A string eyebrow beats caption and both keep their case, while the name used in
    // their absence is upper-cased, with "straße" becoming "STRASSE". A component name of 7 is
    // ignored in favour of the type, but an empty string is accepted and leaves both labels blank.
    const Case cases[] = {
        // A type nothing else draws: its type upper-cased, then unchanged in the chip.
        {R"({"id":"x","type":"mystery-box"})", {"MYSTERY-BOX", "mystery-box"}},
        {R"({"id":"x","type":"component","props":{"component":"PriceTable"}})",
         {"PRICETABLE", "PriceTable"}},
        {R"({"id":"x","type":"component","props":{"component":"straße"}})", {"STRASSE", "straße"}},
        {R"({"id":"x","type":"component","props":{"component":""}})", {"", ""}},
        {R"({"id":"x","type":"component","props":{"component":7}})", {"COMPONENT", "component"}},
        {R"({"id":"x","type":"webview","props":{"caption":"Cap ${$state.n}","eyebrow":5}})",
         {"Cap 3", "webview"}},
        {R"({"id":"x","type":"webview","props":{"eyebrow":"Eye","caption":"Cap"}})",
         {"Eye", "webview"}},
        // An eyebrow or title expanding to nothing counts as absent.
        {R"({"id":"x","type":"webview","props":{"eyebrow":"${$state.none}","title":"${$state.none}",
            "subtitle":"Sub","description":"Desc"}})",
         {"WEBVIEW", "webview", "Sub", "Desc"}},
        {R"({"id":"x","type":"webview","props":{"title":"T ${$state.n}","subtitle":4}})",
         {"WEBVIEW", "webview", "T 3"}},
    };
    // Supplies $state.n for the templates, so "Cap ${$state.n}" is drawn as "Cap 3".
    core::JsonObject scope;
    scope.insert_or_assign("n", core::JsonValue(std::int64_t{3}));
    for (const auto& c : cases) {
        auto n = node(c.json);
        auto e = draw(n, {}, scope);
        EXPECT_EQ(e.id, "vop-fallback-x") << c.json;
        // Compares the whole list, so an extra or reordered text fails as well as a missing one.
        EXPECT_EQ(texts(e), c.texts) << c.json;
    }
}

TEST_F(WebViewIsland, CardStyleFollowsTheTheme) {
    auto n = node(R"({"id":"x","type":"component","props":{"component":"Grid","title":"T",
        "subtitle":"S","description":"D"}})");
    auto e = draw(n);
    EXPECT_EQ(e.style.background, ui::Color::rgb(theme.surface));
    // The component name "Grid" is looked up in its upper-cased eyebrow form; the chip keeps
    // "Grid" unchanged.
    const auto* eyebrow = find_text(e, "GRID");
    ASSERT_TRUE(eyebrow);
    EXPECT_EQ(eyebrow->style.text.family, std::string(theme.font_mono));
    EXPECT_EQ(eyebrow->style.text.color, ui::Color::rgb(theme.accent));
    const auto* title = find_text(e, "T");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->style.text.size, theme.heading_size);
    EXPECT_EQ(title->style.text.weight, 700);
    EXPECT_EQ(find_text(e, "S")->style.text.size, theme.subheading_size);
    EXPECT_EQ(find_text(e, "D")->style.text.color, ui::Color::rgb(theme.text_muted));

    // The pointers returned by find_text point into e, so the style checks have to finish before e
    // is moved into the layout.
    auto surface = render_tests::lay_out(ui::div().w(800).flex_col().child(std::move(e)));
    auto card = ui::find(surface->root(), "vop-fallback-x");
    ASSERT_TRUE(card);
    EXPECT_FLOAT_EQ(card->bounds.width, 800);
}

TEST_F(WebViewIsland, ItemCardsTakeTheFirstNineWithTitleOrDescription) {
    // Builds a JSON array of titled items: items(2) gives "Item 0" and "Item 1". Calling it with
    // 12 exceeds the limit of nine cards.
    auto items = [](int count) {
        std::string a = "[";
        for (int i = 0; i < count; ++i)
            a += (i ? "," : "") + std::string(R"({"title":"Item )") + std::to_string(i) + "\"}";
        return a + "]";
    };
    struct Case {
        std::string props;
        int cards;  // item cards drawn
        // Separate from the card count because a row can exist with no cards in it: a non-empty
        // items array whose entries all fail to qualify still yields the row.
        bool row;   // whether the item row is there at all
        // Left empty when the case does not compare texts.
        std::vector<std::string> texts;
    };
    // In the third case the first item has title 5, which blocks its label "L" and leaves it
    // without a card, so only the second item's "M" and "D" appear. links is used only when items
    // is missing altogether: an items value that is a string or an empty array gives no row, even
    // with a valid link beside it.
    const Case cases[] = {
        {R"({"items":)" + items(12) + "}", 9, true, {}},
        {R"({"items":[{"href":"https://x.test"},{"label":"L","excerpt":"Ex"}]})",
         1,
         true,
         {"L", "Ex"}},
        // The first key present decides, even when it holds no text.
        {R"({"items":[{"title":5,"label":"L","mark":"M"},{"mark":"M","description":"D"}]})",
         1,
         true,
         {"M", "D"}},
        {R"({"items":[{"href":"a"},"plain",3]})", 0, true, {}},
        {R"({"items":"x","links":[{"title":"Link"}]})", 0, false, {}},
        {R"({"items":[],"links":[{"title":"Link"}]})", 0, false, {}},
        {R"({"links":[{"title":"Link ${$state.n}"}]})", 1, true, {"Link 3"}},
    };
    core::JsonObject scope;
    scope.insert_or_assign("n", core::JsonValue(std::int64_t{3}));
    for (const auto& c : cases) {
        auto n = node(R"({"id":"x","type":"webview","props":)" + c.props + "}");
        auto e = draw(n, {}, scope);
        // Eyebrow row, then the item row when there is one.
        ASSERT_EQ(e.children.size(), c.row ? 2u : 1u) << c.props;
        if (!c.row) continue;
        // Indexing is valid only because the child count was asserted and cases without a row have
        // already been skipped.
        const auto& row = e.children[1];
        EXPECT_EQ(static_cast<int>(row.children.size()), c.cards) << c.props;
        EXPECT_EQ(row.style.padding.top, ui::Length::px(6));
        if (!c.texts.empty()) {
            auto all = texts(row);
            EXPECT_EQ(all, c.texts) << c.props;
        }
    }
}

TEST_F(WebViewIsland, ChildrenAreDrawnAtTheEndOfTheCard) {
    // The child's text contains a template, so finding "child 3" also shows that the scope given
    // to the card reaches its children.
    auto n = node(R"({"id":"x","type":"web-component","props":{"title":"T"},
        "children":[{"id":"c","type":"text","props":{"content":"child ${$state.n}"}}]})");
    core::JsonObject scope;
    scope.insert_or_assign("n", core::JsonValue(std::int64_t{3}));
    auto e = draw(n, {}, scope);
    auto all = texts(e);
    // front() and back() on an empty vector are undefined, so this has to stop the test first.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), "child 3");
    EXPECT_EQ(all.front(), "WEB-COMPONENT");
}

}  // namespace
