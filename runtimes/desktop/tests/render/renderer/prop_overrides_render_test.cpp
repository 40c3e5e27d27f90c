// A prop set at run time (as the page's own controls set one through the host) is drawn by every
// kind of node: the drawing with the override differs from the drawing without it.

#include <gtest/gtest.h>

#include <string>

#include "ui/surface/testing.hpp"
#include "render/widgets/widget_fixture.hpp"
#include "runtime/hox_entry.hpp"
#include "render/renderer/surfaces.hpp"
#include "render/renderer/webview_island.hpp"

namespace {

using render_tests::json;
using render_tests::node;

// Draws a node offscreen, sets one of its props in the store, draws it again and expects a
// different picture. The node tree stays the same between the two drawings, so the change can come
// only through the store. A differing picture shows that the override was read, but not that the
// result looks right. Most tests go through `before_after`, which clears earlier overrides first;
// the overlay and web view tests set theirs directly. The web view test compares heights instead
// of pictures.
class PropOverrides : public render_tests::WidgetTest {
protected:
    void TearDown() override { store_tests::forget_every_prop_override(*w.store); }

    // Both pictures of a pair use the same 900 by 700 size, so a difference between them lies in
    // what was drawn and not in the dimensions of the image.
    QImage picture(const VopJsonNode& n) {
        return ui::render_offscreen(*surface(draw(n), {900, 700}));
    }
    // The node's picture without overrides, then with `key` set to `value` as the host sets it.
    // `target` names the node written, `n` itself unless given.
    std::pair<QImage, QImage> before_after(const VopJsonNode& n, std::string_view key,
                                           std::string_view value, std::string_view target = "") {
        // The cases in a loop share the id `n`, so without this the first picture would still show
        // the override of the case before.
        store_tests::forget_every_prop_override(*w.store);
        // Has to be taken before the override is set, since drawing reads the store as it stands
        // at that moment.
        QImage before = picture(n);
        // The value is parsed as JSON, so a string needs quotes of its own inside the literal:
        // `"Stop now"` with its quotes is text, while a bare 300 is a number and a bare true a
        // boolean.
        w.store->node_states().override_prop(target.empty() ? n.id : target, std::string(key),
                                             json(value));
        // The second picture draws `n` again even when `target` names a child, so the effect is
        // looked for in the whole tree. The override stays set on return, until the next call or
        // TearDown clears it.
        return {std::move(before), picture(n)};
    }
};

// Every kind the dispatcher draws reads `style` through the one reader: hiding a node at run time
// hides it whatever its kind. Kinds drawn elsewhere (overlays by the page frame) or never drawn
// (`widget`, `auto-fire`) have no picture of their own to change, and `acquire-from` draws only
// an answer fetched for it, so it has nothing to hide in a store without one.
TEST_F(PropOverrides, EveryDrawnKindHidesWhenItsStyleSaysSo) {
    const char* kinds[] = {
        "wm",           "map",         "view",          "text",           "chip",
        "chat",         "time",        "input",         "media",          "table",
        "chart",        "agent",       "globe",         "frame",          "action",
        "editor",       "canvas",      "section",       "webview",        "tooltip",
        "divider",      "surface",     "web-page",      "markdown",       "textarea",
        "calendar",     "terminal",    "hox-list",      "hox-stat",       "app-shell",
        "component",    "moonphase",   "wm-surface",    "app-header",     "web-layout",
        "app-footer",   "voice-input", "photo-story",   "natal-chart",    "hox-preview",
        "auto-surface", "web-component", "key-value-list", "tinket-embed",
        "locale-switcher", "entity-overview", "comments-surface"};
    // Each kind is drawn from the same JSON with just the type swapped, so adding a kind to the
    // list is enough to cover it, provided it draws something from the shared props or the child.
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        // The props are a mixture that serves many kinds at once: a label, content, a title,
        // locales, cards and a text child. A kind that drew nothing to begin with would give two
        // equal pictures and fail, as there would be nothing for the style to hide.
        const auto n = node(std::string(R"({"id":"n","type":")") + kind +
                            R"(","props":{"label":"Label","content":"Content","title":"Title",
                               "locales":["en","zh"],"cards":[{"title":"Card"}]},
                               "children":[{"id":"c","type":"text","props":{"content":"Child"}}]})");
        // The node has no `style` of its own, so this also covers an override that adds a prop
        // instead of replacing one.
        const auto [before, after] = before_after(n, "style", R"({"display":"none"})");
        EXPECT_NE(before, after);
    }
}

