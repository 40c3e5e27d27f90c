/*
 * Checks how a surface moves and keeps keyboard focus, and which role and name an element reports.
 * Tests build an element tree, hand it to a surface through focus_surface, send it keys and
 * compare s.focused(). That answer is a string key and not a pointer, so a test can replace the
 * whole tree with set_root and still ask after the same control. Handlers record what happened by
 * writing through references into the test's locals, which are therefore declared before the
 * surface that holds the handlers.
 */
#include <gtest/gtest.h>

#include "ui/focus.hpp"
#include "ui/scroll.hpp"
#include "ui/surface/testing.hpp"

namespace {

ui::Surface focus_surface(ui::Element root, ui::Size size = {400, 300}) {
    ui::Surface s;
    // The size goes in before the tree, so set_root already has a viewport to work with. Whether a
    // control can be reached may depend on its box, as with the clipped button in the tab order
    // test.
    s.set_viewport(size);
    s.set_root(std::move(root));
    return s;
}

// The handler keeps a reference, so the counter must outlive each element built with it. No test
// here reads the count: a click handler is what turns a plain div into a control that can take
// focus.
ui::MouseHandler count_click(int& n) {
    return [&n](const ui::MouseEvent&, ui::EventContext&) { ++n; };
}

// The id is both the focus key and the visible text, so expected values can be written as plain
// ids. The fixed 60 by 20 box is what the ring test's pixel positions are worked out from.
ui::Element button(std::string id, int& clicks) {
    return ui::div().with_id(id).w(60).h(20).on_click(count_click(clicks)).child(ui::text(id));
}

std::vector<std::string> keys_of(const std::vector<ui::FocusTarget>& order) {
    std::vector<std::string> out;
    for (const auto& t : order) out.push_back(t.key);
    return out;
}

// Gives back no result, so tests that need to know whether the surface used the key call
// s.key_down themselves and check its return value.
void press(ui::Surface& s, std::string_view key, bool shift = false) {
    ui::Modifiers m;
    m.shift = shift;
    ui::dispatch_key(s, key, m);
}

TEST(Focus, TabOrderIsDocumentOrderOfControlsThatCanBeReached) {
    int n = 0;
    // Each child but four is left out of the order for a reason of its own: a hidden parent, being
    // disabled, only swallowing clicks, the role None in spite of a click handler, a parent
    // clipped to zero size, or holding nothing but text.
    auto tree = ui::div()
                    .flex_col()
                    .child(button("a", n))
                    .child(ui::div().hidden().child(button("hidden", n)))
                    .child(button("off", n).disabled())
                    .child(ui::div().with_id("panel").w(50).h(20).swallow_clicks())
                    .child(ui::div().w(50).h(20).role(ui::Role::None).on_click(count_click(n)))
                    .child(ui::div().w(0).h(0).overflow_hidden().child(button("cut", n)))
                    .child(ui::div().w(100).h(20).native_child(ui::NativeKind::LineEditor, "field"))
                    .child(ui::div().with_id("text").w(50).h(20).child(ui::text("plain")))
                    .child(ui::div().w(50).h(20).on_click(count_click(n)))
                    .child(ui::div().with_id("slider").w(50).h(10).on_step([](int, ui::EventContext&) {}));
    ui::Surface s = focus_surface(std::move(tree));
    // An id is used as the key as it stands, and a native child gets its own key behind "native:".
    // The clickable div with neither is named by its position: it is the root's ninth child, so
    // counting from zero gives "@8".
    EXPECT_EQ(keys_of(ui::tab_order(s.root())),
              (std::vector<std::string>{"a", "native:field", "@8", "slider"}));
}

TEST(Focus, TabWrapsAroundAndStaysInsideTheTopmostModalScope) {
    int n = 0;
    // Both trees hold the same two page buttons, so the menu is the only difference between one
    // set_root and the next.
    auto page = [&](bool menu_open) {
        auto root = ui::div().flex_col().child(button("one", n)).child(button("two", n));
        if (menu_open)
            root.child(ui::div()
                           .with_id("menu")
                           .absolute()
                           .deferred(10)
                           .role(ui::Role::Menu)
                           .modal()
                           .flex_col()
                           .child(button("m1", n))
                           .child(button("m2", n)));
        return root;
    };
    ui::Surface s = focus_surface(page(false));
    EXPECT_EQ(s.focused(), "");
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        press(s, "tab");
        seen.push_back(s.focused());
    }
    press(s, "tab", true);
    seen.push_back(s.focused());
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "one", "two"}));
    EXPECT_TRUE(s.focus_visible());

    // Focus is on "two" at this point. Opening the modal layer has to move it to the layer's first
    // control and also remember "two" for when the layer closes.
    s.set_root(page(true));
    EXPECT_EQ(s.focused(), "m1") << "an opened menu takes focus";
    seen.clear();
    for (int i = 0; i < 3; ++i) {
        press(s, "tab");
        seen.push_back(s.focused());
    }
    // From m1 three tabs give m2, m1, m2: the order wraps inside the menu and does not reach the
    // page's buttons, though they are still in the tree.
    EXPECT_EQ(seen, (std::vector<std::string>{"m2", "m1", "m2"}));
    s.set_root(page(false));
    EXPECT_EQ(s.focused(), "two") << "closing gives focus back to what opened it";
}

