// Cover flow, media gallery, timber cabinet, before-after, book spine card, reel, camera roll
// and editorial timeline.

#include <cmath>
#include "view_widgets_fixture.hpp"
#include "render/widgets/view_widgets.hpp"

namespace {

using namespace widget_tests;
using render_tests::Call;

// The side of each cover-flow card, in order.
std::string card_sizes(const ui::Element& root, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        // The ids carry the view's own id in the middle, so this helper works just for a view
        // named "cf". An absent item ends the walk with a message in the returned string, which
        // then shows up in the failed comparison instead of a crash.
        auto item = ui::find(root, "cf-item-cf-" + std::to_string(i));
        if (!item) return "missing item " + std::to_string(i);
        // The card is the item's first child; the item itself may hold a tab as well, so measuring
        // the item would not give the card's side.
        const auto& card = item->element->children.front();
        if (!out.empty()) out += ' ';
        out += std::to_string(int(card.layout.size.width)) + "x" +
               std::to_string(int(card.layout.size.height));
    }
    return out;
}

// Counts the tabs under the cards: an item holds its card plus an optional tab, so each child past
// the first adds one. All `n` items must exist, because the result of the lookup is dereferenced
// without a check.
int tabs(const ui::Element& root, int n) {
    int count = 0;
    for (int i = 0; i < n; ++i)
        count +=
            int(ui::find(root, "cf-item-cf-" + std::to_string(i))->element->children.size()) - 1;
    return count;
}

// Size depends on the distance from the active card: 234 px at 0, 162 px at 1, 116 px from 2 on.
// Index 12 with five cards wraps to 12 % 5 = 2, and so does 7, while -1 gives the same row as no
// index at all. The distance itself does not wrap: with card 0 active, card 4 is 116 px, not 162.
TEST_F(WidgetTest, CoverFlowSizesCardsByDistanceFromTheWrappedActiveIndex) {
    struct Row {
        std::string props;
        std::string sizes;
    } rows[] = {
        {R"("activeIndex":2)", "116x116 162x162 234x234 162x162 116x116"},
        {"", "234x234 162x162 116x116 116x116 116x116"},
        {R"("activeIndex":12)", "116x116 162x162 234x234 162x162 116x116"},
        {R"("activeIndex":7)", "116x116 162x162 234x234 162x162 116x116"},
        {R"("activeIndex":-1)", "234x234 162x162 116x116 116x116 116x116"},
    };
    for (const auto& r : rows) {
        // The comma is added just when the row has props of its own, since a trailing comma would
        // make the JSON invalid.
        std::string props = R"("variant":"cover-flow")" + (r.props.empty() ? "" : "," + r.props);
        auto s = lay_out(view("cf", props, probes(5)));
        EXPECT_EQ(card_sizes(s->root(), 5), r.sizes) << r.props;
        // Whichever card is active, one item in the whole flow has a tab.
        EXPECT_EQ(tabs(s->root(), 5), 1) << r.props;
    }
    // An override written as a decimal text wins over the prop.
    override_prop("cf", "activeIndex", "4");
    // The prop says 0 and the override "4", so the large card has to be the last one. The override
    // lives in this test's own store and does not reach other tests.
    auto s = lay_out(view("cf", R"("variant":"cover-flow","activeIndex":0)", probes(5)));
    EXPECT_EQ(card_sizes(s->root(), 5), "116x116 116x116 116x116 162x162 234x234");
    // The active card carries the accent border; its neighbours the mid tier's colour.
    auto active = ui::find(s->root(), "cf-item-cf-4")->element->children.front();
    EXPECT_EQ(active.style.border_color.top, rgb(theme.accent));
    EXPECT_EQ(active.style.border_width.top, 2);
}