// One prop of each family's own, changed at run time, changes the drawing.
TEST_F(PropOverrides, EachFamilyDrawsItsOwnPropsOverride) {
    // One row is one tree, one prop and its new value. Some rows replace a prop the tree already
    // has, such as `content` on the text node; others add one it lacks, such as `orientation` on a
    // divider that has just a label.
    struct Case {
        // JSON text of the whole tree. The root has the id `n` in each row, and children that are
        // written to need ids of their own.
        const char* node;
        const char* key;
        // JSON text too, so it may be a string, a number, a boolean, an array or an object. An
        // empty array is a real value: the `actions` row sets one and expects the header to
        // change.
        const char* value;
        // Names the child to write when the prop belongs to a child but the parent lays it out.
        // For example `colSpan` 3 is set on `g1`, and the picture is still that of the
        // three-column grid `n`. Left empty, which most rows do by stopping after three values, it
        // makes `before_after` write the root.
        const char* target = "";
    } cases[] = {
        {R"({"id":"n","type":"text","props":{"content":"Tree text"}})", "content", R"("Set text")"},
        {R"({"id":"n","type":"action","props":{"label":"Go"}})", "label", R"("Stop now")"},
        {R"({"id":"n","type":"action","props":{"label":"Go","variant":"secondary"}})", "variant",
         R"("primary")"},
        {R"({"id":"n","type":"input","props":{"placeholder":"Name"}})", "placeholder",
         R"("Family name")"},
        {R"({"id":"n","type":"input","props":{"label":"Name"}})", "label", R"("Family name")"},
        {R"({"id":"n","type":"textarea","props":{"placeholder":"Notes"}})", "placeholder",
         R"("Longer notes")"},
        {R"({"id":"n","type":"chip","props":{"label":"Draft"}})", "label", R"("Published")"},
        {R"({"id":"n","type":"time","props":{"value":"2024-01-02T03:04:05Z"}})", "value",
         R"("2025-06-07T08:09:10Z")"},
        {R"({"id":"n","type":"markdown","props":{"content":"# One"}})", "content",
         R"("## Two and more")"},
        {R"({"id":"n","type":"media","props":{"name":"file"}})", "name", R"("folder")"},
        {R"({"id":"n","type":"editor","props":{"content":"a = 1"}})", "content",
         R"("b = 2\nc = 3")"},
        {R"({"id":"n","type":"terminal","props":{"endpoint":"/ws/one"}})", "endpoint",
         R"("/ws/another")"},
        {R"({"id":"n","type":"canvas","props":{"background":"#112233"}})", "background",
         R"("#ffcc00")"},
        {R"({"id":"n","type":"divider","props":{"label":"Or"}})", "orientation", R"("vertical")"},
        {R"({"id":"n","type":"chart","props":{"variant":"bar","labels":["a","b"],
            "datasets":[{"data":[1,3]}]}})", "variant", R"("line")"},
        {R"({"id":"n","type":"table","props":{"columns":["name"],"rows":[{"name":"a"}]}})",
         "columns", R"(["name","size"])"},
        {R"({"id":"n","type":"comments-surface","props":{"title":"Comments"}})", "title",
         R"("Talk")"},
        {R"({"id":"n","type":"tinket-embed","props":{"tinket":"clock"}})", "tinket",
         R"("weather")"},
        {R"({"id":"n","type":"locale-switcher","props":{"locales":["en","zh"]}})", "locales",
         R"(["en","zh","fr"])"},
        {R"({"id":"n","type":"canvas","props":{"height":120}})", "height", "300"},
        {R"({"id":"n","type":"app-header","props":{"brand":{"title":"Acme"}}})", "brand",
         R"({"title":"Other brand"})"},
        {R"({"id":"n","type":"app-footer","props":{"brand":{"title":"Acme"}}})", "brand",
         R"({"title":"Other brand"})"},
        {R"({"id":"n","type":"view","props":{"gap":"4px"},"children":[
            {"type":"text","props":{"content":"a"}},{"type":"text","props":{"content":"b"}}]})",
         "variant", R"("nav-sidebar")"},
        {R"({"id":"n","type":"surface","props":{"title":"First"}})", "title", R"("Second")"},
        {R"({"id":"n","type":"wm","props":{},"children":[
            {"id":"s1","type":"wm-surface","props":{"title":"One"},
             "children":[{"type":"text","props":{"content":"a"}}]},
            {"id":"s2","type":"wm-surface","props":{"title":"Two"}}]})", "title", R"("Renamed")",
         "s1"},
        {R"({"id":"n","type":"entity-overview","props":{"cards":[{"title":"One"}]}})", "cards",
         R"([{"title":"One"},{"title":"Two"}])"},
        {R"({"id":"n","type":"view","props":{"layout":{"direction":"grid","columns":3}},"children":[
            {"id":"g1","type":"text","props":{"content":"a"}},
            {"id":"g2","type":"text","props":{"content":"b"}}]})", "colSpan", "3", "g1"},
        {R"({"id":"n","type":"view","props":{"layout":{"direction":"grid","columns":3}},"children":[
            {"id":"g1","type":"text","props":{"content":"a"}},
            {"id":"g2","type":"text","props":{"content":"b"}}]})", "layout", R"({"colStart":3})",
         "g1"},
        {R"({"id":"n","type":"view","props":{"layout":"column"},"children":[
            {"type":"text","props":{"content":"a"}},{"type":"text","props":{"content":"b"}}]})",
         "layout", R"("row")"},
        {R"({"id":"n","type":"view","props":{"variant":"before-after"},"children":[
            {"type":"text","props":{"content":"old"}},{"type":"text","props":{"content":"new"}}]})",
         "style", R"({"minHeight":"200px"})"},
        {R"({"id":"n","type":"wm","props":{},"children":[
            {"id":"s1","type":"wm-surface","props":{"title":"One"}},
            {"id":"s2","type":"wm-surface","props":{"title":"Two"}}]})", "strategy", R"("single")"},
        {R"({"id":"n","type":"wm","props":{"strategy":"virtual"},"children":[
            {"id":"s1","type":"wm-surface","props":{"title":"One"}},
            {"id":"s2","type":"wm-surface","props":{"title":"Two"}}]})", "desktop", "1", "s1"},
        {R"({"id":"n","type":"wm","props":{"strategy":"floating"},"children":[
            {"id":"s1","type":"wm-surface","props":{"title":"One"}}]})", "position",
         R"({"x":300,"y":200})", "s1"},
        {R"({"id":"n","type":"wm","props":{"strategy":"floating"},"children":[
            {"id":"s1","type":"wm-surface","props":{"title":"One"}}]})", "width", "200", "s1"},
        {R"({"id":"n","type":"wm","props":{"strategy":"bento"},"children":[
            {"id":"s1","type":"wm-surface","props":{"title":"One"}},
            {"id":"s2","type":"wm-surface","props":{"title":"Two"}}]})", "colSpan", "12", "s1"},
        {R"({"id":"n","type":"voice-input","props":{"placeholder":"Say"}})", "multiline", "true"},
        {R"({"id":"n","type":"finance-chart","props":{"height":200}})", "height", "400"},
        {R"({"id":"n","type":"finance-chart","props":{}})", "data",
         R"([{"open":1,"high":4,"low":0.5,"close":3},{"open":3,"high":3.5,"low":1,"close":2}])"},
        {R"({"id":"n","type":"vc-card","props":{"title":"Pass"}})", "claims",
         R"([{"label":"Level","value":"Gold"}])"},
        {R"({"id":"n","type":"vc-card","props":{"title":"Pass"}})", "cancelled", "true"},
        {R"({"id":"n","type":"view","props":{"variant":"ontology-graph"}})", "graph",
         R"({"nodes":[{"id":"a","label":"Alpha"},{"id":"b","label":"Beta"}],
             "edges":[{"source":"a","target":"b"}]})"},
        // A tab names a surface without a title by its name.
        {R"({"id":"n","type":"wm","props":{"strategy":"single"},"children":[
            {"id":"s1","type":"wm-surface"},{"id":"s2","type":"wm-surface"}]})", "surfaceName",
         R"("Renamed")", "s1"},
        {R"({"id":"n","type":"text","props":{"format":"did",
            "content":"did:key:z6MkhaXgBZDvotDkL5257faiztiGiC2QtKLGpbnnEGta2doK"}})",
         "startChars", "24"},
        {R"({"id":"n","type":"text","props":{"content":"Tag"}})", "variant", R"("badge")"},
        {R"({"id":"n","type":"sky-dome","props":{}})", "obstructions",
         "[80,80,80,80,80,80,80,80,80,80,80,80]"},
        {R"({"id":"n","type":"media-player","props":{"title":"Song"}})", "tracks",
         R"([{"title":"First track"},{"title":"Second track"}])"},
        {R"({"id":"n","type":"app-header","props":{"brand":{"title":"Acme"}}})", "actions", "[]"},
        {R"({"id":"n","type":"agent","props":{}})", "voice", "false"},
        {R"({"id":"n","type":"voice-input","props":{"placeholder":"Say"}})", "voice", "false"},
        {R"({"id":"n","type":"globe","props":{}})", "markers",
         R"([{"lat":10,"lng":20,"label":"Pin"}])"},
        {R"({"id":"n","type":"key-value-list","props":{"title":"One","data":{"a":"1"}}})",
         "title", R"("Other title")"},
        {R"({"id":"n","type":"markdown"})", "content", R"("# Set at run time")"},
        {R"({"id":"n","type":"agent"})", "model", R"("fast and thorough")"},
        {R"({"id":"n","type":"app-header"})", "nav", R"({"items":[{"label":"Home","href":"/"}]})"},
        {R"({"id":"n","type":"map"})", "markers", R"([{"lat":10,"lng":20,"label":"Pin"}])"},
        {R"({"id":"n","type":"natal-chart","props":{"variant":"planets-table"}})", "data",
         R"({"planets":{"Sun":10,"Moon":200}})"},
        {R"({"id":"n","type":"natal-chart","props":{"variant":"transit"}})", "transitData",
         R"({"planets":{"Sun":90,"Mars":250}})"},
        {R"({"id":"n","type":"app-shell","children":[
            {"type":"view","props":{"variant":"app-shell-inspector"},
             "children":[{"type":"text","props":{"content":"Inspector"}}]}]})",
         "inspectorInitiallyMinimized", "true"},
    };
    for (const auto& c : cases) {
        // The trace carries the tree and the key because the comparison itself reports only that
        // two images were equal, which would not tell which row failed.
        SCOPED_TRACE(std::string(c.node) + " " + c.key);
        const auto [before, after] = before_after(node(c.node), c.key, c.value, c.target);
        EXPECT_NE(before, after);
    }
}

