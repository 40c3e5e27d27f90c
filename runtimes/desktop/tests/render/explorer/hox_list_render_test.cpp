/*
 * Checks what the explorer draws and which host calls its controls make, from the header and
 * filters through rows, cards and tree to failed listings. A test puts its data into the store and
 * then draws, because a surface already drawn does not follow later changes. Clicks are recorded
 * and not carried out, so where a test needs their result, such as a selection or a page number,
 * it writes that into the store and draws again. The last two tests call the filter helpers
 * directly, with no surface.
 */
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "explorer_fixture.hpp"
#include "ui/focus.hpp"
#include "ui/native.hpp"
#include "ui/scroll.hpp"
#include "runtime/locations.hpp"

namespace {

using namespace explorer_tests;

// ---- spine ----

TEST_F(Explorer, BodyChoiceFollowsTheFirstMatchingRule) {
    // Each row names settings that compete with each other, and the id prefix in the drawn tree
    // tells which body won.
    struct Row {
        std::string props;
        std::optional<std::string> mode;
        std::string children;
        std::string expect;  // id prefix of the body
    };
    // A table needs at least one column and then wins even over an item template; with none it
    // falls back to plain rows. A template beats the layout. fields must be an object, so [1] is
    // ignored and itemStyle decides, and style names are case sensitive, so "Card" gives plain
    // rows. A mode chosen by the user overrides the layout both ways, and grouped becomes a tree
    // only with directoriesOnly.
    const std::vector<Row> rows = {
        {R"({"layout":"table","columns":[{"key":"id"}]})",
         {},
         R"([{"type":"view","props":{"role":"item"}}])",
         "x-trow-"},
        {R"({"layout":"table","columns":[]})", {}, "[]", "hox-row-x-"},
        {R"({"layout":"table"})", {}, "[]", "hox-row-x-"},
        {R"({"layout":"slideshow"})",
         {},
         R"([{"id":"t","type":"view","props":{"role":"item"},
              "events":{"click":{"target":"s","set":{"a":1}}}}])",
         "hox-tpl-sel-x-"},
        {R"({"fields":{"title":"id"}})", {}, "[]", "hox-f-row-x-"},
        {R"({"fields":[1],"itemStyle":"card"})", {}, "[]", "hox-card-x-"},
        {R"({"itemStyle":"Card"})", {}, "[]", "hox-row-x-"},
        {R"({"layout":"grid"})", {}, "[]", "hox-grid-x-"},
        {R"({"layout":"list"})", "grid", "[]", "hox-grid-x-"},
        {R"({"layout":"grid"})", "list", "[]", "hox-row-x-"},
        {R"({"layout":"grouped","directoriesOnly":true})", {}, "[]", "hox-tree-row-x-"},
        {R"({"layout":"grouped"})", {}, "[]", "hox-row-x-"},
        {R"({"layout":"slideshow"})", {}, "[]", "hox-row-x-"},
        {R"({})", {}, "[]", "hox-row-x-"},
    };
    // Both entries are folders, so the row that expects a tree has something to show.
    list("/d", "[" + dir_json("a", "/d/a") + "," + dir_json("b", "/d/b") + "]");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.props + " " + row.mode.value_or("-") + " " + row.children);
        // All rows share the list id x, so a row without a mode has to clear the one an earlier
        // row set.
        w.store->list_controls().set_mode("x", row.mode.value_or(""));
        auto props = json(row.props).as_object();
        // Rows that do not mention directoriesOnly get an explicit false, so the grouped row that
        // expects plain rows tests the value false and not a missing property.
        props.insert_or_assign("directoriesOnly", props.contains("directoriesOnly")
                                                      ? *props.find("directoriesOnly")
                                                      : core::JsonValue(false));
        const auto& root =
            draw(R"({"id":"x","type":"hox-list","src":"/d","props":)" +
                 core::JsonValue(props).to_string() + R"(,"children":)" + row.children + "}");
        EXPECT_GE(count_ids_with_prefix(root, row.expect), 1);
    }
}

// The button is offered only while the path is not already at the root, and trailing slashes make
// no difference: /docs/ is at the root /docs, and /a is at the root /a/. From /a/b/ the target is
// /a. A list without src shows "/", and when its root is /docs the button leads down to that root.
TEST_F(Explorer, RootFloorDecidesTheParentButtonAndItsTarget) {
    struct Row {
        std::string src_and_root;
        std::string path_text;
        std::optional<std::string> target;
    };
    const std::vector<Row> rows = {
        {R"("props":{"root":"/docs"})", "/", "/docs"},
        {R"("props":{})", "/", std::nullopt},
        {R"("src":"/docs/","props":{"root":"/docs"})", "/docs/", std::nullopt},
        {R"("src":"/a","props":{"root":"/a/"})", "/a", std::nullopt},
        {R"("src":"/a/b/","props":{})", "/a/b/", "/a"},
        {R"("src":"/a/b","props":{"root":"/a"})", "/a/b", "/a"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.src_and_root);
        const auto& root = draw(R"({"id":"x","type":"hox-list",)" + row.src_and_root + "}");
        EXPECT_NE(find_text(root, row.path_text), nullptr);
        // Presence has to match in both directions, so a button shown at the root fails just as a
        // missing one does.
        ASSERT_EQ(find("hox-up-x").has_value(), row.target.has_value());
        if (row.target) {
            EXPECT_EQ(click("hox-up-x"),
                      (std::vector<Call>{{"vop_navigate_list", {"x", *row.target}}}));
        }
    }
}

// ---- toolbar ----

TEST_F(Explorer, WriteActionsComeInTheirFixedOrder) {
    // The buttons follow the explorer's own order and not the order in the property, and the
    // unknown action "x" is left out without disturbing the rest.
    const auto& root = draw(
        R"({"id":"x","type":"hox-list","props":{"actions":["uploadFolder","x","mkdir","upload"]}})");
    // The header's last child holds the write buttons, so their ids can be read without searching
    // the tree.
    const auto& header = root.children.front();
    EXPECT_EQ(child_ids(header.children.back()),
              (std::vector<std::string>{"hox-act-upload-x", "hox-act-mkdir-x",
                                        "hox-act-upload-folder-x"}));
    EXPECT_EQ(text_of(header.children.back()), "Upload FileNew FolderUpload Folder");
    // Upload is the one in the accent color; New Folder uses the plain surface color.
    EXPECT_EQ(find("hox-act-upload-x")->style->background, color(theme.accent));
    EXPECT_EQ(find("hox-act-mkdir-x")->style->background, color(theme.surface));
}

// Any one source is enough to remove the buttons: the readOnly property, an accessMode property,
// the folder's stat, or running as a peer's app. Only a boolean counts: readOnly "true" as text is
// ignored, and in the object form "yes" does not switch upload on.
TEST_F(Explorer, ReadOnlyRulesOfferNoWriteAction) {
    struct Row {
        std::string props;
        bool peer = false;
        bool stat_read_only = false;
        std::vector<std::string> buttons;
    };
    const std::vector<Row> rows = {
        {R"({"actions":{"mkdir":true,"upload":"yes"}})", false, false, {"hox-act-mkdir-x"}},
        {R"({"actions":["upload"],"readOnly":true})", false, false, {}},
        {R"({"actions":["upload"],"readOnly":"true"})", false, false, {"hox-act-upload-x"}},
        {R"({"actions":["upload"],"accessMode":"readonly"})", false, false, {}},
        {R"({"actions":["upload"]})", false, true, {}},
        {R"({"actions":[]})", false, false, {}},
        // Last: the store stays a peer's.
        {R"({"actions":["upload"]})", true, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.props);
        if (row.peer) w.store->page_session().open_as_peer_app(PeerTarget{"p.mesh", 7, "t"});
        // Takes away the read-only stat of an earlier row. If it stayed, the peer row would have
        // no buttons because of the stat, and the peer rule would go untested.
        w.store->file_cache().forget_stat("/d");
        if (row.stat_read_only)
            w.store->file_cache().receive_stat(
                "/d", HoxStatInfo{"d", "/d", json(R"({"accessMode":"readonly"})").as_object()},
                std::nullopt);
        const auto& root =
            draw(R"({"id":"x","type":"hox-list","src":"/d","props":)" + row.props + "}");
        // The header stays for the path.
        EXPECT_EQ(child_ids(root.children.front().children.back()), row.buttons);
    }
}

