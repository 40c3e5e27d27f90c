// The explorer's template items and photo stage: template choice, page cut, item containers and
// their clicks, column counts, date sections and justified rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explorer_fixture.hpp"
#include "render/renderer/node_variants.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/surface/surface.hpp"

namespace {

using namespace explorer_tests;

// An item gets its hox-tpl-sel container only when it has something to do on a click, and these
// tests find items by that container's id.
constexpr const char* kClick = R"("events":{"click":{"target":"s","set":{"a":1}}})";

// An item template with this id, clickable, and these extra props.
std::string tpl(std::string_view id, std::string_view props = "") {
    // `props` is a run of raw JSON members without braces; when it is empty no comma is added,
    // which keeps the JSON valid. The child text "item" is the word the date section test filters
    // out.
    return R"({"id":")" + std::string(id) + R"(","type":"view","props":{"role":"item")" +
           (props.empty() ? "" : "," + std::string(props)) + "}," + kClick +
           R"(,"children":[{"type":"text","props":{"content":"item"}}]})";
}

// Entries e0... under /d with these content objects.
std::string entries_with(const std::vector<std::string>& contents) {
    // Each content string is pasted in as raw JSON, so "null" makes an entry without a content
    // object.
    std::string out = "[";
    for (std::size_t i = 0; i < contents.size(); ++i)
        out += (i ? "," : "") + std::string(R"({"id":"e)") + std::to_string(i) +
               R"(","path":"/d/e)" + std::to_string(i) + R"(","content":)" + contents[i] + "}";
    return out + "]";
}

// Fixes the list id to x and the source to /d, which the expected container ids and calls are
// built from.
class TemplateItems : public Explorer {
protected:
    const ui::Element& list_node(std::string_view props, std::string_view children,
                                 const core::JsonObject& scope = {}) {
        // Entries for /d must be listed before this call. `props` and `children` are raw JSON
        // without their outer brackets.
        return draw(R"({"id":"x","type":"hox-list","src":"/d","props":{)" + std::string(props) +
                        R"(},"children":[)" + std::string(children) + "]}",
                    {1280, 800}, scope);
    }
    // The template chosen for the item at `index`, read from its container's id.
    std::string chosen(const ui::Element& root, std::size_t index, std::string_view entry) {
        // Only templates named A, B or C can be recognised. The id holds list, index, template and
        // entry, so a wrong index or entry also gives "none".
        for (std::string_view t : {"A", "B", "C"})
            if (render_tests::find_element(root, [&](const ui::Element& e) {
                    return e.id == "hox-tpl-sel-x-" + std::to_string(index) + "-" + std::string(t) +
                                       "-" + std::string(entry);
                }))
                return std::string(t);
        return "none";
    }
};

TEST_F(TemplateItems, TemplateChoice) {
    // e2 has no kind, and e1's ext differs from "png" only in case, so both can reach the
    // fallback.
    list("/d", entries_with({R"({"kind":"image","ext":"png"})", R"({"kind":"video","ext":"Png"})",
                             R"({"ext":"jpg"})"}));
    // One template: whatever its match.
    auto one = list_node("", tpl("A", R"("match":"video")"));
    EXPECT_EQ(chosen(one, 0, "e0"), "A");
    EXPECT_EQ(chosen(one, 2, "e2"), "A");
    // A field: the exact match, else the first without `match`.
    auto by_kind =
        list_node(R"("templateField":"kind")", tpl("A", R"("match":"image")") + "," + tpl("B"));
    EXPECT_EQ(chosen(by_kind, 0, "e0"), "A");
    EXPECT_EQ(chosen(by_kind, 1, "e1"), "B");
    // A missing field value is treated like one that matches nothing.
    EXPECT_EQ(chosen(by_kind, 2, "e2"), "B");
    // The 7 in A's match list is passed over and "png" after it still counts, so e0 gets A.
    auto by_ext =
        list_node(R"("templateField":"ext")", tpl("A", R"("match":["jpg",7,"png"])") + "," +
                                                  tpl("B", R"("match":null)") + "," + tpl("C"));
    EXPECT_EQ(chosen(by_ext, 0, "e0"), "A");
    EXPECT_EQ(chosen(by_ext, 1, "e1"), "C")
        << "Png is not png, and a null match counts as present: the first without one";
    // Every template has a match and no field: the first.
    auto no_field = list_node("", tpl("A", R"("match":"x")") + "," + tpl("B", R"("match":"y")"));
    EXPECT_EQ(chosen(no_field, 1, "e1"), "A");
}