TEST(Focus, EnterAndSpaceClickTheFocusedControlAsThePointerDoes) {
    std::vector<std::string> log;
    auto logger = [&](std::string name) {
        return [&log, name](const ui::MouseEvent& e, ui::EventContext&) {
            log.push_back(name + ":" + std::to_string(e.click_count));
        };
    };
    // The clickable "go" sits inside the clickable "card", so one key press on "go" logs both,
    // inner first, as a bubbling click would. Each entry carries a click count of 1, also for the
    // second press in a row.
    ui::Surface s = focus_surface(ui::div()
                                      .with_id("card")
                                      .on_click(logger("card"))
                                      .child(ui::div().with_id("go").size(20).on_click(logger("go"))));
    press(s, "enter");
    EXPECT_TRUE(log.empty()) << "nothing focused, nothing clicked";
    s.set_focus("go", true);
    press(s, "enter");
    press(s, "space");
    EXPECT_EQ(log, (std::vector<std::string>{"go:1", "card:1", "go:1", "card:1"}));
    log.clear();
    s.set_focus("card", true);
    EXPECT_TRUE(s.key_down({"enter", "", {}}));
    EXPECT_EQ(log, (std::vector<std::string>{"card:1"}));
    EXPECT_FALSE(s.key_down({"pagedown", "", {}})) << "left for scrolling";
}

TEST(Focus, EscapeDismissesTheInnermostClosableThingOnceThroughItsClose) {
    std::vector<std::string> closed;
    auto closer = [&](std::string name) {
        return [&closed, name](ui::EventContext&) { closed.push_back(name); };
    };
    int n = 0;
    // Two closable things are nested, the form inside the modal overlay, while the button "page"
    // lies outside both.
    auto tree = ui::div()
                    .flex_col()
                    .child(button("page", n))
                    .child(ui::div()
                               .with_id("overlay")
                               .modal()
                               .on_dismiss(closer("overlay"))
                               .child(ui::div()
                                          .with_id("form")
                                          .on_dismiss(closer("form"))
                                          .child(button("inside", n))));
    struct EscapeRow {
        std::string focus;
        std::string closes;
    };
    // From "inside" the form is met first and the overlay must stay open. With focus on the page,
    // or nowhere, nothing closable surrounds it, so the modal overlay is the one to close. Each
    // row gets its own copy of the tree, but the handlers share one log, hence the clear.
    for (const EscapeRow& row : std::vector<EscapeRow>{{"inside", "form"}, {"page", "overlay"}, {"", "overlay"}}) {
        ui::Surface s = focus_surface(tree);
        closed.clear();
        s.set_focus(row.focus, true);
        EXPECT_TRUE(s.key_down({"escape", "", {}}));
        EXPECT_EQ(closed, std::vector<std::string>{row.closes}) << "focus on " << row.focus;
    }
    // A handler on the way that stops the key keeps it from the default close.
    ui::Surface s = focus_surface(ui::div().on_dismiss(closer("root")).child(
        ui::div().with_id("bar").size(20).on_key_down([](const ui::KeyEvent&, ui::EventContext& cx) {
            cx.stop_propagation();
        })));
    closed.clear();
    s.set_focus("bar");
    press(s, "escape");
    EXPECT_TRUE(closed.empty());
}