// The header's write controls are buttons a keyboard reaches: Tab stops on each, a screen reader
// hears a button by its name, and a click, Enter or Space acts once without reaching the list.
TEST_F(Explorer, TheHeadersWriteControlsAreButtonsTabReachesAndKeysPress) {
    // The source ends in a slash on purpose: the upload calls below must carry /docs/ exactly as
    // written.
    draw(R"({"id":"x","type":"hox-list","src":"/docs/","props":{"actions":["upload","mkdir","uploadFolder"]}})");
    struct Row {
        std::string id, name;
        Call call;
    };
    // Both upload calls need the target folder, while opening the new-folder bar needs only the
    // list's id.
    const std::vector<Row> rows = {
        {"hox-act-upload-x", "Upload File", {"vop_explorer_upload_files", {"x", "/docs/"}}},
        {"hox-act-mkdir-x", "New Folder", {"vop_explorer_open_mkdir", {"x"}}},
        {"hox-act-upload-folder-x", "Upload Folder", {"vop_explorer_upload_folder", {"x", "/docs/"}}},
    };
    std::vector<std::string> tabbed;
    for (const auto& target : ui::tab_order(surface->root())) tabbed.push_back(target.key);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        // Looks each id up in the tab order without fixing its position, so other stops before or
        // between the buttons do not matter.
        EXPECT_NE(std::find(tabbed.begin(), tabbed.end(), row.id), tabbed.end());
        const ui::Element& button = *find(row.id)->element;
        EXPECT_EQ(ui::role_of(button), ui::Role::Button);
        EXPECT_EQ(ui::accessible_name(button), row.name);
        outer_presses = 0;
        // Comparing with a list of one call also catches a button that acts twice.
        EXPECT_EQ(click(row.id), (std::vector<Call>{row.call}));
        EXPECT_TRUE(press(row.id, ui::MouseButton::Right).empty());
        for (const char* key : {"enter", "space"}) {
            // Focus is set before each key because a key goes to the focused element. The recorded
            // calls are cleared as well, so Enter and Space must each make the call on their own.
            surface->set_focus(row.id, true);
            w.host->calls.clear();
            ui::dispatch_key(*surface, key);
            EXPECT_EQ(w.host->calls, (std::vector<Call>{row.call})) << key;
        }
    }
}

// These controls act on the press itself, unlike the header's buttons, which are tested with
// clicks. A press that reached the surrounding column would show up in outer_presses.
TEST_F(Explorer, TheNewFolderBarsControlsActOnALeftPressAndStopIt) {
    // The bar needs this flag in the list's state and also the mkdir action in its properties;
    // either one alone does not show it.
    state("x", R"({"__mkdir_open":true})");
    draw(R"({"id":"x","type":"hox-list","src":"/docs/","props":{"actions":["mkdir"]}})");
    struct Row {
        std::string id;
        Call call;
    };
    const std::vector<Row> rows = {
        {"hox-mkdir-submit-x", {"vop_explorer_submit_mkdir", {"x", "/docs/"}}},
        {"hox-mkdir-cancel-x", {"vop_explorer_cancel_mkdir", {"x"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        outer_presses = 0;
        EXPECT_EQ(press(row.id), (std::vector<Call>{row.call}));
        EXPECT_EQ(outer_presses, 0);
        // The other mouse buttons must not submit or cancel, even though the press lands on the
        // control.
        EXPECT_TRUE(press(row.id, ui::MouseButton::Right).empty());
        EXPECT_TRUE(press(row.id, ui::MouseButton::Middle).empty());
    }
    // The input area focuses its input and lets the press on.
    outer_presses = 0;
    // The input's name is built from the list's id, so two lists on one page do not share a folder
    // name field.
    EXPECT_EQ(press("hox-mkdir-input-x"),
              (std::vector<Call>{{"vop_focus_input", {"__list_mkdir::x"}}}));
    EXPECT_EQ(outer_presses, 1);
}

// In a Chinese page every word the explorer writes itself is Chinese, not only its header
// buttons: the new-folder row and the view toggle's names.
TEST_F(Explorer, AChinesePageShowsTheExplorersOwnWordsInChinese) {
    // Set before the draw because the words are chosen while the list is drawn.
    w.store->page_session().set_locale("zh");
    state("x", R"({"__mkdir_open":true})");
    list("/docs/", "[" + dir_json("a", "/docs/a") + "]");
    draw(R"({"id":"x","type":"hox-list","src":"/docs/","props":{"actions":["mkdir"],
             "viewToggle":["list","grid"]}})");
    ASSERT_TRUE(find("hox-mkdir-bar-x"));
    EXPECT_NE(find_text(*find("hox-mkdir-bar-x")->element, "文件夹名称"), nullptr);
    // Checks that the English placeholder is gone, not merely joined by the Chinese one.
    EXPECT_EQ(find_text(*find("hox-mkdir-bar-x")->element, "Folder name"), nullptr);
    ASSERT_TRUE(find("hox-mkdir-submit-x"));
    EXPECT_NE(find_text(*find("hox-mkdir-submit-x")->element, "创建"), nullptr);
    // The property names only list and grid, yet the slideshow button is drawn and named too. The
    // words are read as accessible names, the ones a screen reader hears.
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"hox-mode-list-x", "列表"}, {"hox-mode-grid-x", "网格"}, {"hox-mode-slide-x", "幻灯片"}}) {
        ASSERT_TRUE(find(id)) << id;
        EXPECT_EQ(ui::accessible_name(*find(id)->element), name);
    }
}

// Key names are compared exactly: "Escape" with a capital does nothing, "escape" cancels, and
// "enter" is not handled by the bar itself.
TEST_F(Explorer, EscapeClosesTheNewFolderBarAndOtherKeysPass) {
    state("x", R"({"__mkdir_open":true})");
    draw(R"({"id":"x","type":"hox-list","props":{"actions":["mkdir"]}})");
    ASSERT_TRUE(find("hox-mkdir-bar-x"));
    EXPECT_NE(find_text(*find("hox-mkdir-bar-x")->element, "Folder name"), nullptr);
    // The bar listens for keys only while the focus is on it, as the last step shows.
    surface->set_focus("hox-mkdir-bar-x");
    w.host->calls.clear();
    ui::dispatch_key(*surface, "enter");
    ui::dispatch_key(*surface, "Escape");
    EXPECT_TRUE(w.host->calls.empty());
    ui::dispatch_key(*surface, "escape");
    EXPECT_EQ(w.host->calls, (std::vector<Call>{{"vop_explorer_cancel_mkdir", {"x"}}}));
    // Outside the bar Escape does nothing here.
    w.host->calls.clear();
    // An empty id takes the focus away, so the bar is still drawn but no longer gets the key.
    surface->set_focus("");
    ui::dispatch_key(*surface, "escape");
    EXPECT_TRUE(w.host->calls.empty());
}

// The open flag stays set throughout, so the first draw shows that the flag without the mkdir
// action draws no bar.
TEST_F(Explorer, NewFolderBarNeedsTheActionAndEmbedsTheLiveInput) {
    state("x", R"({"__mkdir_open":true})");
    draw(R"({"id":"x","type":"hox-list","props":{"actions":["upload"]}})");
    EXPECT_FALSE(find("hox-mkdir-bar-x"));
    // Attached under the same name that a press on the input area asks to focus. Once an input is
    // there, it takes the place of the placeholder text.
    w.store->text_fields().attach_input(
        "__list_mkdir::x", false,
        std::make_shared<ui::NativeEditor>(ui::NativeKind::LineEditor, nullptr));
    draw(R"({"id":"x","type":"hox-list","props":{"actions":["mkdir"]}})");
    const auto* input = find("hox-mkdir-input-x")->element;
    EXPECT_EQ(find_text(*input, "Folder name"), nullptr);
    // The native element must carry the input's name as its key, and it sits two levels below the
    // input area.
    EXPECT_EQ(input->children.front().children.front().native()->key, "__list_mkdir::x");
}

// With the toggle in the header the up button is gone, even for /docs//2024/, which lies below its
// root and would otherwise have a parent to go to.
TEST_F(Explorer, ViewToggleTakesTheHeaderAndThePathMovesBelow) {
    struct Row {
        std::string src;
        std::string line;
    };
    // The path line is put together from its non-empty pieces, so the double slash leaves no gap
    // between docs and 2024, and "//" has no pieces and reads "/".
    const std::vector<Row> rows = {
        {"/", "/"},
        {"/docs//2024/", "/   docs  /  2024"},
        {"//", "/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.src);
        // "table" has no button of its own, and the list button is the one highlighted for it.
        w.store->list_controls().set_mode("x", "table");
        const auto& root = draw(R"({"id":"x","type":"hox-list","src":")" + row.src +
                                R"(","props":{"viewToggle":[0],"root":"/"}})");
        EXPECT_FALSE(find("hox-up-x"));
        EXPECT_NE(find_text(root, row.line), nullptr);
        EXPECT_EQ(find("hox-mode-list-x")->style->background, color(theme.surface));
        EXPECT_FALSE(find("hox-mode-grid-x")->style->background.visible());
    }
    // Works on the surface left by the last row. The button's id says slide, but the mode sent is
    // "slideshow".
    EXPECT_EQ(click("hox-mode-slide-x"),
              (std::vector<Call>{{"vop_set_list_mode", {"x", "slideshow"}}}));
    // An empty array does not count as a toggle, whereas [0] above did: its length matters here
    // and not its contents.
    draw(R"({"id":"x","type":"hox-list","props":{"viewToggle":[]}})");
    EXPECT_FALSE(find("hox-mode-list-x"));
}