TEST_F(TemplateItems, PageSizeCutsTheItems) {
    // More entries than the largest page size, so the counts below come from the cut and not from
    // a short listing.
    list("/d", files_json(120));
    struct Case {
        std::string props;
        int items;
    };
    // A whole number is held between 1 and 96: 0 gives 1 and 500 gives 96. Text, a negative number
    // or no pageSize gives the template default of 48, which is twice the manual pager's default
    // of 24.
    for (const auto& c : std::vector<Case>{{R"("pageSize":0)", 1},
                                           {R"("pageSize":500)", 96},
                                           {R"("pageSize":"10")", 48},
                                           {R"("pageSize":-3)", 48},
                                           {R"("gap":"md")", 48}}) {
        const auto& root = list_node(c.props, tpl("A"));
        EXPECT_EQ(count_ids_with_prefix(root, "hox-tpl-sel-x-"), c.items) << c.props;
    }
}

TEST_F(TemplateItems, ContainerIdBorderAndPlainItems) {
    // Entries 1 and 3 share the id IMG_1.jpg. The index in the container id keeps them apart, and
    // selection by path marks only one of them.
    list("/d", R"([{"id":"IMG_0.jpg","path":"/d/0"},{"id":"IMG_1.jpg","path":"/d/1"},
                   {"id":"IMG_2.jpg","path":"/d/2"},{"id":"IMG_1.jpg","path":"/d/3"}])");
    w.store->list_controls().select_item("gallery", "/d/3");
    draw(R"({"id":"gallery","type":"hox-list","src":"/d","children":[)" +
         tpl("tile", R"("variant":"card")") + "]}");
    auto selected = find("hox-tpl-sel-gallery-3-tile-IMG_1.jpg");
    auto other = find("hox-tpl-sel-gallery-1-tile-IMG_1.jpg");
    ASSERT_TRUE(selected && other);
    EXPECT_EQ(selected->style->border_width.top, 2);
    EXPECT_EQ(selected->style->border_color.top, color(theme.accent));
    EXPECT_EQ(other->style->border_width.top, 2);
    EXPECT_EQ(other->style->border_color.top.a, 0) << "transparent, so selecting does not move it";
    EXPECT_EQ(selected->style->cursor, ui::Cursor::Pointer);

    draw(R"({"id":"gallery","type":"hox-list","src":"/d","children":[)" + tpl("tile") + "]}");
    // Without the card variant, selection shows as a background and adds no border.
    EXPECT_EQ(find("hox-tpl-sel-gallery-3-tile-IMG_1.jpg")->style->background,
              color(theme.accent_bg));
    EXPECT_EQ(find("hox-tpl-sel-gallery-3-tile-IMG_1.jpg")->style->border_width.top, 0);

    // No click, no deselect, no select: plain items without container.
    const auto& plain = draw(R"({"id":"gallery","type":"hox-list","src":"/d","children":[
        {"id":"tile","type":"view","props":{"role":"item","variant":"card"}}]})");
    // The card variant alone does not create a container; it takes a click, select or deselect
    // binding.
    EXPECT_EQ(count_ids_with_prefix(plain, "hox-tpl-sel-"), 0);
}