TEST(Focus, ArrowsMoveWithinCompositeControlsAndStepValues) {
    int n = 0;
    int value = 5;
    auto tabs = ui::div().role(ui::Role::TabList).flex_row();
    for (std::string id : {"t0", "t1", "t2"}) tabs.child(button(id, n).role(ui::Role::Tab));
    auto grid = ui::div().role(ui::Role::Grid).grid_cols(3).w(240);
    for (int i = 0; i < 6; ++i) grid.child(button("g" + std::to_string(i), n).role(ui::Role::GridCell));
    auto tree = ui::div()
                    .flex_col()
                    .child(std::move(tabs))
                    .child(std::move(grid))
                    .child(ui::div().with_id("volume").w(80).h(10).on_step([&value](int by, ui::EventContext&) { value += by; }))
                    .child(button("lonely", n));
    ui::Surface s = focus_surface(std::move(tree));
    struct ArrowRow {
        std::string from, key, to;
    };
    // Tabs form a ring: right from t2 gives t0. The grid has three columns, so down from g1 is 1 +
    // 3 = g4 and up from g5 is 5 - 3 = g2. It does not wrap: right from g5 stays there, yet the
    // key still counts as handled.
    for (const ArrowRow& row : std::vector<ArrowRow>{{"t0", "right", "t1"},
                                                     {"t2", "right", "t0"},
                                                     {"t0", "left", "t2"},
                                                     {"t1", "end", "t2"},
                                                     {"g0", "right", "g1"},
                                                     {"g1", "down", "g4"},
                                                     {"g5", "up", "g2"},
                                                     {"g5", "right", "g5"},
                                                     {"g2", "home", "g0"}}) {
        s.set_focus(row.from, true);
        EXPECT_TRUE(s.key_down({row.key, "", {}})) << row.from << " " << row.key;
        EXPECT_EQ(s.focused(), row.to) << row.from << " " << row.key;
    }
    // Right and up each step by +1 and left by -1, so 5 becomes 6, 7 and then 6.
    s.set_focus("volume", true);
    press(s, "right");
    press(s, "up");
    press(s, "left");
    EXPECT_EQ(value, 6);
    s.set_focus("lonely", true);
    EXPECT_FALSE(s.key_down({"down", "", {}})) << "no composite: the key may scroll";
}

TEST(Focus, FocusSurvivesRebuildsByKeyAndMovesToANeighbourWhenItsElementGoes) {
    int n = 0;
    auto page = [&](std::vector<std::string> ids) {
        auto root = ui::div().flex_col();
        for (const auto& id : ids) root.child(button(id, n));
        return root;
    };
    ui::Surface s = focus_surface(page({"a", "b", "c"}));
    s.set_focus("b", true);
    s.set_root(page({"x", "a", "b", "c"}));
    EXPECT_EQ(s.focused(), "b");
    // The neighbour is found from the old order x, a, b, c: with b gone, c follows it. Once c goes
    // too nothing follows, so a, the one before, is taken.
    s.set_root(page({"x", "a", "c"}));
    EXPECT_EQ(s.focused(), "c") << "the next control";
    s.set_root(page({"x", "a"}));
    EXPECT_EQ(s.focused(), "a") << "else the one before";
    // With no control left the key becomes empty and the visible flag is dropped with it.
    s.set_root(page({}));
    EXPECT_EQ(s.focused(), "");
    EXPECT_FALSE(s.focus_visible());
}

TEST(Focus, ARebuildFindsTheFocusedControlAndAModalLayerWhereverTheyMoved) {
    int n = 0;
    // Leaves, with nothing inside: a control by id, an editor by its key, a modal sheet.
    auto go = [&] { return ui::div().with_id("go").w(60).h(20).on_click(count_click(n)); };
    auto field = [] { return ui::div().w(100).h(20).native_child(ui::NativeKind::LineEditor, "field"); };
    // With moved set, both controls go from being children of the root to sitting two levels
    // further down, so their positions in the tree change and only their keys stay the same.
    auto page = [&](bool moved, bool sheet) {
        auto deep = ui::div().flex_col().child(ui::div().flex_col().child(button("a", n)));
        auto root = ui::div().flex_col();
        if (moved) {
            deep.child(ui::div().child(go())).child(ui::div().child(field()));
            root.child(ui::div().child(std::move(deep)));
        } else {
            root.child(go()).child(field()).child(std::move(deep));
        }
        if (sheet)
            root.child(ui::div().child(ui::div().child(
                ui::div().with_id("sheet").absolute().deferred(5).modal().size(50))));
        return root;
    };
    for (const std::string key : {"go", "native:field"}) {
        SCOPED_TRACE(key);
        ui::Surface s = focus_surface(page(false, false));
        s.set_focus(key, true);
        s.set_root(page(true, false));
        EXPECT_EQ(s.focused(), key) << "moved under new parents, still there";
        // The sheet has no control inside it, so the layer itself holds the focus under its own
        // id.
        s.set_root(page(true, true));
        EXPECT_EQ(s.focused(), "sheet") << "a modal layer deep in the tree takes focus";
        // The sheet closes and the control moves back to its old place in the same rebuild, so the
        // remembered focus has to be found by key in a tree of another shape.
        s.set_root(page(false, false));
        EXPECT_EQ(s.focused(), key) << "and gives it back as it closes";
    }
}