// ---- search and filters ----

TEST_F(Explorer, SearchRowShowsForExactValuesOnly) {
    // Neither a boolean nor a near match switches the search on, and "Auto" fails for its capital
    // letter.
    for (std::string v : {R"("Auto")", "true", R"("search")"}) {
        draw(R"({"id":"x","type":"hox-list","props":{"searchable":)" + v + "}}");
        EXPECT_FALSE(find("hox-search-x")) << v;
    }
    // Without any typed text the row shows its placeholder and no clear button.
    for (std::string v : {R"("auto")", R"("filter")"}) {
        const auto& root = draw(R"({"id":"x","type":"hox-list","props":{"searchable":)" + v + "}}");
        ASSERT_TRUE(find("hox-search-x")) << v;
        EXPECT_NE(find_text(root, "Filter…"), nullptr);
        EXPECT_FALSE(find("hox-search-clear-x"));
    }
}

// Two checks look at the same text differently: the clear button appears for any characters, while
// filtering uses the trimmed text, and three spaces trim to nothing.
TEST_F(Explorer, BlankSearchShowsTheClearGlyphButFiltersNothing) {
    list("/d", files_json(3));
    state("__list_search::x", R"({"value":"   "})");
    const auto& root = draw(
        R"({"id":"x","type":"hox-list","src":"/d","props":{"searchable":"auto","serverFilters":[{"key":"k","control":"search"}]}})");
    ASSERT_TRUE(find("hox-search-clear-x"));
    EXPECT_EQ(count_ids_with_prefix(root, "hox-row-x-"), 3);

    // The clear press is stopped, so the counter is still 0 after it. The press on the row itself
    // is passed on, which makes the 1 checked at the end.
    outer_presses = 0;
    EXPECT_EQ(press("hox-search-clear-x"), (std::vector<Call>{{"vop_clear_list_search", {"x"}}}));
    EXPECT_EQ(outer_presses, 0);
    EXPECT_EQ(press("hox-search-x"),
              (std::vector<Call>{{"vop_focus_input", {"__list_search::x"}}}));
    EXPECT_EQ(outer_presses, 1);

    // An empty listing under a blank search is no active filter: the filter row goes.
    list("/d", "[]");
    const auto& empty = draw(
        R"({"id":"x","type":"hox-list","src":"/d","props":{"serverFilters":[{"key":"k","control":"search"}]}})");
    EXPECT_EQ(find_text(empty, "Search…"), nullptr);
    EXPECT_NE(find_text(empty, "Empty directory"), nullptr);
}

// Four filters are given and three are skipped: the first has no control, the second spells it
// "Select", and the third has no key. The ids still use the position in the full array, so the
// only row drawn is number 3 and its options are 3-0, 3-1 and 3-2.
TEST_F(Explorer, FilterRowSkipsBadEntriesButCountsThem) {
    list("/d", files_json(1));
    draw(R"({"id":"x","type":"hox-list","src":"/d","props":{"serverFilters":[
        {"key":"a"},{"key":"b","control":"Select"},{"control":"chips"},
        {"key":"kind","control":"chips","options":[{"value":"","label":"All"},{"value":"img","label":"Images"},{"value":"z"}]}]}})");
    ASSERT_TRUE(find("hox-flt-x-3-0"));
    // No value is stored yet, which counts as the empty value, so the "All" option is the
    // highlighted one.
    EXPECT_EQ(find("hox-flt-x-3-0")->style->background, color(theme.accent));
    EXPECT_EQ(find("hox-flt-x-3-1")->style->background, color(theme.surface));
    // An option without a label is still drawn, with no text; its value "z" is not used as a label
    // here.
    EXPECT_EQ(text_of(*find("hox-flt-x-3-2")->element), "");
    EXPECT_EQ(click("hox-flt-x-3-1"),
              (std::vector<Call>{{"vop_set_list_filter", {"x", "/d", "kind", "img"}}}));
    // With "img" stored its chip is the active one, and clicking it sends "img" again: a chip does
    // not switch itself off.
    w.store->set_list_filter("x", "/d", "kind", "img");
    draw(
        R"({"id":"x","type":"hox-list","src":"/d","props":{"serverFilters":[{"key":"kind","control":"chips","options":[{"value":"img"}]}]}})");
    EXPECT_EQ(click("hox-flt-x-0-0"),
              (std::vector<Call>{{"vop_set_list_filter", {"x", "/d", "kind", "img"}}}));
}

// Options with an empty or missing value are passed over, so the cycle is All, a, b and back to
// All. From "a" the next is "b", from "b" it is the empty value. A stored value that matches no
// option, like "zz", shows All and starts again at "a".
TEST_F(Explorer, SelectCyclesThroughItsOptionsAndBackToAll) {
    list("/d", files_json(1));
    const std::string props = R"({"id":"x","type":"hox-list","src":"/d","props":{"serverFilters":[
        {"key":"t","control":"select","label":"Type","options":[{"value":"a"},{"value":""},{"label":"no value"},{"value":"b","label":"Bee"}]}]}})";
    struct Row {
        std::optional<std::string> stored;
        std::string shown, next;
    };
    const std::vector<Row> rows = {{std::nullopt, "All", "a"},
                                   {"a", "a", "b"},
                                   {"b", "Bee", ""},
                                   {"", "All", "a"},
                                   {"zz", "All", "a"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored.value_or("(none)"));
        // Only the first row has no stored value, and the store starts without one.
        if (row.stored) w.store->set_list_filter("x", "/d", "t", *row.stored);
        const auto& root = draw(props);
        // The label "Type" is drawn in capitals.
        EXPECT_NE(find_text(root, "TYPE"), nullptr);
        // Option a has no label, so a select shows its value instead, unlike a chip, which stays
        // blank.
        EXPECT_EQ(find("hox-fltsel-x-0")->element->children.front().text(), row.shown);
        EXPECT_EQ(click("hox-fltsel-x-0"),
                  (std::vector<Call>{{"vop_set_list_filter", {"x", "/d", "t", row.next}}}));
    }
    // A label of spaces only is treated as no label and draws no text.
    const auto& blank = draw(
        R"({"id":"x","type":"hox-list","src":"/d","props":{"serverFilters":[{"key":"t","control":"select","label":"  "}]}})");
    EXPECT_EQ(find_text(blank, "  "), nullptr);
}

// ---- entries ----

TEST_F(Explorer, UncachedListingShowsTheFilterRowAndTheLoadingLineAlone) {
    // While nothing is cached, neither the page's empty text nor a pager is drawn, although the
    // node asks for both: whether the folder is empty is not known yet.
    const auto& root = draw(
        R"({"id":"x","type":"hox-list","src":"/photos","props":{"pagination":"manual","serverFilters":[{"key":"k","control":"search"}]},
        "children":[{"type":"text","props":{"role":"empty","content":"nothing"}}]})");
    // An assertion, because the next lines index the second and third child.
    ASSERT_EQ(root.children.size(), 3u);  // header, filter row, loading line
    EXPECT_EQ(text_of(root.children[1]), "Search…");
    EXPECT_EQ(text_of(root.children[2]), "Loading HOX /photos…");
    w.store->page_session().set_locale("zh");
    const auto& zh =
        draw(R"({"id":"x","type":"hox-list","src":"/photos","props":{"searchable":"filter"}})");
    EXPECT_NE(find_text(zh, "正在载入 HOX /photos…"), nullptr);
    EXPECT_NE(find_text(zh, "筛选…"), nullptr) << "the search row's own placeholder";
}