// The click must be handled by the card and stop there. The new index is written as text on the
// node "cf", the same form in which the sizing test supplies its override.
TEST_F(WidgetTest, CoverFlowClickWritesTheIndexAndKeepsTheClickFromTheView) {
    // The cover flow sits in a clickable view whose click would dispatch steps.
    auto page = R"({"id":"outer","type":"view","events":{"click":{"target":"x","set":{"a":1}}},
        "children":[)" +
                view("cf", R"("variant":"cover-flow")", probes(5)) + "]}";
    auto s = lay_out(page);
    ASSERT_TRUE(ui::dispatch_click(*s, "cf-item-cf-3"));
    // The whole call list is compared, so a further vop_dispatch_events call from "outer" would
    // fail the test.
    EXPECT_EQ(calls(), (std::vector<Call>{{"vop_set_node_prop", {"cf", "activeIndex", "3"}}}));
}

// With nothing to flow, the variant falls back to the plain view renderer, recognisable by its
// "view-" id prefix.
TEST_F(WidgetTest, CoverFlowWithoutChildrenIsAnOrdinaryView) {
    auto el = render(view("cf", R"("variant":"cover-flow")", ""));
    EXPECT_EQ(el.id, "view-cf");
    EXPECT_EQ(render_tests::count_ids_with_prefix(el, "cf-item-"), 0);
}

// Rows of a gallery grid as "cells@height" per row, or the layout the gallery chose instead.
std::string gallery_rows(const ui::Element& root) {
    const auto& g = root;
    // The film strip is told apart by its id; its tiles are listed with width and height because
    // both are fixed there, while grid tiles take their width from the row.
    if (g.id.starts_with("media-film-")) {
        std::string out = "film";
        for (const auto& tile : g.children)
            out += " " + std::to_string(int(tile.layout.size.width)) + "x" +
                   std::to_string(int(tile.layout.size.height));
        return out;
    }
    std::string out;
    for (const auto& row : g.children) {
        if (!out.empty()) out += " | ";
        // A grid row holds tiles whose own ids do not start with "p", so a probe directly below
        // the row means that the row is already a tile. An empty row is treated the same way,
        // which also keeps the front() below from reading an empty list.
        if (row.children.empty() || row.children.front().id.starts_with("p")) {
            // A column of tiles: the row is the tile itself.
            out += "tile " + std::to_string(int(row.layout.size.height));
            continue;
        }
        // Only the first tile's height is read; it stands for the row.
        out += std::to_string(row.children.size()) + "@" +
               std::to_string(int(row.children.front().layout.size.height));
    }
    return out;
}

// Children fill rows in order, two to a row by default and three for triptych, so five give 2, 2,
// 1 and four give 3, 1. Hidden children are dropped before the rows are cut: three with p1 hidden
// make one full pair. "Film" and a numeric ratio are not recognised and give the default grid at
// 520 px.
TEST_F(WidgetTest, MediaGalleryArrangesTheVisibleChildrenByLayoutAndRatio) {
    struct Row {
        std::string props;
        std::string children;
        std::string expected;
    } rows[] = {
        {"", probes(5), "2@520 | 2@520 | 1@520"},
        {R"("layout":"triptych","ratio":"16:9")", probes(4), "3@380 | 1@380"},
        {R"("layout":"film","ratio":"1:1")", probes(2), "film 360x260 360x260"},
        {R"("layout":"story","ratio":"3:2")", probes(2), "tile 360 | tile 360"},
        {R"("ratio":"9:16")", probes(2), "2@440"},
        {R"("layout":"Film")", probes(2), "2@520"},
        {"", probes(3, {1}), "2@520"},
        {R"("ratio":21)", probes(1), "1@520"},
    };
    for (const auto& r : rows) {
        std::string props = R"("variant":"media-gallery")" + (r.props.empty() ? "" : "," + r.props);
        // Three rows of 520 px come to 1560, more than the fixture's default height of 800, so the
        // surface is made 3000 px tall to leave the rows their own height.
        auto s = lay_out(view("mg", props, r.children), {900, 3000});
        EXPECT_EQ(gallery_rows(s->root()), r.expected) << r.props;
    }
    // The fifth tile of a pair grid spans the whole row.
    auto s = lay_out(view("mg", R"("variant":"media-gallery")", probes(5)), {900, 3000});
    // The surface is 900 px wide, so a tile of 900 leaves no empty cell beside it.
    EXPECT_EQ(ui::find(s->root(), "p4")->bounds.width, 900);
    EXPECT_FALSE(ui::find(s->root(), "media-film-mg"));
}

