/*
 * Renders small JSON node trees through the node dispatcher and checks which nodes are drawn, what
 * state and context reach a nested renderer, and how column containers are sized. A probe renderer
 * registered for one node type writes its inputs into a text element; the tests find that element
 * by id and split the text apart again. Renderers and fallback hooks are registered through free
 * functions, not on the fixture's store, so the test that installs fallback hooks also clears them
 * before it ends.
 */
#include <gtest/gtest.h>

#include "render_fixture.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/store.hpp"

namespace {

using render_tests::node;

using render_tests::StoreWorld;

// "chip" nodes draw a probe: an element with the node's id whose text is the state scope and the
// context map it received, so tests can see what the dispatcher handed down.
void register_probe() {
    renderer::register_node_renderer(
        "chip",
        [](const VopJsonNode& node, runtime::PageView, VopTheme, const core::JsonObject& scope,
           const core::JsonObject& ctx, const renderer::UiCx&) {
            std::string keys;
            // Only the keys are reported, each closed by ";", in the map's own iteration order. A
            // test that cares about a context value has to look at its effect instead.
            for (const auto& [k, v] : ctx) keys += k + ";";
            return ui::text(core::JsonValue(scope).to_string() + "|" + keys).with_id(node.id);
        });
}

// Takes everything before the first '|', so a state used with the probe must not contain that
// character itself. An id that was not drawn yields "<missing>", which makes a comparison fail
// with a readable text instead of dereferencing an empty result.
std::string probe_scope(const ui::Element& root, std::string_view id) {
    auto f = ui::find(root, id);
    if (!f) return "<missing>";
    return f->text.substr(0, f->text.find('|'));
}

// Takes everything after the first '|'. A probe with an empty context gives an empty string, which
// stays distinct from "<missing>" for a probe that was never drawn.
std::string probe_ctx(const ui::Element& root, std::string_view id) {
    auto f = ui::find(root, id);
    if (!f) return "<missing>";
    return f->text.substr(f->text.find('|') + 1);
}

// No pages are needed, because each test hands its node straight to the renderer.
constexpr const char* kEmptyBundle =
    R"({"manifest": {"defaultPage": "home", "pages": {}}, "pages": {}})";

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override { register_probe(); }
    // GoogleTest builds a new fixture object for each test, so no store state carries over from
    // one test to the next.
    StoreWorld w{kEmptyBundle};
    ui::Element render(const VopJsonNode& n, core::JsonObject ctx = {}) {
        return renderer::render_vop_node_with_ctx(
            n, *w.store, VopTheme::from_axes_with_tone({}, {}, {}, false), {}, ctx, w.cx());
    }
};

TEST_F(Dispatch, VisibilityRules) {
    struct Case {
        const char* json;
        bool drawn;
    };
    // Boolean false and the exact text "false" hide a node, while 0, {} and "" do not. A boolean
    // false in the node's own state hides it even beside "visible":true, but the text "false"
    // there does not. A style hides only as an object whose display is lower-case "none".
    const Case cases[] = {
        {R"({"id":"p","type":"chip"})", true},
        {R"({"id":"p","type":"chip","visible":false})", false},
        {R"({"id":"p","type":"chip","visible":0})", true},
        {R"({"id":"p","type":"chip","visible":{}})", true},
        {R"({"id":"p","type":"chip","visible":"false"})", false},
        {R"({"id":"p","type":"chip","visible":""})", true},
        {R"({"id":"p","type":"chip","visible":"$state.on","state":{"on":true}})", true},
        {R"({"id":"p","type":"chip","visible":"$state.on","state":{"on":false}})", false},
        {R"({"id":"p","type":"chip","visible":true,"state":{"visible":false}})", false},
        {R"({"id":"p","type":"chip","state":{"visible":"false"}})", true},
        {R"({"id":"p","type":"chip","props":{"style":{"display":"none"}}})", false},
        {R"({"id":"p","type":"chip","props":{"style":{"display":"NONE"}}})", true},
        {R"({"id":"p","type":"chip","props":{"style":"display:none"}})", true},
    };
    for (const auto& c : cases) {
        auto e = render(node(c.json));
        EXPECT_EQ(ui::find(e, "p").has_value(), c.drawn) << c.json;
        // A hidden node must leave the empty element as the whole result, not merely lack the id.
        if (!c.drawn) {
            EXPECT_TRUE(render_tests::is_empty_element(e)) << c.json;
        }
    }
    // The page reader drops a null `visible`; a tree built in code can still carry one, and it
    // hides.
    auto n = node(R"({"id":"p","type":"chip"})");
    n.visible = core::JsonValue(nullptr);
    EXPECT_FALSE(ui::find(render(n), "p"));
}