TEST_F(Explorer, HiddenEntriesAndDirectoriesOnly) {
    // Names with a leading dot are hidden by their title and not by their id: .readme has the
    // title "Readme" and stays visible. docs has no kind, and its childrenCount alone makes it a
    // folder.
    list("/d",
         R"([{"id":".env","path":"/d/.env"},{"id":".git","path":"/d/.git","meta":{"kind":"dir"}},
                   {"id":"notes.txt","path":"/d/notes.txt"},{"id":".readme","path":"/d/.readme","content":{"title":"Readme"}},
                   {"id":"docs","path":"/d/docs","meta":{"childrenCount":2}}])");
    struct Row {
        std::string props;
        std::string titles;
    };
    const std::vector<Row> rows = {
        {R"({})", "notes.txtReadmedocs"},
        {R"({"showHidden":"true"})", "notes.txtReadmedocs"},
        {R"({"showHidden":true})", ".env.gitnotes.txtReadmedocs"},
        {R"({"listOptions":{"showHidden":true}})", ".env.gitnotes.txtReadmedocs"},
        {R"({"directoriesOnly":true})", "docs"},
        {R"({"directoriesOnly":true,"showHidden":true})", ".gitdocs"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.props);
        // The same entries are also stored under the key that carries showHidden in its options,
        // so rows with and without that option start from the same listing.
        w.store->file_cache().receive_listing(R"(/d#opts={"showHidden":true})",
                                              w.store->file_cache().list_cache().at("/d"));
        draw(R"({"id":"x","type":"hox-list","src":"/d","props":)" + row.props + "}");
        std::string titles;
        // Walks the row ids until one is missing and joins the titles, so a single string checks
        // which entries are shown and in what order.
        for (int i = 0; auto f = find("hox-row-x-" + std::to_string(i)); ++i)
            titles += f->element->children.front().children.back().text();
        EXPECT_EQ(titles, row.titles);
    }
}

// The search text is trimmed and compared without regard to case. A folder stays if its own name
// matches or if its cached listing holds a match one level down. 2023 holds only "deep", and the
// match inside deep is two levels away, so 2023 goes.
TEST_F(Explorer, FolderSearchLooksOneLevelIntoCachedListings) {
    list("/p", "[" + dir_json("2024", "/p/2024") + "," + dir_json("2023", "/p/2023") + "," +
                   dir_json("lisbon", "/p/lisbon") + "]");
    list("/p/2023", "[" + dir_json("deep", "/p/2023/deep") + "]");
    list("/p/2023/deep", "[" + dir_json("Lisbon again", "/p/2023/deep/l") + "]");
    state("__list_search::x", R"({"value":" LISBON "})");
    const std::string tree =
        R"({"id":"x","type":"hox-list","src":"/p","props":{"layout":"grouped","directoriesOnly":true}})";
    draw(tree);
    EXPECT_EQ(text_of(*find("hox-tree-x")->element), "lisbon");

    // The children of 2024 are now cached, under a key with options, and that is enough: 2024
    // appears because of its child, and the child is listed below it.
    list(R"(/p/2024#opts={"a":1})", "[" + dir_json("Lisbon trip", "/p/2024/l") + "]");
    draw(tree);
    EXPECT_EQ(text_of(*find("hox-tree-row-x-0")->element), "2024");
    EXPECT_EQ(text_of(*find("hox-tree-row-x-0-0")->element), "Lisbon trip");
    // A plain list filters by its own rule only.
    draw(R"({"id":"x","type":"hox-list","src":"/p","props":{"directoriesOnly":true}})");
    // Only lisbon matches by its own name; the match inside 2024 does not count for a plain list.
    EXPECT_EQ(count_ids_with_prefix(surface->root(), "hox-row-x-"), 1);
}

TEST_F(Explorer, EmptyStatesByFilterAndChildren) {
    list("/d", files_json(2));
    const std::string both =
        R"([{"type":"text","props":{"role":"filtered-empty","content":"no match"}},
                                 {"type":"text","props":{"role":"empty","content":"first empty"}},
                                 {"type":"text","props":{"role":"empty","content":"second empty"}}])";
    // Without a filtered-empty child, a search that finds nothing has to fall back on the
    // explorer's own words.
    const std::string only_empty =
        R"([{"type":"text","props":{"role":"empty","content":"first empty"}}])";
    struct Row {
        std::string search, children, props, shown;
    };
    // The page's empty texts say the folder is empty, so a search that leaves nothing does not
    // show them.
    const std::vector<Row> rows = {
        {"zzz", both, "{}", "no match"},
        {"", both, "{}", "first empty"},
        {"zzz", only_empty, "{}", "No match"},
        {"zzz", "[]", "{}", "No match"},
        {"", "[]", "{}", "Empty directory"},
        {"zzz", "[]", R"({"emptyText":"Nothing in ${$state.where}"})", "No match"},
        {"", "[]", R"({"emptyText":"Nothing in ${$state.where}"})", "Nothing in here"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.search + " " + row.children + row.props);
        // Sets up the two ways to end with no rows: an empty folder when there is no search, and
        // two files, f0 and f1, that "zzz" does not match.
        list("/d", row.search.empty() ? "[]" : files_json(2));
        state("__list_search::x", R"({"value":")" + row.search + R"("})");
        nodes.push_back(node(R"({"id":"x","type":"hox-list","src":"/d","props":)" + row.props +
                             R"(,"children":)" + row.children + "}"));
        core::JsonObject scope;
        // The scope supplies the value for the placeholder in emptyText, so "Nothing in
        // ${$state.where}" becomes "Nothing in here".
        scope.insert_or_assign("where", "here");
        auto e = renderer::render_hox_list(nodes.back(), *w.store, theme, scope, w.cx());
        EXPECT_NE(find_text(e, row.shown), nullptr);
        // Two children have the role "empty", and only the first of them is used.
        EXPECT_EQ(find_text(e, "second empty"), nullptr);
    }
    state("__list_search::x", R"({"value":""})");
    list("/d", "[]");
    // An emptyText that is set but empty turns the line off and does not bring back the default
    // "Empty directory".
    const auto& root = draw(R"({"id":"x","type":"hox-list","src":"/d","props":{"emptyText":""}})");
    EXPECT_EQ(root.children.size(), 1u);  // the header only

    // The program's own two texts in Chinese.
    w.store->page_session().set_locale("zh");
    EXPECT_TRUE(find_text(draw(R"({"id":"x","type":"hox-list","src":"/d"})"), "空文件夹"));
    list("/d", files_json(2));
    state("__list_search::x", R"({"value":"zzz"})");
    EXPECT_TRUE(find_text(draw(R"({"id":"x","type":"hox-list","src":"/d"})"), "没有匹配项"));
}

// Pages count from zero in the store and from one on screen, so stored page 3 reads "Page 4". The
// first page of an empty folder has no pager, but on a later page it must stay, or there would be
// no way back.
TEST_F(Explorer, AnEmptyLaterPageStillOffersThePager) {
    list("/d", "[]");
    const std::string manual =
        R"({"id":"x","type":"hox-list","src":"/d","props":{"pagination":"manual"}})";
    EXPECT_FALSE(find_text(draw(manual), "Showing 0 · Page 1"));
    w.store->set_list_page("x", "", 3);
    const auto& later = draw(manual);
    EXPECT_TRUE(find_text(later, "Empty directory"));
    EXPECT_TRUE(find_text(later, "Showing 0 · Page 4"));
    // Page index 1 with 24 per page starts at 1 * 24 + 1 = 25, and 3 entries end at 27. The second
    // call has no entries, so it gives a count of 0 and no range.
    EXPECT_EQ(renderer::manual_pager_summary(1, 24, 3, "zh"), "第 2 页 · 显示第 25–27 项");
    EXPECT_EQ(renderer::manual_pager_summary(3, 24, 0, "zh"), "第 4 页 · 显示 0 项");
    EXPECT_TRUE(find("hox-pager-prev-x"));
    // An empty page offers no step forward, only the one back.
    EXPECT_FALSE(find("hox-pager-next-x"));
}

// The header child's text is filled from the paging header stored for the same path, so "7 items"
// can appear only after that has been recorded.
TEST_F(Explorer, HeaderChildReadsThePagingHeader) {
    list("/d", files_json(1));
    const std::string n = R"({"id":"x","type":"hox-list","src":"/d","children":[
        {"type":"text","props":{"role":"header","content":"${$args.item.total} items"}},
        {"type":"text","props":{"role":"header","content":"second"}}]})";
    draw(n);
    EXPECT_EQ(find_text(surface->root(), "7 items"), nullptr);
    w.store->record_exec_page_header("/d", json(R"({"total":7})").as_object());
    draw(n);
    EXPECT_NE(find_text(surface->root(), "7 items"), nullptr);
    // Only the first child with the role "header" is drawn.
    EXPECT_EQ(find_text(surface->root(), "second"), nullptr);
}

// ---- bodies ----