// An overlay is drawn above the page by the page frame: one with no props of its own opens, and
// takes the kind, that were set for it at run time.
TEST_F(PropOverrides, OverlayOpensAndTakesItsKindAsSetAtRunTime) {
    const auto overlay = node(R"({"id":"o","type":"overlay",
        "children":[{"type":"text","props":{"content":"Inside"}}]})");
    // Calls `render_overlay` directly, as the inherited `draw` is not the path that shows
    // overlays. Each call builds the overlay afresh from the current store, so a call made after
    // an override sees it.
    auto drawn = [&] {
        return ui::render_offscreen(*surface(
            renderer::render_overlay(overlay, *w.store, theme, {}, w.cx()), {900, 700}));
    };
    const QImage shut = drawn();
    // Overrides add up here, as nothing is cleared between the steps: the overlay is still open
    // when its mode is set below.
    w.store->node_states().override_prop("o", "open", json("true"));
    const QImage dialog = drawn();
    EXPECT_NE(shut, dialog);
    w.store->node_states().override_prop("o", "mode", json(R"("drawer")"));
    // Compared with the open dialog and not with the shut picture, so the difference has to come
    // from the mode and not from the overlay being open.
    EXPECT_NE(dialog, drawn());
}

// The web view island's box takes the height its page reports at run time, which reaches it as
// a prop set for the node whether or not the node has props of its own.
TEST_F(PropOverrides, WebviewIslandTakesTheHeightItsPageReports) {
    for (const char* n : {R"({"id":"n","type":"webview"})",
                          R"({"id":"n","type":"webview","props":{"url":"/w.html"}})"}) {
        SCOPED_TRACE(n);
        // Both nodes are called `n`. Without clearing, the second would start with the 520 set for
        // the first and fail the check that its earlier height is something else.
        store_tests::forget_every_prop_override(*w.store);
        const auto island = node(n);
        const float before = renderer::webview_island_node_height(island, *w.store);
        w.store->node_states().override_prop("n", "__islandHeight", json("520"));
        // Guards the next check: if the height were 520 to begin with, that check would pass even
        // if the override were ignored.
        EXPECT_NE(before, 520.f);
        // Exact float comparison is sound here because 520 is a whole number that a float holds
        // exactly.
        EXPECT_EQ(renderer::webview_island_node_height(island, *w.store), 520.f);
    }
}