TEST(Focus, ATreeSetWhileAnotherIsBeingSetDecidesWhereFocusGoes) {
    int n = 0;
    // A list whose rows stop short of its view asks its owner for rows while the tree is set;
    // this owner sets a tree with a menu open there and then.
    auto rows = std::make_shared<ui::ScrollHandle>();
    // Building with partly set also changes the shared scroll handle, so calling page is not free
    // of side effects.
    auto page = [&](bool partly, bool menu) {
        auto root = ui::div().flex_col().child(button("a", n));
        if (partly) {
            rows->rebuild_outside(100, 200);
            root.child(ui::div().h(50).flex_col().overflow_y_scroll().track_scroll(rows));
        }
        if (menu)
            root.child(ui::div().with_id("menu").absolute().deferred(10).modal().child(button("m1", n)));
        return root;
    };
    ui::Surface s = focus_surface(page(false, false));
    s.set_focus("a", true);
    // Installed only after the first tree and focus are in place. The callback runs inside the
    // outer set_root below and replaces the tree that call is still setting.
    s.on_notify = [&] {
        rows->clear_built_rows();
        s.set_root(page(false, true));
    };
    s.set_root(page(true, false));
    // The inner tree has the menu and the outer one does not. Focus must follow the inner, later
    // tree, and the outer call must not put it back on "a" as it finishes.
    EXPECT_EQ(s.focused(), "m1");
}

TEST(Focus, RingShowsOutsideTheBoxForKeyboardFocusOnly) {
    int n = 0;
    const ui::Color accent = ui::Color::rgb(0xFF0000);
    // Padding of 40 puts the button at x 40 to 100 and y 40 to 60. Row 50 is its middle, x 39 the
    // first pixel outside its left edge and x 41 just inside.
    ui::Surface s = focus_surface(ui::div().p(40).child(button("b", n).bg(ui::Color::rgb(0x000000))));
    s.set_focus_ring_color(accent);
    auto ring_pixel = [&] {
        // One pixel outside the button's top-left corner region, on its left edge's middle.
        const QImage img = ui::render_offscreen(s);
        return img.pixelColor(39, 50);
    };
    ASSERT_TRUE(ui::dispatch_click(s, "b"));
    EXPECT_EQ(s.focused(), "b");
    EXPECT_EQ(ring_pixel(), QColor(Qt::white)) << "no ring after a click";
    // The button is the only control, so tab wraps back to it. The key in focus stays the same,
    // and only the way it was reached turns the ring on.
    press(s, "tab");
    EXPECT_EQ(s.focused(), "b");
    EXPECT_EQ(ring_pixel(), QColor(255, 0, 0));
    const QImage img = ui::render_offscreen(s);
    EXPECT_EQ(img.pixelColor(41, 50), QColor(0, 0, 0)) << "the box itself is untouched";
    // The ring takes x 38 and 39, so 37 is the first pixel beyond it.
    EXPECT_EQ(img.pixelColor(37, 50), QColor(Qt::white)) << "2 px wide";
}

TEST(Focus, RolesAndNamesFollowWhatTheElementIs) {
    struct NameRow {
        ui::Element element;
        ui::Role role;
        std::string name;
    };
    int n = 0;
    // The rows fix how a name is made: blanks and line breaks shrink to single spaces with the
    // ends trimmed, a label wins over the text inside, and separate children are joined by a
    // space, as in "Home 1". Roles come from what the element does: a click handler gives Button,
    // a step handler Slider, a modal layer Dialog.
    std::vector<NameRow> rows;
    rows.push_back({ui::div().on_click(count_click(n)).child(ui::text("  Open \n files ")), ui::Role::Button, "Open files"});
    rows.push_back({ui::div().on_click(count_click(n)).label("Close").child(ui::text("✕")), ui::Role::Button, "Close"});
    rows.push_back({ui::div().on_click(count_click(n)).child(ui::div().alt("Home")).child(ui::text("1")), ui::Role::Button, "Home 1"});
    rows.push_back({ui::div().native_child(ui::NativeKind::LineEditor, "q").label("Search"), ui::Role::TextField, "Search"});
    rows.push_back({ui::text("Title").heading(2), ui::Role::Heading, "Title"});
    // The runs of one text read as one paragraph: no blank where one run meets the next.
    rows.push_back({ui::div().run("Read ").run("two ").run("words").run(".").run("笔").run("记"),
                    ui::Role::Text, "Read two words.笔记"});
    rows.push_back({ui::div().modal().label("Photo"), ui::Role::Dialog, "Photo"});
    rows.push_back({ui::div().on_step([](int, ui::EventContext&) {}).label("Zoom"), ui::Role::Slider, "Zoom"});
    for (const auto& row : rows) {
        EXPECT_EQ(ui::role_of(row.element), row.role) << row.name;
        EXPECT_EQ(ui::accessible_name(row.element), row.name);
    }
}

}  // namespace