TEST_F(Explorer, ListRowsUpToSixtyAreAllBuiltAfterTheParentRow) {
    // Sixty entries are built in full, so the scroll handle keeps no range of built rows and
    // scrolling never has to ask for a rebuild.
    list("/d", files_json(60));
    const auto& root =
        draw(R"({"id":"x","type":"hox-list","src":"/d","props":{"showParent":true}})");
    const auto& scroll = *find("hox-scroll-x")->element;
    // The parent row is the first child of the scroll area, so entry 0 is its second child and
    // entry 59 its last.
    EXPECT_EQ(scroll.children.front().id, "hox-parent-up-x");
    EXPECT_EQ(scroll.children[1].id, "hox-row-x-0");
    EXPECT_EQ(scroll.children.back().id, "hox-row-x-59");
    EXPECT_EQ(count_ids_with_prefix(root, "hox-row-x-"), 60);
    EXPECT_FALSE(scroll.scroll_handle->has_built_rows());
    // The parent row leads to the folder above /d, which is the root.
    EXPECT_EQ(click("hox-parent-up-x"), (std::vector<Call>{{"vop_navigate_list", {"x", "/"}}}));
}

// A longer list builds the rows around its view only, yet scrolls through all of them: each
// offset shows the rows that belong there, the last one at the list's end.
TEST_F(Explorer, ALongListBuildsTheRowsNearItsViewAndScrollsToEveryRow) {
    list("/d", files_json(1000));
    const std::string list_node = R"({"id":"x","type":"hox-list","src":"/d","props":{"showParent":true}})";
    const auto& root = draw(list_node);
    EXPECT_FALSE(find_text(root, "Showing the first"));
    // The limits are loose so that the test does not depend on the exact row height: more than 20
    // rows to fill the view, and far fewer than 1000.
    const int built = count_ids_with_prefix(root, "hox-row-x-");
    EXPECT_GT(built, 20);
    EXPECT_LT(built, 130);
    const ui::Rect area = find("hox-scroll-x")->bounds;
    EXPECT_LE(area.height, 800);
    // Row height is measured and not assumed. The offsets below are multiples of it, which works
    // only because the parent row and the entry rows are equally high.
    const float row = find("hox-row-x-0")->bounds.height;
    EXPECT_FLOAT_EQ(find("hox-parent-up-x")->bounds.height, row);
    EXPECT_FLOAT_EQ(find("hox-row-x-1")->bounds.y, find("hox-row-x-0")->bounds.bottom());
    ui::ScrollHandle& handle = *w.store->view_tables().scroll_handle_for("hox-scroll-x");
    // The content is as high as all 1000 entries plus the parent row, although most of those rows
    // are not built, so the scroll range is right from the start.
    EXPECT_FLOAT_EQ(handle.content().height, 1001 * row);
    EXPECT_EQ(click("hox-parent-up-x"), (std::vector<Call>{{"vop_navigate_list", {"x", "/"}}}));

    // Scrolled to row 500, drawn again: row 500 is at the top with its own name, the first rows
    // are gone (the parent row stays, at the top of the content), and the scroll asks for a
    // rebuild once it leaves the rows built.
    handle.set_offset({0, 501 * row});
    draw(list_node);
    ASSERT_TRUE(find("hox-row-x-500"));
    EXPECT_FLOAT_EQ(find("hox-row-x-500")->bounds.y, area.y);
    // Only the start of the text is compared, because a row's text goes on with its size.
    EXPECT_EQ(text_of(*find("hox-row-x-500")->element).substr(0, 4), "f500");
    EXPECT_FALSE(find("hox-row-x-0"));
    EXPECT_FALSE(handle.beyond_built_rows());
    // Moving without a new draw: five rows up is still inside what was built around row 500, while
    // 200 rows up is not.
    handle.set_offset({0, 495 * row});
    EXPECT_FALSE(handle.beyond_built_rows());
    handle.set_offset({0, 300 * row});
    EXPECT_TRUE(handle.beyond_built_rows());

    // At the end: the last row sits on the list's bottom edge, the one before right above it.
    handle.set_offset({0, handle.max_offset().height});
    // Rows are chosen while drawing, so each new offset needs another draw before the rows there
    // can be found.
    draw(list_node);
    ASSERT_TRUE(find("hox-row-x-999"));
    EXPECT_FLOAT_EQ(find("hox-row-x-999")->bounds.bottom(), area.bottom());
    EXPECT_FLOAT_EQ(find("hox-row-x-998")->bounds.bottom(), find("hox-row-x-999")->bounds.y);
    EXPECT_EQ(text_of(*find("hox-row-x-999")->element).substr(0, 4), "f999");
    // Row ids use the position in the whole listing, so the last row still selects the last entry
    // although few rows are built.
    EXPECT_EQ(click("hox-row-x-999"),
              (std::vector<Call>{{"vop_select_item", {"x", "/d/f999"}}}));
}

// The first size field present decides: "size" as text gives nothing, even with a valid sizeBytes
// beside it. MB is the largest unit, so 5368709120 / 1048576 reads 5120.00 MB. A childrenCount
// comes before the size and is shown as a bare number, and a folder without one shows nothing.
TEST_F(Explorer, SizeTextOfEntries) {
    struct Row {
        std::string entry;
        std::optional<std::string> text;
    };
    const std::vector<Row> rows = {
        {R"({"id":"a","path":"/a","meta":{"size":0}})", "0 B"},
        {R"({"id":"a","path":"/a","meta":{"size":1023}})", "1023 B"},
        {R"({"id":"a","path":"/a","meta":{"sizeBytes":1536}})", "1.5 KB"},
        {R"({"id":"a","path":"/a","meta":{"totalBytes":1048576}})", "1.00 MB"},
        {R"({"id":"a","path":"/a","meta":{"size":5368709120}})", "5120.00 MB"},
        {R"({"id":"a","path":"/a","meta":{"size":"1536","sizeBytes":1536}})", std::nullopt},
        {R"({"id":"a","path":"/a","meta":{"size":-1}})", std::nullopt},
        {R"({"id":"a","path":"/a","meta":{"size":1.5}})", std::nullopt},
        {R"({"id":"a","path":"/a"})", std::nullopt},
        {R"({"id":"a","path":"/a","meta":{"childrenCount":12,"size":4}})", "12"},
        {R"({"id":"a","path":"/a","meta":{"kind":"folder","size":4}})", std::nullopt},
    };
    for (const auto& row : rows) {
        auto entry = HoxEntry::from_json(json(row.entry));
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(renderer::entry_size_text(*entry), row.text) << row.entry;
    }
}

// A single click opens a folder but only selects a file, and rows and tiles behave alike.
TEST_F(Explorer, RowsAndTilesNavigateDirectoriesAndSelectFiles) {
    list("/d", "[" + dir_json("sub", "/d/sub") + R"(,{"id":"a.png","path":"/d/a.png"}])");
    for (std::string layout : {"list", "grid"}) {
        SCOPED_TRACE(layout);
        const std::string prefix = layout == "list" ? "hox-row-x-" : "hox-grid-x-";
        const std::string n =
            R"({"id":"x","type":"hox-list","src":"/d","props":{"layout":")" + layout + R"("}})";
        draw(n);
        EXPECT_EQ(click(prefix + "0"), (std::vector<Call>{{"vop_navigate_list", {"x", "/d/sub"}}}));
        EXPECT_EQ(click(prefix + "1"), (std::vector<Call>{{"vop_select_item", {"x", "/d/a.png"}}}));
        // The second click of a double click lands on the re-rendered list: its click is dropped,
        // and its press opens the file with the desktop's application, the list having no open steps.
        EXPECT_EQ(click(prefix + "1", 2), (std::vector<Call>{{"vop_open_file_externally", {"/d/a.png"}}}));
        // The click above was only recorded, so the selection is written into the store here to
        // see how it is drawn.
        w.store->list_controls().select_item("x", "/d/a.png");
        draw(n);
        // A selected row is marked by its background, a selected tile by its border color.
        if (layout == "list")
            EXPECT_EQ(find(prefix + "1")->style->background, color(theme.accent_bg));
        else
            EXPECT_EQ(find(prefix + "1")->style->border_color.top, color(theme.accent));
        // Clears the selection so that the next layout starts without one.
        w.store->list_controls().clear_selections();
    }
    draw(R"({"id":"x","type":"hox-list","src":"/d","props":{"layout":"grid"}})");
    // a.png has no metadata here, so its picture icon can come only from its name.
    EXPECT_NE(find_text(*find("hox-grid-x-0")->element, "📁"), nullptr);
    EXPECT_NE(find_text(*find("hox-grid-x-1")->element, "🖼"), nullptr);
}