// The probe prints the merged scope as JSON text, so key order is part of the check. Outer
// {"a":1,"b":2} and inner {"a":"x","c":3} merge to a, b, c: the child's value replaces a in its
// old place, and c is appended.
TEST_F(Dispatch, ChildStateWinsAndKeepsPosition) {
    auto tree = node(R"({"id":"outer","type":"tooltip","state":{"a":1,"b":2},
        "children":[{"id":"inner","type":"chip","state":{"a":"x","c":3}}]})");
    auto e = render(tree);
    EXPECT_EQ(probe_scope(e, "inner"), R"({"a":"x","b":2,"c":3})");
}

TEST_F(Dispatch, StateExpressionsResolveOnlyUnderAnEntry) {
    auto tree = node(R"({"id":"outer","type":"tooltip","state":{"n":7},
        "children":[{"id":"p","type":"chip","state":{
            "whole":"${entry.name}","bare":"$state.n","around":"hi ${entry.name}","other":"$result.x","missing":"${entry.nope}"}}]})");
    core::JsonObject entry;
    entry.insert_or_assign("name", core::JsonValue(std::string("Ada")));
    core::JsonObject ctx;
    ctx.insert_or_assign("entry", core::JsonValue(entry));
    auto with = core::JsonValue::parse(probe_scope(render(tree, ctx), "p"));
    ASSERT_TRUE(with.has_value());
    const auto& s = with->as_object();
    EXPECT_EQ(s.find("whole")->as_string(), "Ada");
    ASSERT_TRUE(s.find("bare")->is_number());  // a lookup keeps the JSON type
    EXPECT_EQ(s.find("bare")->as_f64(), 7);
    EXPECT_EQ(s.find("around")->as_string(), "hi Ada");
    EXPECT_TRUE(s.find("other")->is_string());  // outside the lookup prefixes: a template expansion
    EXPECT_TRUE(s.find("missing")->is_null());

    // Without an entry in the context the same state stays literal. That holds even for
    // "$state.n", which does not refer to the entry at all.
    auto without = core::JsonValue::parse(probe_scope(render(tree), "p"));
    ASSERT_TRUE(without.has_value());
    EXPECT_EQ(without->as_object().find("whole")->as_string(), "${entry.name}");
    EXPECT_EQ(without->as_object().find("bare")->as_string(), "$state.n");
}

TEST_F(Dispatch, ColumnContainers) {
    // A section without children vanishes, while the web-page below keeps its padded box even with
    // none.
    auto empty_section = render(node(R"({"id":"s","type":"section","children":[]})"));
    EXPECT_TRUE(render_tests::is_empty_element(empty_section));

    auto page = render(node(R"({"id":"w","type":"web-page"})"));
    EXPECT_FALSE(render_tests::is_empty_element(page));
    EXPECT_EQ(page.style.padding.left, ui::Length::px(24));
    EXPECT_EQ(page.style.padding.top, ui::Length::px(24));
    EXPECT_EQ(page.style.max_width, ui::Length::px(1140));

    auto section =
        render(node(R"({"id":"s","type":"section","children":[{"id":"p","type":"chip"}]})"));
    EXPECT_EQ(section.style.padding.left, ui::Length::px(0));
    EXPECT_EQ(section.style.padding.top, ui::Length::px(8));
    // Bounds exist only after layout, so the section is put in a full-size column and laid out. It
    // is moved from here, which is why its style is checked first. The expected x is half of what
    // the cap leaves free: (1280 - 1140) / 2 = 70.
    auto laid = render_tests::lay_out(ui::div().flex_col().size_full().child(std::move(section)));
    auto probe = ui::find(laid->root(), "p");
    ASSERT_TRUE(probe);
    EXPECT_FLOAT_EQ(probe->bounds.width, 1140);  // capped and centred in the 1280 px surface
    EXPECT_FLOAT_EQ(probe->bounds.x, 70);
}