TEST_F(TemplateItems, ClicksSelectOrRunTheExecOnce) {
    list("/d", files_json(3));
    // A select binding with a set step and an exec: select without steps, then the exec only.
    draw(R"({"id":"x","type":"hox-list","src":"/d","props":{"applyResult":[{"target":"s"}]},
        "events":{"select":[{"target":"s","set":{"a":1}},{"exec":"/tinkets/t/run","args":{"p":"$args.path"}}]},
        "children":[{"id":"A","type":"view","props":{"role":"item"},
          "children":[{"type":"text","props":{"content":"item"}}]}]})");
    // Index 1 is entry f1, so the path in the select call must be /d/f1.
    auto calls = click("hox-tpl-sel-x-1-A-f1");
    // Exactly two calls: the set step of the select binding must not add a third. The assert also
    // guards the indexing below.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (Call{"vop_select_item", {"x", "/d/f1"}}));
    EXPECT_EQ(calls[1].op, "vop_exec_action");
    EXPECT_EQ(calls[1].args[0], "/tinkets/t/run");

    // A click toggles through the host; the template's own view root does not fire again.
    draw(R"({"id":"x","type":"hox-list","src":"/d","children":[
        {"id":"A","type":"view","props":{"role":"item"},
         "events":{"click":{"target":"s","set":{"a":1}},"deselect":{"target":"s","set":{"a":0}}},
         "children":[{"type":"text","props":{"content":"item"}}]}]})");
    // Comparing the whole list of calls is what would catch a second call from the template's own
    // click binding.
    calls = click("hox-tpl-sel-x-0-A-f0");
    EXPECT_EQ(calls, (std::vector<Call>{{"vop_toggle_select_template_item", {"x", "/d/f0"}}}));
}

// The page's tree: the list and a lightbox overlay showing the list named `source`.
void hold_lightbox(render_tests::StoreWorld& w, std::string_view source) {
    w.reload_bundle([&](VopAppBundle& bundle) {
        // This page tree only tells the renderer which overlay shows which list; the list under
        // test is drawn from its own JSON. The two meet through the id: the lightbox belongs to
        // list x only when its `source` is "x".
        bundle.pages["home"] = render_tests::node(
            R"({"id":"home-root","type":"view","children":[{"id":"x","type":"hox-list"},
                {"id":"viewer","type":"overlay","props":{"mode":"lightbox","source":")" +
            std::string(source) + R"("}}]})");
    });
}

// A double click runs the item's click once (its first click) and then only makes sure the
// entry is selected; a shell's target list also opens the page's lightbox of that list.
TEST_F(TemplateItems, ADoubleClickSelectsAndOpensTheLightboxOnlyInAShellList) {
    hold_lightbox(w, "x");
    list("/d", files_json(2));
    const std::string exec_events = R"("events":{"select":{"exec":"/tinkets/t/run"}})";
    // `scrubber` is the only difference between the two lists, so it alone accounts for the extra
    // dispatch call.
    for (bool shell : {true, false}) {
        SCOPED_TRACE(shell ? "shell target" : "plain list");
        draw(R"({"id":"x","type":"hox-list","src":"/d","props":{"layout":"grid")" +
             std::string(shell ? R"(,"scrubber":true)" : "") + "}," + exec_events +
             R"(,"children":[{"id":"A","type":"view","props":{"role":"item"},
                  "children":[{"type":"text","props":{"content":"item"}}]}]})");
        // The first click of the pair: the selecting call comes first and the exec second.
        auto single = click("hox-tpl-sel-x-0-A-f0", 1);
        ASSERT_EQ(single.size(), 2u);
        EXPECT_EQ(single[1].op, "vop_exec_action");
        // The exec is left out on purpose. As the whole list is compared, a second run of it on
        // the double click would fail here.
        std::vector<Call> expected{{"vop_toggle_select_template_item", {"x", "/d/f0"}}};
        // The list opens the lightbox by the id the page gives it; the dispatcher places it.
        if (shell) expected.push_back({"vop_dispatch_events", {"x", "1", "{}"}});
        // Drops steps left by earlier clicks, so the check below sees only those of the double
        // click.
        w.host->dispatched_steps.clear();
        EXPECT_EQ(click("hox-tpl-sel-x-0-A-f0", 2), expected);
        if (shell) {
            EXPECT_EQ(w.host->dispatched_steps,
                      std::vector<std::string>{R"([{"target":"viewer","open":true}])"});
        }
    }
    // The page's lightbox shows another list: a double click opens nothing.
    hold_lightbox(w, "elsewhere");
    list("/d", files_json(2));
    // This is still a shell list, so only the lightbox's other source can keep it from opening.
    draw(R"({"id":"x","type":"hox-list","src":"/d","props":{"layout":"grid","scrubber":true},)" +
         exec_events +
         R"(,"children":[{"id":"A","type":"view","props":{"role":"item"},
              "children":[{"type":"text","props":{"content":"item"}}]}]})");
    // Sends the first click of the pair; its calls were checked above and are dropped here.
    click("hox-tpl-sel-x-0-A-f0", 1);
    EXPECT_EQ(click("hox-tpl-sel-x-0-A-f0", 2),
              (std::vector<Call>{{"vop_toggle_select_template_item", {"x", "/d/f0"}}}));
}