// A list's own props, changed at run time, change how its entries are laid out.
TEST_F(PropOverrides, ListsLayOutTheirEntriesAsTheirPropsNowSay) {
    // Builds twelve entries, more than either page size tried below, 10 and 3. The first comes out
    // as id `f0`, path `/d/f0` and a size of 10. A comma goes before each one except the first,
    // and the closing bracket is added when the text is parsed.
    std::string entries = "[";
    for (int i = 0; i < 12; ++i) {
        entries += std::string(i ? "," : "") + R"({"id":"f)" + std::to_string(i) +
                   R"(","path":"/d/f)" + std::to_string(i) + R"(","meta":{"size":10}})";
    }
    auto listing = runtime::hox_entries_from_json(json(entries + "]"));
    // The listing is dereferenced and moved out next, so a failed parse has to end the test here.
    ASSERT_TRUE(listing.has_value());
    // Filed under `/d`, the same path the lists name as their `src`, so that they find their
    // entries in the store. The listing has been moved from and must not be read afterwards.
    w.store->file_cache().receive_listing("/d", std::move(*listing));
    // The child that each list is given: a view with the role `item` holding a fixed text. Since
    // the text does not depend on the entry, the picture changes through the number and placing of
    // items and not through their wording.
    const std::string item = R"([{"type":"view","props":{"role":"item"},
        "children":[{"type":"text","props":{"content":"item"}}]}])";
    // Takes the inside of the props object without its braces, so `"pageSize":10` becomes a props
    // object with that single member.
    auto list = [&](std::string_view props) {
        return node(R"({"id":"n","type":"hox-list","src":"/d","props":{)" + std::string(props) +
                    R"(},"children":)" + item + "}");
    };
    // The key is always written to the list itself, so there is no target here. The last row sets
    // a minimum item width of 100px in the tree first, so that `gridFit` is changed on a grid with
    // narrow items.
    struct Case {
        std::string props;
        const char* key;
        const char* value;
    } cases[] = {
        {R"("pageSize":10)", "pageSize", "3"},
        {R"("layout":"grid")", "minItemWidth", R"("300px")"},
        {R"("layout":"grid","minItemWidth":"100px")", "gridFit", "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.props + " " + c.key);
        // All the rows draw from the one listing stored above; what differs between the two
        // pictures is the single prop.
        const auto [before, after] = before_after(list(c.props), c.key, c.value);
        EXPECT_NE(before, after);
    }
    // A list with no props of its own lists what the options set for it at run time ask for.
    const auto bare = node(R"({"id":"n","type":"hox-list","src":"/d","children":)" + item + "}");
    // Nothing marks the entries as images: their paths have no extension and their meta holds just
    // a size. Asking for images is therefore expected to change what is listed.
    const auto [before, after] = before_after(bare, "listOptions", R"({"kind":"image"})");
    EXPECT_NE(before, after);
}

}  // namespace