TEST_F(Dispatch, ColumnsDropTheRowFlagButTooltipsKeepIt) {
    // The second key is a control: it must arrive in both cases, showing that the section removes
    // one flag and does not clear the context.
    core::JsonObject ctx;
    ctx.insert_or_assign("__parent_is_row", core::JsonValue(true));
    ctx.insert_or_assign("keep", core::JsonValue(1));
    auto in_section =
        render(node(R"({"id":"s","type":"section","children":[{"id":"p","type":"chip"}]})"), ctx);
    EXPECT_EQ(probe_ctx(in_section, "p"), "keep;");
    auto in_tooltip =
        render(node(R"({"id":"t","type":"tooltip","children":[{"id":"p","type":"chip"}]})"), ctx);
    EXPECT_EQ(probe_ctx(in_tooltip, "p"), "__parent_is_row;keep;");
}

TEST_F(Dispatch, NothingTypesDrawTheEmptyElement) {
    for (const char* type : {"widget", "auto-fire", "overlay"}) {
        auto n = node(R"({"id":"x","type":"widget","children":[{"id":"p","type":"chip"}]})");
        // The type is swapped on the parsed node, so all three types are tried with the same
        // drawable child. An empty result therefore shows that the child was not drawn either.
        n.type = type;
        EXPECT_TRUE(render_tests::is_empty_element(render(n))) << type;
    }
}

TEST_F(Dispatch, FallbackChain) {
    // Each hook prefixes the id with its own name, so the id found tells which one drew the node.
    // This one is asked first and claims only "deck"; returning nullopt passes a node such as
    // "zzz" on to the island hook.
    renderer::register_gallery_primitive([](const VopJsonNode& n, runtime::PageView, VopTheme,
                                            const core::JsonObject&, const core::JsonObject&,
                                            const renderer::UiCx&) -> std::optional<ui::Element> {
        if (n.type == "deck") return ui::text("gallery").with_id("gallery-" + n.id);
        return std::nullopt;
    });
    renderer::register_webview_island_or_fallback(
        [](const VopJsonNode& n, runtime::PageView, VopTheme, const core::JsonObject&,
           const core::JsonObject&,
           const renderer::UiCx&) { return ui::text("island").with_id("island-" + n.id); });
    EXPECT_TRUE(ui::find(render(node(R"({"id":"d","type":"deck"})")), "gallery-d"));
    EXPECT_TRUE(ui::find(render(node(R"({"id":"z","type":"zzz"})")), "island-z"));
    EXPECT_TRUE(
        ui::find(render(node(R"({"id":"c","type":"Chip"})")), "island-c"));  // types match exactly
    EXPECT_TRUE(ui::find(render(node(R"({"id":"w","type":"webview"})")), "island-w"));
    EXPECT_TRUE(ui::find(render(node(R"({"id":"w","type":"component"})")), "island-w"));
    // Passing null removes the hooks so that later tests do not draw through them. The checks
    // above are EXPECTs, which do not leave the test on failure, so these lines still run.
    renderer::register_gallery_primitive(nullptr);
    renderer::register_webview_island_or_fallback(nullptr);
}

TEST_F(Dispatch, ContentSlotNeedsPermission) {
    auto slot = node(R"({"id":"slot","type":"view","$ref":"content"})");
    EXPECT_TRUE(render_tests::is_empty_element(render(slot)));
    core::JsonObject ctx;
    ctx.insert_or_assign("__allow_content_slot", core::JsonValue(std::string("true")));
    EXPECT_TRUE(render_tests::is_empty_element(render(slot, ctx)));  // only the JSON boolean allows
}

}  // namespace
