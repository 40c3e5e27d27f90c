/*
 * Exercises the event routing of ui::Surface directly: each test gives it an element tree, sends
 * input and checks what the handlers recorded. Input comes either from the ui::dispatch_* helpers,
 * which take an element's id, or from the surface's own mouse calls with explicit coordinates.
 * Several tests build their tree in a lambda so that set_root can replace it midway, which shows
 * what the surface carries over by id: hover, capture and scroll offset. Where the result is
 * something drawn, the surface is rendered offscreen and single pixels are compared.
 */
#include <gtest/gtest.h>

#include "ui/scroll.hpp"
#include "ui/surface/testing.hpp"

namespace {

struct Card {
    int index;
};
// A drop target is matched by the C++ type of the payload, so this has to be a type of its own
// although it carries nothing.
struct Other {};

// Coordinates in the tests are relative to this viewport, 400 by 300 unless a test says otherwise,
// so a point such as {-40, 900} lies outside the window.
ui::Surface surface_with(ui::Element root, ui::Size size = {400, 300}) {
    ui::Surface s;
    s.set_viewport(size);
    s.set_root(std::move(root));
    return s;
}

TEST(Events, ClickBubblesUntilAHandlerStopsIt) {
    std::vector<std::string> log;
    auto handler = [&](std::string name, bool stop) {
        // The name and the flag are captured by value because they are parameters that end with
        // this call; the log is captured by reference and has to outlive the surface holding the
        // handler.
        return [&log, name, stop](const ui::MouseEvent&, ui::EventContext& cx) {
            log.push_back(name);
            if (stop) cx.stop_propagation();
        };
    };
    auto tree = [&](bool stop_in_pill) {
        return ui::div()
            .with_id("page")
            .on_click(handler("page", false))
            .child(ui::div()
                       .with_id("card")
                       .size(100)
                       .on_click(handler("card", false))
                       .child(ui::div().with_id("pill").size(20).on_click(
                           handler("pill", stop_in_pill))));
    };
    ui::Surface s = surface_with(tree(false));
    ASSERT_TRUE(ui::dispatch_click(s, "pill"));
    EXPECT_EQ(log, (std::vector<std::string>{"pill", "card", "page"}));
    log.clear();
    // The new tree brings new handlers under the same ids. This time the pill stops the event, so
    // neither the card nor the page hears of it.
    s.set_root(tree(true));
    ui::dispatch_click(s, "pill");
    EXPECT_EQ(log, (std::vector<std::string>{"pill"}));
}

TEST(Events, ClickNeedsPressAndReleaseOnTheSameElementAndCarriesTheCount) {
    int clicks = 0, last_count = 0;
    ui::Surface s = surface_with(ui::div()
                                     .child(ui::div().with_id("a").size(50).on_click(
                                         [&](const ui::MouseEvent& e, ui::EventContext&) {
                                             ++clicks;
                                             last_count = e.click_count;
                                         }))
                                     .child(ui::div().with_id("b").size(50)));
    // The press and the release land on different elements, so together they make no click.
    ui::dispatch_press(s, "a");
    ui::dispatch_release(s, "b");
    EXPECT_EQ(clicks, 0);
    // The count travels in the event: a click sent with a count of 2 runs the handler once, not
    // twice.
    ui::dispatch_click(s, "a", 2);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(last_count, 2);
}

TEST(Events, MouseButtonsFilterDownAndUpHandlers) {
    std::vector<std::string> log;
    ui::Surface s = surface_with(
        ui::div()
            .with_id("a")
            .size(50)
            .on_mouse_down(ui::MouseButton::Right,
                           [&](auto&, auto&) { log.push_back("right down"); })
            .on_mouse_up(ui::MouseButton::Left, [&](auto&, auto&) { log.push_back("left up"); }));
    // Each click sends a press and a release. The right one matches only the down handler and the
    // left one only the up handler, so two clicks leave two entries instead of four.
    ui::dispatch_click(s, "a", 1, ui::MouseButton::Right);
    ui::dispatch_click(s, "a", 1, ui::MouseButton::Left);
    EXPECT_EQ(log, (std::vector<std::string>{"right down", "left up"}));
}

TEST(Events, PressCapturesMovesOutsideTheElement) {
    std::vector<float> xs;
    ui::Surface s = surface_with(ui::div().child(ui::div().with_id("knob").size(20).on_mouse_move(
        [&](const ui::MouseEvent& e, ui::EventContext&) { xs.push_back(e.position.x); })));
    s.mouse_move({300, 10});  // not pressed: no capture, not over the knob
    EXPECT_TRUE(xs.empty());
    ui::dispatch_press(s, "knob");
    // Anything recorded during the press is dropped, so the expectation covers only the moves that
    // follow.
    xs.clear();
    // At x 300 the pointer is far from the 20 pixel knob, so only the capture can deliver this
    // move. The release ends the capture, which is why 310 is not recorded.
    s.mouse_move({300, 10});
    s.mouse_up({{300, 10}, ui::MouseButton::Left, 1, {}});
    s.mouse_move({310, 10});
    EXPECT_EQ(xs, (std::vector<float>{300}));
}

TEST(Events, MovesAnywhereReachTheirListenersBesideTheCapture) {
    std::vector<std::string> log;
    auto record = [&log](std::string who) {
        return [&log, who](const ui::MouseEvent& e, ui::EventContext&) {
            // An entry such as "grip 300 held" tells who heard the move, at which x, and whether
            // the left button was down.
            log.push_back(who + " " + std::to_string(int(e.position.x)) +
                          (e.left_held ? " held" : ""));
        };
    };
    // The listener only exists in the tree the press rebuilds, as a drag's does.
    auto tree = [&](bool dragging) {
        auto root =
            ui::div().child(ui::div().with_id("grip").size(20).on_mouse_move(record("grip")));
        if (dragging) root.on_move_anywhere(record("drag")).on_move_anywhere(record("other"));
        return root;
    };
    ui::Surface s = surface_with(tree(false));
    ui::dispatch_press(s, "grip");
    log.clear();
    // The grip in this tree is a new element with the same id, and the capture taken on the old
    // one carries over to it.
    s.set_root(tree(true));
    s.mouse_move({300, 10});   // elsewhere in the window: the grip holds the capture
    s.mouse_move({-40, 900});  // outside the window
    s.mouse_up({{-40, 900}, ui::MouseButton::Left, 1, {}});
    s.mouse_move({200, 10});  // released: no capture, and nothing under the pointer listens
    // For each move the capturing element comes first, then the listeners in the order they were
    // added. The last move has no grip entry and no "held", because the release ended both the
    // capture and the press.
    EXPECT_EQ(log, (std::vector<std::string>{"grip 300 held", "drag 300 held", "other 300 held",
                                             "grip -40 held", "drag -40 held", "other -40 held",
                                             "drag 200", "other 200"}));
}

TEST(Events, HoverEntersAndLeavesByIdAndRefinesStyle) {
    std::vector<std::string> log;
    auto tree = [&] {
        return ui::div()
            .child(ui::div()
                       .with_id("a")
                       .size(50)
                       .cursor_pointer()
                       .on_hover([&](bool on, ui::EventContext&) {
                           log.push_back(on ? "enter a" : "leave a");
                       })
                       .hover([](ui::Style& st) { st.background = ui::Color::rgb(0xff0000); }))
            .child(ui::div().with_id("b").size(50));
    };
    ui::Surface s = surface_with(tree());
    ui::dispatch_move(s, "a");
    EXPECT_EQ(s.cursor(), ui::Cursor::Pointer);
    QImage img = ui::render_offscreen(s);
    // The 50 by 50 box starts at the origin, so this point is inside it and shows the background
    // that the hover refinement set.
    EXPECT_EQ(img.pixelColor(25, 25), QColor(255, 0, 0));
    s.set_root(tree());  // a rebuild keeps the hover without a second enter
    ui::dispatch_move(s, "b");
    EXPECT_EQ(log, (std::vector<std::string>{"enter a", "leave a"}));
    // With the pointer on the other box the refinement no longer applies, and the same point shows
    // the plain white behind the tree.
    EXPECT_EQ(ui::render_offscreen(s).pixelColor(25, 25), QColor(255, 255, 255));
}

TEST(Events, WheelScrollsTheInnermostScrollableAndTheOffsetSurvivesRebuilds) {
    auto tree = [] {
        // Ten rows of 50 make 500 of content in a box 100 high, so the furthest offset is 500 -
        // 100 = 400. Without flex_none the rows could shrink to fit the box, leaving nothing to
        // scroll.
        auto list = ui::div().with_id("list").flex_col().w(100).h(100).overflow_y_scroll();
        for (int i = 0; i < 10; ++i)
            list.child(ui::div().with_id("row" + std::to_string(i)).h(50).flex_none());
        return ui::div().items_start().child(std::move(list));
    };
    ui::Surface s = surface_with(tree());
    ui::dispatch_wheel(s, "list", 0, 120);
    // Bounds include the scroll offset as soon as the wheel event has been handled: row3 starts at
    // 3 * 50 = 150 and now stands at 30.
    EXPECT_EQ(ui::find(s.root(), "row3")->bounds.y, 150 - 120);
    s.set_root(tree());
    // The new tree says nothing of an offset; the surface keeps it under the id "list", so a list
    // must keep its id across rebuilds to keep its place.
    EXPECT_EQ(s.scroll_handle("list")->offset().y, 120);
    EXPECT_EQ(ui::find(s.root(), "row3")->bounds.y, 30);
    ui::dispatch_wheel(s, "list", 0, 10000);  // clamped to the content
    EXPECT_EQ(s.scroll_handle("list")->offset().y, 400);
}

TEST(Events, DragAndDropDeliversTypedPayloadsOnlyToMatchingTargets) {
    std::vector<int> dropped;
    int other_drops = 0;
    auto tree = [&] {
        return ui::div()
            .child(ui::div().with_id("src").size(40).on_drag(
                Card{7}, [] { return ui::div().size(10).bg(ui::Color::rgb(0)); }))
            .child(ui::div().with_id("wrong").size(40).on_drop<Other>(
                [&](const Other&, ui::EventContext&) { ++other_drops; }))
            .child(ui::div().with_id("bin").size(40).on_drop<Card>(
                [&](const Card& c, ui::EventContext&) { dropped.push_back(c.index); }));
    };
    int clicks = 0;
    // The counter sits on the root, where a click on any of the boxes would bubble to, so it also
    // catches a click wrongly made from the press and release of a drag.
    ui::Surface s = surface_with(tree().on_click([&](auto&, auto&) { ++clicks; }));
    ASSERT_TRUE(ui::dispatch_drop(s, "src", "bin"));
    // This target takes Other, so a Card released over it runs no handler, and the drag still
    // ends.
    ui::dispatch_drop(s, "src", "wrong");
    EXPECT_EQ(dropped, std::vector<int>{7});
    EXPECT_EQ(other_drops, 0);
    EXPECT_EQ(clicks, 0);  // a drag is not a click
    EXPECT_FALSE(s.dragging());
}

TEST(Events, DragOverStyleShowsOnTheTargetDuringTheDrag) {
    ui::Surface s =
        surface_with(ui::div()
                         .child(ui::div().with_id("src").size(40).on_drag(
                             Card{1}, [] { return ui::div().size(4); }))
                         .child(ui::div()
                                    .with_id("bin")
                                    .size(40)
                                    .on_drop<Card>([](const Card&, ui::EventContext&) {})
                                    .drag_over([](ui::Style& st) {
                                        st.background = ui::Color::rgb(0x00ff00);
                                    })));
    // A press alone is not a drag; the moves after it make it one. No release is sent, so the
    // surface is still in the middle of the drag when it is rendered.
    ui::dispatch_press(s, "src");
    s.mouse_move({60, 30});
    s.mouse_move({70, 35});
    EXPECT_TRUE(s.dragging());
    // The boxes stand side by side, the target from x 40 to 80, so the pointer at (70, 35) is over
    // it. The sampled point is near the target's other corner, clear of the 4 pixel ghost at the
    // pointer.
    EXPECT_EQ(ui::render_offscreen(s).pixelColor(45, 5), QColor(0, 255, 0));
}

TEST(Events, DeferredLayerTakesThePointerBeforeLaterContent) {
    std::vector<std::string> log;
    auto click = [&](std::string n) { return [&log, n](auto&, auto&) { log.push_back(n); }; };
    ui::Surface s =
        surface_with(ui::div()
                         .flex_col()
                         .child(ui::div().h(20).child(ui::div()
                                                          .with_id("menu")
                                                          .absolute()
                                                          .top(10)
                                                          .left(0)
                                                          .size(100)
                                                          .deferred(20)
                                                          .on_click(click("menu"))))
                         .child(ui::div().with_id("under").h(200).z(5).on_click(click("under"))));
    // The menu covers y 10 to 110 and the box "under" y 20 to 220, so this point is inside both.
    // The deferred layer gets the click although the other box comes later in the tree and has a
    // z-index.
    s.mouse_down({{50, 50}, ui::MouseButton::Left, 1, {}});
    s.mouse_up({{50, 50}, ui::MouseButton::Left, 1, {}});
    ui::dispatch_click(s, "under");  // centre is below the menu
    EXPECT_EQ(log, (std::vector<std::string>{"menu", "under"}));
    // Painted above the later sibling despite its z-index.
    ui::Surface painted = surface_with(
        ui::div()
            .flex_col()
            .child(ui::div().h(20).child(
                ui::div().absolute().top(10).size(100).deferred(20).bg(ui::Color::rgb(0x0000ff))))
            .child(ui::div().h(200).z(5).bg(ui::Color::rgb(0xff0000))));
    EXPECT_EQ(ui::render_offscreen(painted).pixelColor(50, 50), QColor(0, 0, 255));
}

TEST(Events, KeysGoToTheFocusedElementAndBubble) {
    std::vector<std::string> log;
    ui::Surface s = surface_with(
        ui::div()
            .with_id("root")
            .on_key_down([&](const ui::KeyEvent& k, auto&) { log.push_back("root " + k.key); })
            .child(ui::div().with_id("field").size(40).on_key_down(
                [&](const ui::KeyEvent& k, ui::EventContext& cx) {
                    log.push_back("field " + k.key);
                    if (k.key == "enter") cx.stop_propagation();
                })));
    // The click is here for its side effect: it focuses the field, and the keys sent next go to
    // whatever has the focus.
    ui::dispatch_click(s, "field");
    EXPECT_EQ(s.focused(), "field");
    ui::dispatch_key(s, "a");
    ui::dispatch_key(s, "enter");
    // The first key bubbles from the field to the root. The second is stopped at the field, so
    // there is no "root enter".
    EXPECT_EQ(log, (std::vector<std::string>{"field a", "root a", "field enter"}));
}

TEST(Events, ClipboardWritesReachTheOwner) {
    std::string copied;
    ui::Surface s = surface_with(ui::div().with_id("copy").size(30).on_click(
        [](auto&, ui::EventContext& cx) { cx.write_clipboard("https://x.test"); }));
    // The click handler knows only its context; the text it writes leaves the surface through this
    // callback, which therefore has to be set before the click.
    s.on_clipboard = [&](const std::string& t) { copied = t; };
    ui::dispatch_click(s, "copy");
    EXPECT_EQ(copied, "https://x.test");
}

}  // namespace