// Shelves of a cabinet as the probes on each, "|" between shelves; planks counted apart.
struct CabinetShape {
    std::string shelves;
    int planks = 0;
};

// Reads a cabinet from its element tree, without layout. Child 0 is the header plank and is
// skipped; the rest are shelves and the planks that go with them.
CabinetShape cabinet_shape(const ui::Element& cabinet) {
    CabinetShape out;
    for (std::size_t i = 1; i < cabinet.children.size(); ++i) {
        const auto& c = cabinet.children[i];
        // A fixed height of 14 px is what marks a plank here. If the plank's thickness changes,
        // planks would be taken for shelves and this number has to follow.
        if (c.style.height == ui::Length::px(14)) {
            ++out.planks;
            continue;
        }
        if (!out.shelves.empty()) out.shelves += " | ";
        out.shelves += probes_drawn(c);
    }
    return out;
}

// Builds three shelves: p0 (vinyl), p1 (no category) and p2 (book); then p3 (no category); then a
// hidden one with p4 (vinyl). `props` is appended straight after the variant, so a non-empty value
// must begin with a comma.
std::string cabinet(std::string_view props) {
    // The category sits on a view around the chip, because the filter looks at the shelf's items,
    // while the chip inside supplies the id that probes_drawn finds.
    auto item = [](std::string id, std::string more) {
        return R"({"type":"view","props":{)" + more + R"(},"children":[{"id":")" + id +
               R"(","type":"chip"}]})";
    };
    return view("cab", std::string(R"("variant":"timber-cabinet")") + std::string(props),
                R"({"type":"view","children":[)" + item("p0", R"("itemCategory":"vinyl")") + "," +
                    item("p1", "") + "," + item("p2", R"("itemCategory":"book")") + R"(]},
                  {"type":"view","children":[)" +
                    item("p3", "") + R"(]},
                  {"type":"view","visible":false,"children":[)" +
                    item("p4", R"("itemCategory":"vinyl")") + "]}");
}

// Without a filter both visible shelves stay, each with a plank. The vinyl filter leaves p0, which
// empties the second shelf and takes its plank along, so the count drops from 2 to 1.
TEST_F(WidgetTest, TimberCabinetFiltersItemsAndDropsEmptyShelvesWithTheirPlanks) {
    auto all = cabinet_shape(render(cabinet("")));
    EXPECT_EQ(all.shelves, "p0 p1 p2 | p3");
    EXPECT_EQ(all.planks, 2);
    // Items without a category count as books; a shelf left empty loses its plank; the hidden
    // shelf stays hidden whatever its items are.
    auto vinyl = cabinet_shape(render(cabinet(R"(,"shelfCategory":"vinyl")")));
    EXPECT_EQ(vinyl.shelves, "p0");
    EXPECT_EQ(vinyl.planks, 1);
    auto books = cabinet_shape(render(cabinet(R"(,"shelfCategory":"book")")));
    EXPECT_EQ(books.shelves, "p1 p2 | p3");
    // "All" is no wildcard: it is compared like any other category, no item carries it, and so
    // both visible shelves go.
    auto none = cabinet_shape(render(cabinet(R"(,"shelfCategory":"All")")));
    EXPECT_EQ(none.shelves, "");
    EXPECT_EQ(none.planks, 0);
}

TEST_F(WidgetTest, TimberCabinetWoodComesFromTheOverrideBeforeTheProp) {
    auto header_plank = [&](std::string_view props) {
        auto el = render(
            view("cab", std::string(R"("variant":"timber-cabinet")") + std::string(props), ""));
        // A cabinet without shelves still draws its header plank and nothing else, which makes the
        // first child the one to read the wood colour from.
        EXPECT_EQ(el.children.size(), 1u);
        return el.children.front().style.background;
    };
    EXPECT_EQ(header_plank(""), rgb(0x563720));
    EXPECT_EQ(header_plank(R"(,"shelfWood":"oak")"), rgb(0xb38b59));
    // Wood names are case-sensitive, so "Oak" gives the same colour as no wood at all.
    EXPECT_EQ(header_plank(R"(,"shelfWood":"Oak")"), rgb(0x563720));
    override_prop("cab", "shelfWood", 3);  // not text: the prop decides
    EXPECT_EQ(header_plank(R"(,"shelfWood":"oak")"), rgb(0xb38b59));
    override_prop("cab", "shelfWood", "smoked");
    // The prop still says oak; a text override comes first.
    EXPECT_EQ(header_plank(R"(,"shelfWood":"oak")"), rgb(0x29241f));
    // The body gradient turns to its bottom colour at 55 %.
    auto el = render(view("cab", R"("variant":"timber-cabinet")", ""));
    ASSERT_TRUE(el.style.gradient());
    EXPECT_FLOAT_EQ(el.style.gradient()->stops[1].position, 0.55f);
}

// The two props work independently: bookRatio sets width and height, mediaFormat sets padding,
// border and fill. A jewel-case without a ratio therefore keeps the default 110 by 164 but has no
// border and the 0x0f172a fill.
TEST_F(WidgetTest, MediaFormatCardsTakeTheirSizeAndLookFromTheItem) {
    struct Row {
        std::string props;
        float w, h, padding, border;
        std::uint32_t fill;
    } rows[] = {
        {"", 110, 164, 0, 1, 0x1c1917},
        {R"("bookRatio":"landscape-print","mediaFormat":"framed-print")", 172, 128, 6, 4, 0xf5efe6},
        {R"("bookRatio":"jewel","mediaFormat":"jewel-case")", 140, 122, 0, 0, 0x0f172a},
        {R"("bookRatio":"Trade")", 114, 164, 0, 1, 0x1c1917},
        {R"("mediaFormat":"jewel-case")", 110, 164, 0, 0, 0x0f172a},
    };
    for (const auto& r : rows) {
        // The card renderer is called directly, not through the dispatcher, and the card is the
        // first child of the element it returns.
        auto el = renderer::render_media_format_card(
            render_tests::node(R"({"type":"view","props":{)" + r.props + "}}"), *w.store, theme, {},
            {}, w.cx());
        const auto& card = el.children.front();
        EXPECT_EQ(card.style.width, ui::Length::px(r.w)) << r.props;
        EXPECT_EQ(card.style.height, ui::Length::px(r.h)) << r.props;
        EXPECT_EQ(card.style.padding.top, ui::Length::px(r.padding)) << r.props;
        EXPECT_EQ(card.style.border_width.top, r.border) << r.props;
        EXPECT_EQ(card.style.background, rgb(r.fill)) << r.props;
    }
    // Whatever the theme, a card's contents are readable on its cover: text and muted text at a
    // contrast of 4.5:1 or more against the cover's fixed colour.
    auto luminance = [](std::uint32_t c) {
        // Turns one 8-bit sRGB channel into linear light as the WCAG contrast formula asks: a
        // straight line near black and a power curve above it. 0 maps to 0 and 255 to 1.
        auto channel = [](std::uint32_t v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel((c >> 16) & 0xff) + 0.7152 * channel((c >> 8) & 0xff) +
               0.0722 * channel(c & 0xff);
    };
    auto contrast = [&](std::uint32_t a, std::uint32_t b) {
        const double la = luminance(a), lb = luminance(b);
        // Taking the larger luminance on top makes the order of the colours irrelevant. The 0.05
        // terms bound the ratio: white on black gives 1.05 / 0.05 = 21, the maximum.
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    for (const auto& [format, fill] :
         std::vector<std::pair<std::string, std::uint32_t>>{{"book", 0x1c1917},
                                                            {"jewel-case", 0x0f172a},
                                                            {"framed-print", 0xf5efe6},
                                                            {"vc-folio", 0xf8f3e8}}) {
        // The returned element is dropped on purpose; the render is run for its side effect, the
        // "ink" chip storing the theme it was handed in seen(). Each format overwrites that entry,
        // so the checks must follow within the same pass.
        renderer::render_media_format_card(
            render_tests::node(R"({"type":"view","props":{"mediaFormat":")" + format +
                               R"("},"children":[{"id":"ink","type":"chip"}]})"),
            *w.store, theme, {}, {}, w.cx());
        EXPECT_GE(contrast(seen()["ink"].theme.text, fill), 4.5) << format;
        EXPECT_GE(contrast(seen()["ink"].theme.text_muted, fill), 4.5) << format;
    }
    // A folio card draws its contents in dark ink and its actions under it in the theme's colours.
    auto folio = renderer::render_media_format_card(
        render_tests::node(R"({"type":"view","props":{"mediaFormat":"vc-folio"},
            "children":[{"id":"p0","type":"chip"},{"id":"p1","type":"action"},{"id":"p2","type":"chip"}]})"),
        *w.store, theme, {}, {}, w.cx());
    // Child 0 is the card and child 1 the part for actions, so p1, of type "action", must not show
    // up among the probes of the card.
    EXPECT_EQ(folio.children.size(), 2u);
    EXPECT_EQ(probes_drawn(folio.children[0]), "p0 p2");
    EXPECT_EQ(seen()["p0"].theme.text, 0x1c1917u);
    EXPECT_EQ(seen()["p0"].theme.text_muted, 0x57534eu);
}