// The last row of cards is filled up with empty cells, so that its cards keep the width of those
// above them.
TEST_F(Explorer, CardsArrangeInRowsWithFillers) {
    list("/d", files_json(10));
    struct Row {
        std::string props;
        std::optional<std::string> mode;
        std::vector<std::size_t> row_sizes;  // empty: one column
    };
    // Ten cards at 4 per row make rows of 4, 4 and 2, and the last is filled to 4. The column
    // count is held between 1 and 6: 0 gives 1 and 9 gives 6. A negative or fractional number is
    // ignored and 3 is used, so ten cards take four rows. The layout "list" gives one column
    // whatever gridCols says.
    const std::vector<Row> rows = {
        {R"({"itemStyle":"card","gridCols":4})", {}, {4, 4, 4}},
        {R"({"itemStyle":"card","gridCols":4,"layout":"list"})", {}, {}},
        {R"({"itemStyle":"hero","layout":"grid","gridCols":0})",
         {},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {R"({"itemStyle":"media","gridCols":9})", {}, {6, 6}},
        {R"({"itemStyle":"media","gridCols":2.5})", {}, {3, 3, 3, 3}},
        {R"({"itemStyle":"media","gridCols":-2})", {}, {3, 3, 3, 3}},
        {R"({"itemStyle":"compact"})", "masonry", {3, 3, 3, 3}},
        {R"({"fields":{}})", {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.props);
        w.store->list_controls().set_mode("x", row.mode.value_or(""));
        const auto& root =
            draw(R"({"id":"x","type":"hox-list","src":"/d","props":)" + row.props + "}");
        const auto& body = root.children.back();
        // In one column the cards are direct children of the body, with no row element around
        // them.
        if (row.row_sizes.empty()) {
            EXPECT_EQ(body.children.size(), 10u);
            continue;
        }
        std::vector<std::size_t> sizes;
        for (const auto& r : body.children) sizes.push_back(r.children.size());
        EXPECT_EQ(sizes, row.row_sizes);
    }
    // 4 + 4 + 2 cards and two empty cells of the same width.
    draw(R"({"id":"x","type":"hox-list","src":"/d","props":{"itemStyle":"card","gridCols":4}})");
    // Follows surface, explorer, body and last row, because the bounds compared below exist only
    // in the tree that has been laid out.
    const auto& last = surface->root().children.front().children.back().children.back();
    EXPECT_EQ(last.children[1].children.size(), 1u);
    EXPECT_TRUE(last.children[2].children.empty());
    // Widths come out of the layout as floats, so half a pixel of difference is allowed.
    EXPECT_NEAR(last.children[3].layout.bounds.width, last.children[0].layout.bounds.width, 0.5f);
    EXPECT_EQ(last.children[1].children.front().id, "hox-card-x-9");
}

TEST_F(Explorer, ItemFormsAndTheirSlots) {
    // The entries differ in where their title and thumbnail come from: a has both in content, b
    // has a number for a thumbnail there and text in meta, and c has only meta, with a blank
    // title.
    list(
        "/d",
        R"([{"id":"a","path":"/d/a","content":{"title":"étoile","thumbUrl":"/t/a.jpg","n":3},"meta":{"who":{"k":1}}},
                   {"id":"b","path":"/d/b","content":{"title":"ßig","thumbUrl":5},"meta":{"thumbUrl":"/t/b.jpg"}},
                   {"id":"c","path":"/d/c","meta":{"thumbUrl":"/t/c.jpg","title":" "}}])");
    struct Row {
        std::string style;
        std::string id;
    };
    // An unknown style, "Hero" with a capital, falls back to the field row here because fields is
    // set; without fields it would be a plain row.
    for (const Row& row : {Row{"row", "hox-f-row-x-0"}, Row{"compact", "hox-compact-x-0"},
                           Row{"card", "hox-card-x-0"}, Row{"hero", "hox-hero-x-0"},
                           Row{"media", "hox-media-x-0"}, Row{"Hero", "hox-f-row-x-0"}}) {
        SCOPED_TRACE(row.style);
        draw(R"({"id":"x","type":"hox-list","src":"/d","props":{"fields":{},"itemStyle":")" +
             row.style + R"("}})");
        EXPECT_TRUE(find(row.id));
    }
    // Card initials: É from é, SS from ß (its thumbUrl in content is no text, so no visual), A
    // for an empty title.
    draw(
        R"({"id":"x","type":"hox-list","src":"/d","props":{"itemStyle":"card","fields":{"title":"title","badge":"n","subtitle":"meta.who"}}})");
    EXPECT_NE(find_text(*find("hox-card-x-0")->element, "É"), nullptr);
    // Bound values do not have to be text: the number 3 is drawn as "3", and the object under
    // meta.who as its JSON.
    EXPECT_NE(find_text(*find("hox-card-x-0")->element, "3"), nullptr);
    EXPECT_NE(find_text(*find("hox-card-x-0")->element, R"({"k":1})"), nullptr);
    EXPECT_EQ(find_text(*find("hox-card-x-1")->element, "SS"), nullptr);
    EXPECT_NE(find_text(*find("hox-card-x-2")->element, "C"),
              nullptr);  // title falls back to the id
    // This entry has neither an id nor a title to take an initial from.
    list("/e", R"([{"id":"","path":"/e/x","meta":{"thumbUrl":"/t/x.jpg"}}])");
    draw(R"({"id":"x","type":"hox-list","src":"/e","props":{"itemStyle":"card"}})");
    EXPECT_NE(find_text(*find("hox-card-x-0")->element, "A"), nullptr);
    // The capital form of ß is two letters, so the initial can be longer than the one character it
    // comes from.
    list("/f", R"([{"id":"ßx","path":"/f/x","meta":{"thumbUrl":"/t/x.jpg"}}])");
    draw(R"({"id":"x","type":"hox-list","src":"/f","props":{"itemStyle":"card"}})");
    EXPECT_NE(find_text(*find("hox-card-x-0")->element, "SS"), nullptr);

    // Hero placeholder until the image is decoded.
    draw(R"({"id":"x","type":"hox-list","src":"/d","props":{"itemStyle":"hero"}})");
    EXPECT_NE(find_text(*find("hox-hero-x-0")->element, "Featured Story"), nullptr);
    // The placeholder already has its height of 160, with no picture decoded.
    EXPECT_NEAR(find("hox-hero-x-0")->element->children.front().layout.bounds.height, 160, 0.5f);
}

// Unlike rows and tiles, a card selects a folder and does not open it, and the second click of a
// double click does nothing.
TEST_F(Explorer, CardsSelectEveryEntryAndIgnoreDoubleClicks) {
    list("/d", "[" + dir_json("sub", "/d/sub") + "]");
    draw(R"({"id":"x","type":"hox-list","src":"/d","props":{"itemStyle":"compact"}})");
    EXPECT_EQ(click("hox-compact-x-0"), (std::vector<Call>{{"vop_select_item", {"x", "/d/sub"}}}));
    EXPECT_TRUE(click("hox-compact-x-0", 2).empty());
}

// ---- tree ----

class ExplorerTree : public Explorer {
protected:
    // The base SetUp comes first because it registers the renderers. The listings include a hidden
    // folder and a plain file, which the tree has to leave out, and /photos/ is stored with the
    // trailing slash that its entry's path has.
    void SetUp() override {
        Explorer::SetUp();
        list("/",
             "[" + dir_json("photos", "/photos/") + "," + dir_json("photos2", "/photos2") + "]");
        list("/photos/", "[" + dir_json("2023", "/photos/2023") + "," +
                             dir_json("2024", "/photos/2024") + "," +
                             dir_json(".cache", "/photos/.cache") +
                             R"(,{"id":"f.txt","path":"/photos/f.txt"}])");
    }
    // The extra properties are pasted in after directoriesOnly, so a non-empty argument has to
    // start with a comma. The node has no src, so the tree starts at the root.
    const ui::Element& tree(std::string props = "") {
        return draw(
            R"({"id":"x","type":"hox-list","props":{"layout":"grouped","directoriesOnly":true)" +
            props + "}}");
    }
    // Gives the drawn order. An id holds the position at each level, so x-0-1 is the second child
    // of the first folder.
    std::vector<std::string> rows() const { return child_ids(*find("hox-tree-x")->element); }
    // The indentation is the left padding of the row's first child, not of the row itself.
    float indent(std::string_view id) const {
        return find(id)->element->children.front().style.padding.left.value;
    }
};

// Nothing is selected, so the root row takes the highlight. Its text is the label "/" followed by
// 2, the number of folders below it.
TEST_F(ExplorerTree, RootRowHighlightsAtTheFloorAndCountsTheRows) {
    tree(R"(,"showRootNode":true)");
    EXPECT_EQ(rows(), (std::vector<std::string>{"hox-tree-root-x", "hox-tree-row-x-0",
                                                "hox-tree-row-x-1"}));
    EXPECT_EQ(find("hox-tree-root-x")->style->background, color(theme.accent_bg));
    EXPECT_EQ(text_of(*find("hox-tree-root-x")->element), "/2");
    EXPECT_FLOAT_EQ(indent("hox-tree-row-x-0"), 18);
    EXPECT_EQ(click("hox-tree-root-x"), (std::vector<Call>{{"vop_select_item", {"x", "/"}}}));
}