namespace {

TEST(Events, DeferredLayerClicksBubbleThroughItsAncestors) {
    std::vector<std::string> log;
    auto click = [&](std::string n) { return [&log, n](auto&, auto&) { log.push_back(n); }; };
    ui::Surface s = surface_with(
        ui::div()
            .on_click(click("page"))
            .child(ui::div()
                       .size(40)
                       .on_click(click("anchor"))
                       .child(ui::div().absolute().top(0).size(100).deferred(20).on_click(
                           click("popover")))));
    // The point is inside the 100 pixel popover but outside its 40 pixel anchor. The anchor's
    // handler runs all the same, because bubbling follows the tree and not the boxes on screen.
    s.mouse_move({80, 80});
    s.mouse_down({{80, 80}, ui::MouseButton::Left, 1, {}});
    s.mouse_up({{80, 80}, ui::MouseButton::Left, 1, {}});
    EXPECT_EQ(log, (std::vector<std::string>{"popover", "anchor", "page"}));
}

TEST(Events, DragGhostTakesItsNaturalSize) {
    ui::Surface s =
        surface_with(ui::div()
                         .child(ui::div().with_id("src").size(40).on_drag(
                             Card{1}, [] { return ui::div().w(30).h(12).bg(ui::Color::rgb(0)); }))
                         .child(ui::div().with_id("far").size(40)));
    ui::dispatch_press(s, "src");
    s.mouse_move({60, 20});
    s.mouse_move({100, 20});
    ASSERT_TRUE(s.dragging());
    QImage img =
        ui::render_offscreen(s);  // ghost drawn centred on the pointer, 30 x 12, nothing else
    // Centred on (100, 20), a 30 by 12 ghost covers x 85 to 115 and y 14 to 26, so the first point
    // is inside it and the second is 4 pixels below its edge. The first check asks only for
    // something other than white, which leaves the ghost's exact shade open.
    EXPECT_NE(img.pixelColor(100, 20), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(100, 30), QColor(Qt::white));
}

}  // namespace