// Before-pane width share, active chips and the frame's height.
struct SplitShape {
    int pane_pct;
    std::string active;
    float height;
};

// Relies on the frame's child order: the before pane comes first and the fourth child wraps the
// chip row. The pane's width is read as a bare number, which the tests take as a percentage.
SplitShape split_shape(const ui::Element& frame) {
    SplitShape out{};
    out.pane_pct = int(frame.children[0].style.width.value);
    out.height = frame.style.height.value;
    const auto& chips = frame.children[3].children.front();
    // A chip counts as active when its fill differs from 0x1e293b, the inactive colour. Each id is
    // followed by a space, hence the trailing space in the expected strings.
    for (const auto& chip : chips.children)
        if (chip.style.background != rgb(0x1e293b)) out.active += chip.id + " ";
    return out;
}

// Splits are held within 10 to 90, so 5 gives 10 and 100 gives 90, but a negative one counts as
// unset and gives 50. A chip lights only when near enough: 42 is 7 from 35 and 8 from 50, so 35
// wins, while 90 is 10 from 80 and lights none. For the height, minHeight beats height, and a
// minHeight that is not a pixel text gives 380 even if height is valid.
TEST_F(WidgetTest, BeforeAfterSplitsAtTheClampedPercentAndLightsTheNearestChip) {
    struct Row {
        std::string props;
        int pane;
        std::string active;
        float height;
    } rows[] = {
        {"", 50, "ba-stop-cmp-50 ", 380},
        {R"("split":42)", 42, "ba-stop-cmp-35 ", 380},
        {R"("split":5)", 10, "", 380},
        {R"("split":95)", 90, "", 380},
        {R"("split":100)", 90, "", 380},
        {R"("split":-3)", 50, "ba-stop-cmp-50 ", 380},
        {R"("style":{"minHeight":"300px","height":"200px"})", 50, "ba-stop-cmp-50 ", 300},
        {R"("style":{"height":"240px"})", 50, "ba-stop-cmp-50 ", 240},
        {R"("style":{"minHeight":300,"height":"240px"})", 50, "ba-stop-cmp-50 ", 380},
        {R"("style":{"minHeight":"auto","height":"240px"})", 50, "ba-stop-cmp-50 ", 380},
    };
    for (const auto& r : rows) {
        std::string props = R"("variant":"before-after")" + (r.props.empty() ? "" : "," + r.props);
        auto s = split_shape(render(view("cmp", props, probes(3))));
        EXPECT_EQ(s.pane_pct, r.pane) << r.props;
        EXPECT_EQ(s.active, r.active) << r.props;
        EXPECT_EQ(s.height, r.height) << r.props;
    }
    // The override beats the prop's 20 and is matched to the chips the same way: 70 is 5 away from
    // 65 and 10 from 80.
    override_prop("cmp", "split", "70");
    auto s = split_shape(render(view("cmp", R"("variant":"before-after","split":20)", probes(2))));
    EXPECT_EQ(s.pane_pct, 70);
    EXPECT_EQ(s.active, "ba-stop-cmp-65 ");
}