// A selection inside a folder opens that folder, so its siblings show as well. Each level adds 16:
// the folders sit at 18 and their children at 34.
TEST_F(ExplorerTree, TheSelectionOpensItsFolderOneLevel) {
    w.store->list_controls().select_item("x", "/photos/2024");
    tree(R"(,"showRootNode":true)");
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"hox-tree-root-x", "hox-tree-row-x-0", "hox-tree-row-x-0-0",
                                        "hox-tree-row-x-0-1", "hox-tree-row-x-1"}));
    EXPECT_FLOAT_EQ(indent("hox-tree-row-x-0-0"), 34);
    EXPECT_EQ(find("hox-tree-row-x-0-1")->style->background, color(theme.accent_bg));
    EXPECT_FALSE(find("hox-tree-root-x")->style->background.visible());

    // With showHidden the tree looks for the root's listing under a key that carries the option,
    // so a copy is stored there.
    w.store->file_cache().receive_listing(R"(/#opts={"showHidden":true})",
                                          w.store->file_cache().list_cache().at("/"));
    tree(R"(,"showHidden":true)");
    // The two top folders and the three folders inside photos. f.txt is still left out, because it
    // is not a folder.
    EXPECT_EQ(rows().size(), 5u);  // .cache too
    // Without the root row the same child moves left, from 34 to 24.
    EXPECT_FLOAT_EQ(indent("hox-tree-row-x-0-0"), 24);

    // /photos2 begins with the same letters as /photos but does not lie inside it, so photos has
    // to stay closed.
    w.store->list_controls().select_item("x", "/photos2");
    tree();
    EXPECT_EQ(rows(), (std::vector<std::string>{"hox-tree-row-x-0", "hox-tree-row-x-1"}));
    EXPECT_EQ(click("hox-tree-row-x-0"),
              (std::vector<Call>{{"vop_select_item", {"x", "/photos/"}}}));
    // The second click of a double click is ignored, so it does not select again.
    EXPECT_TRUE(click("hox-tree-row-x-0", 2).empty());
}

// Thirty folders are cached and 24 are drawn. photos2 is the second top folder, hence the prefix
// with 1.
TEST_F(ExplorerTree, OpenFoldersShowAtMostTwentyFourChildren) {
    std::string many = "[";
    for (int i = 0; i < 30; ++i)
        many +=
            (i ? "," : "") + dir_json("s" + std::to_string(i), "/photos2/s" + std::to_string(i));
    list("/photos2", many + "]");
    w.store->list_controls().select_item("x", "/photos2");
    tree();
    EXPECT_EQ(count_ids_with_prefix(surface->root(), "hox-tree-row-x-1-"), 24);
}

// Both keys hold a listing for the same folder with different contents, so the name drawn tells
// which one was read.
TEST_F(ExplorerTree, ABareKeyListingWinsOverAnOptionsKey) {
    list(R"(/photos2#opts={"showHidden":true})", "[" + dir_json("from opts", "/photos2/o") + "]");
    list("/photos2", "[" + dir_json("from bare", "/photos2/b") + "]");
    w.store->list_controls().select_item("x", "/photos2");
    tree();
    EXPECT_EQ(text_of(*find("hox-tree-row-x-1-0")->element), "from bare");
}

// ---- the failed listing ----

// A first page of 96 of /d, with more to come.
void list_first_page(StoreWorld& w) {
    // Ninety-six entries are more than the explorer builds at once, so the plain rows can be away
    // from the end of what is loaded.
    auto read = runtime::hox_entries_from_json(json(files_json(96)));
    ASSERT_TRUE(read.has_value());
    // The last argument marks the listing as partial, which is what makes the list ask for more.
    w.store->file_cache().receive_listing("/d", std::move(*read), true);
}

// Returns what the last draws asked for, or nothing. It also checks that there is a single request
// and that it is for /d.
std::optional<runtime::ListingWant> wanted(StoreWorld& w) {
    const auto all = w.store->take_wanted_listing_pages();
    if (all.empty()) return std::nullopt;
    EXPECT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].first, "/d");
    return all[0].second;
}

TEST_F(Explorer, APartialListingWantsItsNextPageNearItsEndAndAllOfItWhereTheBodyNeedsIt) {
    struct Row {
        std::string_view label;
        std::string_view props;
        std::string_view search;
        std::optional<runtime::ListingWant> want;
    };
    // A body that filters, counts or arrives at its rows by looking at every entry needs the rest
    // of the listing at once. Plain rows can wait until the view comes near the end.
    const Row rows[] = {
        {"plain rows, at the top", "{}", "", std::nullopt},
        {"a search", "{}", "f9", runtime::ListingWant::Rest},
        {"a grid, which counts what it leaves out", R"({"layout":"grid"})", "",
         runtime::ListingWant::Rest},
        {"folders only", R"({"directoriesOnly":true})", "", runtime::ListingWant::Rest},
        {"item cards", R"({"itemStyle":"card"})", "", runtime::ListingWant::Rest},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        // Stores the partial listing anew for each row, so that all of them start from the same
        // state.
        list_first_page(w);
        state("__list_search::x", R"({"value":")" + std::string(r.search) + R"("})");
        draw(R"({"id":"x","type":"hox-list","src":"/d","props":)" + std::string(r.props) + "}");
        EXPECT_EQ(wanted(w), r.want);
    }

    // Scrolled near the end of what is loaded, the plain rows want the next page; the rows
    // drawn are the ones loaded, and no count says any are left out.
    list_first_page(w);
    state("__list_search::x", R"({"value":""})");
    const std::string plain = R"({"id":"x","type":"hox-list","src":"/d"})";
    // This first draw supplies the row height and the content height that the offsets below are
    // worked out from.
    draw(plain);
    ui::ScrollHandle& handle = *w.store->view_tables().scroll_handle_for("hox-scroll-x");
    const float row = find("hox-row-x-0")->bounds.height;
    // Only loaded rows count toward the height: 96 of them, with no space kept for those still to
    // come and no parent row, as showParent is not set.
    EXPECT_FLOAT_EQ(handle.content().height, 96 * row);
    // A screenful down, the rows built do not reach the end yet.
    handle.set_offset({0, 20 * row});
    draw(plain);
    EXPECT_EQ(wanted(w), std::nullopt);
    // The largest offset puts the view on the last loaded row, and the next draw then asks for one
    // more page and not for everything.
    handle.set_offset({0, handle.max_offset().height});
    const auto& root = draw(plain);
    EXPECT_EQ(wanted(w), runtime::ListingWant::NextPage);
    EXPECT_TRUE(find("hox-row-x-95"));
    EXPECT_FALSE(find_text(root, "Showing the first"));
    // A selection beyond the pages loaded is not taken for one the list no longer shows.
    w.store->list_controls().select_item("x", "/d/f500");
    // f500 is not among f0 to f95, so it must not be noted as a selection that has disappeared: a
    // later page may still bring it.
    draw(plain);
    EXPECT_TRUE(
        w.store->view_tables().unshown_selections().with([](const auto& t) { return t.empty(); }));
    // A folder with nothing to show yet is still loading, not empty.
    list_first_page(w);
    // The 96 loaded entries are all files, so directoriesOnly leaves no rows although the listing
    // is not empty.
    const auto& none = draw(R"({"id":"x","type":"hox-list","src":"/d","props":{"directoriesOnly":true}})");
    EXPECT_NE(find_text(none, "Loading HOX /d…"), nullptr);
    EXPECT_EQ(find_text(none, "Empty directory"), nullptr);
}