// Without an exec the double click selects through the toggle, with no steps, so it never asks
// the daemon for the entry's path as a file (the path may name no file at all).
TEST_F(TemplateItems, ADoubleClickOnAnItemWithoutExecSelectsThroughTheToggle) {
    list("/d", files_json(2));
    draw(R"({"id":"x","type":"hox-list","src":"/d","children":[
        {"id":"A","type":"view","props":{"role":"item"},
         "events":{"click":{"target":"s","set":{"a":1}},"deselect":{"target":"s","set":{"a":0}}},
         "children":[{"type":"text","props":{"content":"item"}}]}]})");
    // The click count of 2 arrives without a first click, so the single toggle call must come from
    // the double click itself.
    EXPECT_EQ(click("hox-tpl-sel-x-0-A-f0", 2),
              (std::vector<Call>{{"vop_toggle_select_template_item", {"x", "/d/f0"}}}));
}

// In a shell list the count is 6 minus the zoom level, with 2 as the lowest: level 0 gives 6, 3
// gives 4 and 9 gives 2. Other lists take it from minItemWidth, gap and gridFit.
TEST_F(TemplateItems, ColumnCounts) {
    struct Case {
        std::string props;
        std::optional<std::string> zoom;  // JSON of the scope's zoomLevel
        std::string layout;
        std::size_t columns;
    };
    // Left unclosed on purpose; the cases that use it add the closing braces.
    const std::string shell = R"({"id":"x","type":"hox-list","props":{"scrubber":true)";
    // A zoom level may be a whole number or text such as "+2". Negative, fractional, malformed,
    // too large for an integer or missing values give 4 columns. Editorial stays at 2 even at
    // level 0, which gives 6 in a grid. minItemWidth counts only as text with a unit: "300px"
    // gives 2 columns, while the bare number 300 leaves the default of 3.
    const std::vector<Case> cases = {
        {shell + "}}", "3", "grid", 4},
        {shell + "}}", R"("+2")", "grid", 5},
        {shell + "}}", "9", "grid", 2},
        {shell + "}}", "0", "grid", 6},
        {shell + "}}", "-1", "grid", 4},
        {shell + "}}", R"("-1")", "grid", 4},
        {shell + "}}", "2.5", "grid", 4},
        {shell + "}}", R"("2x")", "grid", 4},
        {shell + "}}", R"("99999999999999999999")", "grid", 4},
        {shell + "}}", {}, "grid", 4},
        {shell + "}}", "0", "editorial", 2},
        {R"({"id":"x","type":"hox-list"})", {}, "grid", 3},
        {R"({"id":"x","type":"hox-list","props":{"minItemWidth":"300px"}})", {}, "grid", 2},
        {R"({"id":"x","type":"hox-list","props":{"minItemWidth":"180px"}})", {}, "grid", 4},
        {R"({"id":"x","type":"hox-list","props":{"minItemWidth":300}})", {}, "grid", 3},
        {R"({"id":"x","type":"hox-list","props":{"gridFit":false}})", {}, "grid", 5},
        {R"({"id":"x","type":"hox-list","props":{"gridFit":false,"gap":"none","minItemWidth":"100px"}})",
         {},
         "grid",
         8},
    };
    for (const auto& c : cases) {
        auto n = node(c.props);
        core::JsonObject scope;
        if (c.zoom) scope.insert_or_assign("zoomLevel", json(*c.zoom));
        // The function takes the gap in pixels, so the test must turn the node's gap into a number
        // itself: 0 for "none", otherwise 8.
        const float gap = runtime::PropReader(n).raw_text("gap") == "none" ? 0 : 8;
        EXPECT_EQ(renderer::photo_column_count(n, *w.store, scope, c.layout, gap), c.columns)
            << c.props << " zoom " << c.zoom.value_or("-");
    }
}