// Three children are given but just the first two have a pane, so p2 is left out. The numeric
// afterLabel is not text and falls back to "After".
TEST_F(WidgetTest, BeforeAfterDrawsTwoChildrenTheLabelsAndWritesTheChosenSplit) {
    w.store->page_session().apply_session_ctx({{"who", "Ada"}});
    auto page =
        R"({"id":"outer","type":"view","events":{"click":{"target":"x","set":{"a":1}}},
        "children":[)" +
        view("cmp", R"("variant":"before-after","beforeLabel":"Old","afterLabel":7)", probes(3)) +
        "]}";
    auto s = lay_out(page);
    EXPECT_EQ(probes_drawn(s->root()), "p0 p1");
    EXPECT_TRUE(render_tests::find_text(s->root(), "Old"));
    EXPECT_TRUE(render_tests::find_text(s->root(), "After"));
    EXPECT_TRUE(render_tests::find_text(s->root(), "35%"));
    ASSERT_TRUE(ui::dispatch_click(*s, "ba-stop-cmp-80"));
    // The chip writes its own percentage as text and keeps the click from "outer", whose dispatch
    // would appear as a second call.
    EXPECT_EQ(calls(), (std::vector<Call>{{"vop_set_node_prop", {"cmp", "split", "80"}}}));
    // One child: an ordinary view.
    EXPECT_EQ(render(view("cmp", R"("variant":"before-after")", probes(1))).id, "view-cmp");
}