// A failure of a later page is kept apart from a failure of the whole listing: the loaded rows
// stay, and the card speaks of "the rest of /d" only.
TEST_F(Explorer, AFailedLaterPageKeepsTheRowsAndOffersItsRetryUnderThem) {
    list_first_page(w);
    // The page has to be under way before its failure is recorded, and the assertion makes sure
    // that it was started.
    ASSERT_TRUE(w.store->file_cache().begin_listing_page("/d"));
    w.store->file_cache().record_listing_page_failure(
        "/d", runtime::LoadFailure{runtime::LoadFailure::Kind::TimedOut, "", 4911});
    const auto& root = draw(R"({"id":"x","type":"hox-list","src":"/d"})");
    EXPECT_TRUE(find("hox-row-x-0"));
    EXPECT_EQ(text_of(*find("hox-row-x-0")->element).substr(0, 2), "f0");
    const auto failure = find("hox-failure-x");
    ASSERT_TRUE(failure);
    EXPECT_NE(text_of(*failure->element).find("the rest of /d"), std::string::npos)
        << text_of(*failure->element);
    // The card lies outside the scroll area and below it, so it is visible wherever the rows are
    // scrolled to.
    EXPECT_GE(failure->bounds.y, find("hox-scroll-x")->bounds.bottom());
    EXPECT_FALSE(find_text(root, "Could not load /d"));
    // Retries the missing page by its own call and does not load the listing again from a page
    // number.
    EXPECT_EQ(click("hox-retry-x"), (std::vector<Call>{{"vop_retry_listing_page", {"/d"}}}));
}

TEST_F(Explorer, AFailedListingOffersRetryOfTheCurrentPage) {
    // A failure without details gives the general headline with the path in it.
    w.store->file_cache().record_list_failure("/missing", {});
    // The list is on its third page, index 2, and the retry below must ask for that page and not
    // go back to the first.
    w.store->set_list_page("x", "", 2);
    const auto& root = draw(
        R"({"id":"x","type":"hox-list","src":"/missing","props":{"serverFilters":[{"key":"k","control":"search"}]}})");
    EXPECT_EQ(find_text(root, "Loading HOX /missing…"), nullptr);
    EXPECT_NE(find_text(root, "Could not load /missing"), nullptr);
    // The filter row stays above the failure, so a filter can still be changed from there.
    EXPECT_NE(find_text(root, "Search…"), nullptr);
    EXPECT_EQ(click("hox-retry-x"),
              (std::vector<Call>{{"vop_set_list_page", {"x", "/missing", "2"}}}));
}

// Here the daemon's own message is shown too, on a line of its own under the headline.
TEST_F(Explorer, AFailedListingSaysWhyAndOffersSignInWhenThatIsWhatIsMissing) {
    w.store->file_cache().record_list_failure(
        "/photos", runtime::LoadFailure{runtime::LoadFailure::Kind::NotSignedIn,
                                        "authentication required", 4911});
    const auto& root = draw(R"({"id":"x","type":"hox-list","src":"/photos"})");
    EXPECT_EQ(find_text(root, "Could not load /photos"), nullptr);
    EXPECT_NE(find_text(root, "Not signed in: sign in to see /photos"), nullptr);
    EXPECT_NE(find_text(root, "The daemon said: authentication required"), nullptr);
    EXPECT_EQ(click("hox-sign-in-x"), (std::vector<Call>{{"vop_open_login", {}}}));
    // No page has been chosen for this list, so the retry asks for page 0.
    EXPECT_EQ(click("hox-retry-x"), (std::vector<Call>{{"vop_set_list_page", {"x", "/photos", "0"}}}));

    // A daemon that is not running: the command that starts it, and no sign-in.
    w.store->file_cache().record_list_failure(
        "/photos", runtime::LoadFailure{runtime::LoadFailure::Kind::DaemonNotRunning,
                                        "Couldn't connect", 4911});
    const auto& stopped = draw(R"({"id":"x","type":"hox-list","src":"/photos"})");
    EXPECT_NE(find_text(stopped, "The daemon is not running on port 4911"), nullptr);
    // The expected text takes the command from the same function the program has for it, so only
    // the lead-in and the port are fixed here.
    EXPECT_NE(find_text(stopped, "Start it with: " + runtime::daemon_start_command(4911)), nullptr);
    EXPECT_FALSE(find("hox-sign-in-x").has_value());
}

// A folder the daemon may not read says so, in both languages, and is never called empty.
TEST_F(Explorer, AFolderThatMayNotBeReadSaysSoNotEmpty) {
    // The headline speaks of "this folder" in a list, where the stat card's headline for the same
    // kind of failure names the path.
    w.store->file_cache().record_list_failure(
        "/locked", runtime::LoadFailure{runtime::LoadFailure::Kind::Forbidden,
                                        "folder /locked may not be read (permission denied)", 4911});
    // Sets an emptyText only so that its absence can be checked: it must not appear while the
    // folder cannot be read.
    const std::string node_json =
        R"({"id":"x","type":"hox-list","src":"/locked","props":{"emptyText":"This folder is empty"}})";
    for (const auto& [locale, said] : {std::pair{"en", "You may not open this folder"}, std::pair{"zh-CN", "无权打开此文件夹"}}) {
        w.store->page_session().set_locale(locale);
        const auto& root = draw(node_json);
        const auto headline = find("hox-failure-x");
        ASSERT_TRUE(headline) << locale;
        EXPECT_EQ(std::string(headline->element->text()), said);
        EXPECT_EQ(find_text(root, "This folder is empty"), nullptr) << locale;
        EXPECT_FALSE(find("hox-sign-in-x").has_value());
    }
}

// An app's own folder that is not there yet reads as the list's empty state, in the page's words;
// a folder opened below it that has gone is still said to be missing.
TEST_F(Explorer, ItsOwnFolderMissingIsEmptyAFolderBelowItIsNotFound) {
    // The same failure is recorded for both folders, so the different results come from where each
    // path stands to the root.
    const runtime::LoadFailure missing{runtime::LoadFailure::Kind::NotFound, "path /Notes not found", 4911};
    w.store->file_cache().record_list_failure("/Notes", missing);
    // src equals root, which marks this as the app's own folder.
    const std::string own =
        R"({"id":"x","type":"hox-list","src":"/Notes","props":{"root":"/Notes","emptyText":"No notes yet. Write one and press Save."}})";
    const auto& drawn = draw(own);
    EXPECT_NE(find_text(drawn, "No notes yet. Write one and press Save."), nullptr);
    EXPECT_FALSE(find("hox-failure-x").has_value());

    w.store->file_cache().record_list_failure("/Notes/2024", missing);
    // A second list id keeps this list's controls and state apart from the first one's, and its
    // failure card is found under y.
    const std::string below =
        R"({"id":"y","type":"hox-list","src":"/Notes/2024","props":{"root":"/Notes","emptyText":"No notes yet."}})";
    const auto& gone = draw(below);
    EXPECT_TRUE(find("hox-failure-y").has_value());
    EXPECT_EQ(find_text(gone, "No notes yet."), nullptr);
}

// The other tests call the list's renderer directly. This one goes through the dispatch by node
// type, so it depends on the registration done in SetUp.
TEST_F(Explorer, RegisteredForItsNodeType) {
    list("/d", files_json(1));
    nodes.push_back(node(R"({"id":"x","type":"hox-list","src":"/d"})"));
    auto e = renderer::render_vop_node(nodes.back(), *w.store, theme, {}, w.cx());
    EXPECT_EQ(count_ids_with_prefix(e, "hox-row-x-0"), 1);
}

// ---- pure filters ----

TEST(ExplorerFilters, PathSegmentsDropEmptyPieces) {
    using V = std::vector<std::string_view>;
    // Splitting "/a//b/" at the slashes gives empty pieces before, between and after the names,
    // and only a and b are kept. The root and an empty path both give no segments.
    EXPECT_EQ(renderer::path_segments("/"), V{});
    EXPECT_EQ(renderer::path_segments("/a//b/"), (V{"a", "b"}));
    EXPECT_EQ(renderer::path_segments("/docs/2024/"), (V{"docs", "2024"}));
    EXPECT_EQ(renderer::path_segments(""), V{});
}

TEST(ExplorerFilters, VisibilityKeepsOrder) {
    auto entries = runtime::hox_entries_from_json(
        render_tests::json(R"([{"id":".cache","path":"/.cache","meta":{"kind":"dir"}},
                               {"id":"docs","path":"/docs","meta":{"kind":"dir"}},
                               {"id":"a.txt","path":"/a.txt"}])"));
    ASSERT_TRUE(entries.has_value());
    // The filters return pointers into entries and not copies, so entries has to live as long as
    // their results are used.
    auto ids = [](const std::vector<const HoxEntry*>& v) {
        std::string out;
        for (const auto* e : v) out += e->id + ";";
        return out;
    };
    EXPECT_EQ(ids(renderer::filter_visible_entries(*entries, true, false)), "docs;");
    EXPECT_EQ(ids(renderer::filter_visible_entries(*entries, true, true)), ".cache;docs;");
    EXPECT_EQ(ids(renderer::filter_visible_entries(*entries, false, false)), "docs;a.txt;");
    // child_directories always leaves files out and takes only the flag for hidden names, so it
    // agrees with the first call above.
    EXPECT_EQ(ids(renderer::child_directories(*entries, false)), "docs;");
}

}  // namespace