TEST_F(TemplateItems, EqualCellRowsPadTheLastRow) {
    // Five entries in three columns make a full row and a row of two items and one filler.
    list("/d", files_json(5));
    const auto& root = list_node(R"("layout":"grid")", tpl("A"));
    // Toolbar-free list: the item area is the last child; three columns by default.
    const auto& area = root.children.back();
    ASSERT_EQ(area.children.size(), 2u);
    EXPECT_EQ(area.children[0].children.size(), 3u);
    ASSERT_EQ(area.children[1].children.size(), 3u);
    EXPECT_TRUE(area.children[1].children[2].children.empty()) << "an empty filler cell";
    // f0 is in the full row and f3 starts the padded one. Without the filler, two items would
    // share the second row and f3 would be wider than f0.
    auto a = find("hox-tpl-sel-x-0-A-f0");
    auto d = find("hox-tpl-sel-x-3-A-f3");
    ASSERT_TRUE(a && d);
    EXPECT_FLOAT_EQ(a->bounds.width, d->bounds.width);
}

TEST_F(TemplateItems, DateSectionsInAShellList) {
    // Sections follow runs of neighbouring entries, so the fourth entry opens a second March
    // section after February. Place labels are trimmed. The label 7 is not text, and it also keeps
    // that entry's city from being used. The entry without a date goes under Archive. The key is
    // the first seven characters, so the leading space in the last date leaves " 2024-0", which is
    // no month and is shown as it is.
    list("/d", entries_with({R"({"taken":"2024-03-02","city":"Lisbon"})",
                             R"({"taken":"2024-03-20","placeLabel":" Porto "})",
                             R"({"taken":"2024-02-11","placeLabel":7,"city":"Faro"})",
                             R"({"taken":"2024-03-30"})", R"({})", R"({"taken":" 2024-01-05"})"}));
    const auto& root =
        list_node(R"("layout":"grid","scrubber":true,"groupField":"taken")", tpl("A"));
    std::vector<std::string> texts;
    // A std::function because the lambda calls itself. It visits parents before children and
    // siblings in order, so each title comes just before its count line.
    std::function<void(const ui::Element&)> walk = [&](const ui::Element& e) {
        if (e.has_text() && e.text() != "item") texts.push_back(std::string(e.text()));
        for (const auto& c : e.children) walk(c);
    };
    walk(root.children.back());
    EXPECT_EQ(texts, (std::vector<std::string>{"March 2024", "2 photos · Lisbon · Porto",
                                               "February 2024", "1 photo", "March 2024", "1 photo",
                                               "Archive", "1 photo", " 2024-0", "1 photo"}));
    // In Chinese the month reads year first and the fixed words are Chinese; places stay.
    const std::string locale = w.store->page_session().locale();
    w.store->page_session().set_locale("zh");
    texts.clear();
    walk(list_node(R"("layout":"grid","scrubber":true,"groupField":"taken")", tpl("A"))
             .children.back());
    EXPECT_EQ(texts, (std::vector<std::string>{"2024年3月", "2 张照片 · Lisbon · Porto",
                                               "2024年2月", "1 张照片", "2024年3月", "1 张照片",
                                               "归档", "1 张照片", " 2024-0", "1 张照片"}));
    // The checks that follow expect English words again.
    w.store->page_session().set_locale(locale);

    core::JsonObject scope;
    scope.insert_or_assign("granularity", core::JsonValue(std::string("years")));
    EXPECT_TRUE(find_text(
        list_node(R"("layout":"grid","scrubber":true,"groupField":"taken")", tpl("A"), scope),
        "2024"));
    // With "all" there are no date sections, so the count line of a one-photo section must be
    // gone.
    scope.insert_or_assign("granularity", core::JsonValue(std::string("all")));
    EXPECT_FALSE(find_text(
        list_node(R"("layout":"grid","scrubber":true,"groupField":"taken")", tpl("A"), scope),
        "1 photo"));
    // Without the app's words a shell list's sections show their keys and bare counts too.
    renderer::register_node_variant("hox-list", "", {});
    texts.clear();
    walk(list_node(R"("layout":"grid","scrubber":true,"groupField":"taken")", tpl("A"))
             .children.back());
    EXPECT_EQ(texts, (std::vector<std::string>{"2024-03", "2", "2024-02", "1", "2024-03", "1",
                                               "Archive", "1", " 2024-0", "1"}));
    // Puts the app's list variant back. The registration is made through a free function and does
    // not belong to this fixture, so leaving it empty could change the words seen by later tests.
    app_modules::register_all_renderers();
    // A plain list: the sliced key and the bare count.
    const auto& plain =
        list_node(R"("layout":"grid","groupField":"taken","groupSlice":4)", tpl("A"));
    // Cut to four characters, the first four entries share the key 2024 and form one section,
    // hence the count of 4.
    EXPECT_TRUE(find_text(plain, "2024"));
    EXPECT_TRUE(find_text(plain, "4"));
    // find_text compares whole texts: with the default cut the title is longer than the year
    // alone.
    EXPECT_FALSE(find_text(list_node(R"("layout":"grid","groupField":"taken")", tpl("A")), "2024"));
}