// The ratio selects the minimum height and its name is case-sensitive: "Pocket" gets 176, not the
// 168 of "pocket".
TEST_F(WidgetTest, BookSpineCardKeepsTheViewsBoxAndSetsItsOwnMinimumHeight) {
    struct Row {
        std::string ratio;
        float min_height;
    } rows[] = {{"pocket", 168}, {"Pocket", 176}, {"codex", 180}, {"quarto", 188}, {"folio", 176}};
    for (const auto& r : rows) {
        auto el = render(
            view("spine", R"("variant":"book-spine-card","bookRatio":")" + r.ratio + "\"", ""));
        EXPECT_EQ(el.style.min_height, ui::Length::px(r.min_height)) << r.ratio;
    }
    auto el = render(view(
        "spine",
        R"("variant":"book-spine-card","href":"/x","style":{"background":"#ff0000","padding":"10px"})",
        probes(2)));
    // The card replaces some of the view's styling and keeps the rest: the red background gives
    // way to the theme's surface, while the 10 px padding survives. The left border is the thick
    // one, 4 px against 1 at the top.
    EXPECT_EQ(el.style.background, rgb(theme.surface));
    EXPECT_EQ(el.style.padding.top, ui::Length::px(10));
    EXPECT_EQ(el.style.border_width.left, 4);
    EXPECT_EQ(el.style.border_width.top, 1);
    EXPECT_TRUE(el.id.empty());
    // Even with an href the returned element has neither an id nor a click handler. The pointer is
    // tested first because an element may have no handlers at all.
    EXPECT_FALSE(el.handlers && el.handlers->click);
    EXPECT_EQ(probes_drawn(el), "p0 p1");
}

// The index counts visible children. With p1 and p3 hidden, p0, p2 and p4 remain, so index 4
// becomes 4 % 3 = 1: p2 is shown as "2 / 3", with 0 before it and 2 after. At either end the steps
// wrap round, and a single child steps to itself.
TEST_F(WidgetTest, ReelStepsRoundTheVisibleChildren) {
    struct Row {
        std::string children;
        int active;
        std::string shown, counter, prev, next;
    } rows[] = {
        {probes(5, {1, 3}), 4, "p2", "2 / 3", "0", "2"},
        {probes(1), 0, "p0", "1 / 1", "0", "0"},
        {probes(3), 2, "p2", "3 / 3", "1", "0"},
        {probes(3), 0, "p0", "1 / 3", "2", "1"},
    };
    for (const auto& r : rows) {
        // The host lives for the whole test, so its record is emptied before each row; otherwise
        // the clicks of earlier rows would stay in the compared list.
        w.host->calls.clear();
        auto page =
            R"({"id":"outer","type":"view","events":{"click":{"target":"x","set":{"a":1}}},
            "children":[)" +
            view("feed",
                 R"("variant":"vertical-video-feed","activeIndex":)" + std::to_string(r.active),
                 r.children) +
            "]}";
        auto s = lay_out(page, {600, 900});
        EXPECT_EQ(probes_drawn(s->root()), r.shown) << r.children;
        EXPECT_TRUE(render_tests::find_text(s->root(), r.counter)) << r.counter;
        ASSERT_TRUE(ui::dispatch_click(*s, "reel-prev-feed"));
        // Both buttons are clicked on the same surface with no new render between, so the next
        // index is counted from the row's active index, not from what the previous button wrote.
        ASSERT_TRUE(ui::dispatch_click(*s, "reel-next-feed"));
        EXPECT_EQ(calls(),
                  (std::vector<Call>{{"vop_set_node_prop", {"feed", "activeIndex", r.prev}},
                                     {"vop_set_node_prop", {"feed", "activeIndex", r.next}}}));
    }
    // With every child hidden the view is an ordinary one.
    auto el = render(view("feed", R"("variant":"vertical-video-feed")", probes(2, {0, 1})));
    EXPECT_TRUE(el.id.ends_with("view-feed"));
    EXPECT_EQ(render_tests::count_ids_with_prefix(el, "reel-"), 0);
}

TEST_F(WidgetTest, CameraRollCaptionsEveryFrameAndMarksTheActiveOnes) {
    // Returns a copy of the strip's frames, as a plain auto return type drops the reference. The
    // frames thus stay valid after `el` is reassigned and when the roll is a temporary.
    auto frames = [](const ui::Element& roll) { return roll.children[1].children; };
    auto el = render(view("roll", R"("variant":"camera-roll")", probes(3, {2})));
    EXPECT_EQ(el.children.size(), 3u);  // sprockets, strip, sprockets
    EXPECT_EQ(el.children[1].id, "camera-roll-roll");
    auto f = frames(el);
    // The hidden third child still gets a frame, so frame numbers follow the child list and not
    // what is visible.
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].style.border_width.top, 2);
    EXPECT_EQ(f[0].style.border_color.top, rgb(theme.accent));
    EXPECT_EQ(f[1].style.border_width.top, 1);
    EXPECT_EQ(f[1].style.border_color.top, rgb(0x3f3f46));
    EXPECT_EQ(f[2].children.front().children.front().text(), "KODAK 400 · 03A");
    EXPECT_EQ(el.children[0].children.size(), 24u);

    // The prop and the override of each child decide over the first-frame default.
    override_prop("c2", "active", true);
    override_prop("c1", "active", "yes");  // not a bool: ignored
    el = render(view("roll", R"("variant":"camera-roll")",
                     R"({"id":"c0","type":"chip","props":{"active":false}},
                        {"id":"c1","type":"chip"},{"id":"c2","type":"chip"})"));
    f = frames(el);
    // c0 loses its default mark through its own false prop, c1 stays unmarked since its override
    // is text, and c2 is marked by a real bool.
    EXPECT_EQ(f[0].style.border_width.top, 1);
    EXPECT_EQ(f[1].style.border_width.top, 1);
    EXPECT_EQ(f[2].style.border_width.top, 2);

    // Enough frames to cover one, two and three digits: the number is the index plus one, padded
    // to two digits and never cut, so index 0 reads 01A and index 122 reads 123A.
    std::string many;
    for (int i = 0; i < 123; ++i) many += std::string(i ? "," : "") + R"({"type":"chip"})";
    f = frames(render(view("roll", R"("variant":"camera-roll")", many)));
    EXPECT_EQ(f[0].children.front().children.front().text(), "KODAK 400 · 01A");
    EXPECT_EQ(f[11].children.front().children.front().text(), "KODAK 400 · 12A");
    EXPECT_EQ(f[122].children.front().children.front().text(), "KODAK 400 · 123A");
}