// Lisbon appears twice but is named once, and Faro, the third distinct place, is dropped. The
// count still covers all four photos. A date without a day is enough for the month title.
TEST_F(TemplateItems, PlacesKeepTheFirstTwo) {
    list("/d",
         entries_with({R"({"t":"2024-05","city":"Lisbon"})", R"({"t":"2024-05","city":"Lisbon"})",
                       R"({"t":"2024-05","city":"Porto"})", R"({"t":"2024-05","city":"Faro"})"}));
    const auto& root = list_node(R"("layout":"grid","scrubber":true,"groupField":"t")", tpl("A"));
    EXPECT_TRUE(find_text(root, "4 photos · Lisbon · Porto"));
    EXPECT_TRUE(find_text(root, "May 2024"));
}

TEST_F(TemplateItems, JustifiedRowsShareByRatioAndShortRowsHaveFixedWidths) {
    list("/d", entries_with({R"({"d":"2024-03","width":300,"height":200})",
                             R"({"d":"2024-03","width":100,"height":100})",
                             R"({"d":"2024-03","width":200,"height":100})",
                             R"({"d":"2024-03","width":100,"height":0})",
                             R"({"d":"2024-03","width":4000,"height":1000})",
                             R"({"d":"2024-03","width":900,"height":1600})", "null"}));
    core::JsonObject scope;
    scope.insert_or_assign("zoomLevel", core::JsonValue(std::uint64_t{3}));  // 4 columns
    // The justified layout makes this a shell list even without `scrubber`, so zoom level 3
    // applies and gives rows of four.
    const auto& root = list_node(R"("layout":"justified","groupField":"d")", tpl("A"), scope);
    const auto& area = root.children.back();
    // March: a header, a full row and a short row; the entry without content under "Archive".
    ASSERT_EQ(area.children.size(), 5u);
    const auto& full = area.children[1];
    ASSERT_EQ(full.children.size(), 4u);
    // In a full row the cells grow by width over height: 300 / 200 gives 1.5. The fourth cell
    // would be 100 / 1 and is held at 2.2.
    EXPECT_FLOAT_EQ(full.children[0].style.grow, 1.5f);
    EXPECT_FLOAT_EQ(full.children[1].style.grow, 1.f);
    EXPECT_FLOAT_EQ(full.children[2].style.grow, 2.f);
    EXPECT_FLOAT_EQ(full.children[3].style.grow, 2.2f) << "height 0 counts as 1, then clamped";
    const auto& short_row = area.children[2];
    ASSERT_EQ(short_row.children.size(), 2u) << "no filler cells";
    // A short row uses 176 px per unit of ratio, held between 130 and 320. The 4000 x 1000 photo,
    // even at ratio 2.2, would take 387.2 and gets 320; the 900 x 1600 photo would take 99 and
    // gets 130.
    EXPECT_EQ(short_row.children[0].style.width, ui::Length::px(320));
    EXPECT_EQ(short_row.children[1].style.width, ui::Length::px(130));
    {
        // In a list narrower than the short row's cells they shrink alike and stay inside it.
        ui::Surface narrow;
        // 300 px is less than the 320 + 130 the two cells ask for, so they have to shrink.
        narrow.set_viewport({300, 400});
        // Works on a copy of the row, because the drawn tree is still read further down.
        narrow.set_root(ui::div().w(300).child(ui::Element(short_row)));
        const auto& cells = narrow.root().children[0].children;
        EXPECT_LE(cells[1].layout.bounds.right(), 300.f);
        EXPECT_GT(cells[1].layout.bounds.width, 0.f);
        // Both cells must lose the same share of their width, so the ratio of 320 to 130 survives
        // the shrinking.
        EXPECT_NEAR(cells[0].layout.bounds.width / cells[1].layout.bounds.width, 320.f / 130.f,
                    0.01f);
    }
    EXPECT_TRUE(find_text(area.children[3], "Archive"));
    ASSERT_EQ(area.children[4].children.size(), 1u);
    // Without a width and height the ratio is taken as 4 / 3, which gives about 234.7 px.
    EXPECT_EQ(area.children[4].children[0].style.width, ui::Length::px(176.f * 4.f / 3.f));

    // Justified without a group field: equal cells.
    const auto& equal = list_node(R"("layout":"justified")", tpl("A"), scope);
    // The first photo has a ratio of 1.5, so a grow factor of 1 shows that ratios are not used
    // here.
    EXPECT_FLOAT_EQ(equal.children.back().children[0].children[0].style.grow, 1.f);
}