// The theme colours are pinned first because the expected line colour is worked out from them.
// Rows exist for visible children alone: p2 depends on a session value that is set to true, p3 on
// one that is not there and counts as hidden.
TEST_F(WidgetTest, EditorialTimelineDrawsARowPerVisibleChildWithTheBlendedLine) {
    theme.accent = 0x2ec8ae;
    theme.border = 0x1e293b;
    w.store->page_session().apply_session_ctx({{"shown", true}});
    auto el = render(view("tl", R"("variant":"editorial-timeline")",
                          R"({"id":"p0","type":"chip"},{"id":"p1","type":"chip","visible":false},
                             {"id":"p2","type":"chip","visible":"session.shown"},
                             {"id":"p3","type":"chip","visible":"session.missing"})"));
    ASSERT_EQ(el.children.size(), 2u);
    EXPECT_EQ(probes_drawn(el), "p0 p2");
    const auto& rail = el.children[0].children[0];
    EXPECT_EQ(rail.children[0].style.background, rgb(0x2ec8ae));
    // The line matches 45 % accent over 55 % border in each channel. For green, 0.45 * 200 + 0.55
    // * 41 = 112.55, which rounds to 113, or 0x71.
    EXPECT_EQ(rail.children[1].style.background, rgb(0x25716f));
    EXPECT_EQ(render(view("tl", R"("variant":"editorial-timeline")", "")).children.size(), 0u);
}

// Widgets hand their children the cleaned context: the one-level flags of the view's parent do
// not reach them.
TEST_F(WidgetTest, WidgetChildrenSeeTheCleanedContext) {
    core::JsonObject ctx;
    ctx.insert_or_assign("__parent_is_row", true);
    ctx.insert_or_assign("__layout_row_child", "x");
    ctx.insert_or_assign("keep", 1);
    for (std::string variant : {"cover-flow", "media-gallery", "editorial-timeline", "camera-roll",
                                "vertical-video-feed", "before-after"}) {
        // Without this, a variant that drew no p0 would pass on the record left by the one before
        // it.
        seen().clear();
        // Run just so that the chips record their context. No variant sets an index, so the reel,
        // which draws a single child, draws p0 as well, and the checks can use p0 throughout.
        render(view("v", R"("variant":")" + variant + "\"", probes(2)), ctx);
        ASSERT_TRUE(seen().contains("p0")) << variant;
        EXPECT_FALSE(seen()["p0"].ctx.contains("__parent_is_row")) << variant;
        EXPECT_FALSE(seen()["p0"].ctx.contains("__layout_row_child")) << variant;
        // An ordinary key has to get through, which shows that the context is filtered rather than
        // replaced by an empty one.
        EXPECT_TRUE(seen()["p0"].ctx.contains("keep")) << variant;
    }
}

}  // namespace