TEST_F(TemplateItems, PhotoTileHeightsFollowTheLayout) {
    list("/d", files_json(2));
    // The tile's own height of 50px is there to be overridden in a shell list and kept in a plain
    // one.
    const std::string tile =
        R"({"id":"A","type":"view","props":{"role":"item","variant":"app-photo-tile",
        "style":{"height":"50px","background":"red"}},)" +
        std::string(kClick) + "}";
    struct Case {
        std::string layout;
        float first, second;
    };
    // Only masonry varies the height from item to item: 168 for the first and 224 for the second.
    for (const auto& c : std::vector<Case>{{"masonry", 168, 224},
                                           {"grid", 196, 196},
                                           {"editorial", 280, 280},
                                           {"justified", 168, 168}}) {
        core::JsonObject scope;
        // The scope's photoLayout wins over the node's layout, which stays "justified" in this
        // loop: the grid case expects 196, not the 168 of justified.
        scope.insert_or_assign("photoLayout", core::JsonValue(c.layout));
        list_node(R"("layout":"justified")", tile, scope);
        auto first = find("hox-tpl-sel-x-0-A-f0");
        auto second = find("hox-tpl-sel-x-1-A-f1");
        ASSERT_TRUE(first && second) << c.layout;
        // The container's first child is the template's root view, where the height is set.
        EXPECT_EQ(first->element->children[0].style.height, ui::Length::px(c.first)) << c.layout;
        EXPECT_EQ(second->element->children[0].style.height, ui::Length::px(c.second)) << c.layout;
        EXPECT_EQ(first->element->children[0].style.width, ui::Length::pct(100)) << c.layout;
    }
    // Not a shell target: the template keeps its own style.
    list_node(R"("layout":"grid")", tile);
    EXPECT_EQ(find("hox-tpl-sel-x-0-A-f0")->element->children[0].style.height, ui::Length::px(50));
}

}  // namespace
