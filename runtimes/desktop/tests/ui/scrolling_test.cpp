// Scroll areas as a person uses them: the range the whole content gives, the wheel handing on
// at an area's end, glides, the overlay bars and the scroll keys; and a scroll measures nothing.

#include <gtest/gtest.h>

#include "ui/layout/layout.hpp"
#include "ui/scroll.hpp"
#include "ui/surface/testing.hpp"
#include "ui/text/text.hpp"

namespace {

using namespace std::chrono_literals;

ui::Element tall_rows(std::string_view prefix, int count, float height) {
    auto list = ui::div().flex_col();
    for (int i = 0; i < count; ++i)
        list.child(ui::div().with_id(std::string(prefix) + std::to_string(i)).h(height).flex_none());
    return list;
}

// A surface on a fake clock that only the test moves.
struct ClockedSurface {
    ui::ScrollClock::time_point now{};
    ui::Surface s;
    explicit ClockedSurface(ui::Element root, ui::Size size = {400, 300}) {
        s.scrolling().clock = [this] { return now; };
        s.set_viewport(size);
        s.set_root(std::move(root));
    }
    void wait(ui::ScrollClock::duration d) {
        now += d;
        s.advance_animations();
    }
    float offset(std::string_view id) { return s.scroll_handle(id)->offset().y; }
};

TEST(ScrollRange, ComesFromTheWholeContentBelowTheArea) {
    struct RangeCase {
        const char* name;
        std::function<ui::Element()> content;  // laid out inside a 200 x 200 area
        ui::Size max;
    };
    const RangeCase cases[] = {
        // The wrapper is the area's height, its content four times that.
        {"content overflowing a wrapper sized to the area",
         [] { return ui::div().flex_col().h_full().child(tall_rows("r", 8, 100)); }, {0, 600}},
        {"a wrapper that shrinks to the area",
         [] { return ui::div().flex_col().grow(1).min_h(0).shrink(1).child(tall_rows("r", 5, 100)); },
         {0, 300}},
        {"an absolutely placed box below the rest",
         [] {
             return ui::div().relative().h(50).child(
                 ui::div().absolute().top(900).left(0).w(10).h(100));
         },
         {0, 800}},
        {"the end margin of the last box",
         [] { return ui::div().flex_col().child(ui::div().h(300).flex_none().mb(40)); }, {0, 140}},
        {"content wider than a wrapper", [] { return ui::div().w(150).child(ui::div().w(500).h(10).flex_none()); },
         {300, 0}},
        // What a box clips is no part of the range.
        {"a clipping box", [] { return ui::div().h(100).overflow_hidden().child(tall_rows("r", 9, 100)); },
         {0, 0}},
    };
    for (const auto& c : cases) {
        auto area = ui::div()
                        .with_id("area")
                        .flex_col()
                        .items_start()
                        .size(200)
                        .overflow_y_scroll()
                        .overflow_x_scroll()
                        .child(c.content());
        ui::Surface s;
        s.set_viewport({400, 400});
        s.set_root(ui::div().items_start().child(std::move(area)));
        EXPECT_EQ(s.scroll_handle("area")->max_offset(), c.max) << c.name;
    }
}

TEST(ScrollRange, ContentChangingSizeKeepsWhatIsShown) {
    auto tree = [](int count) {
        return ui::div().items_start().child(
            ui::div().with_id("area").flex_col().h(200).w(100).overflow_y_scroll().child(
                ui::div().flex_col().h_full().child(tall_rows("r", count, 100))));
    };
    ui::Surface s;
    s.set_viewport({400, 300});
    s.set_root(tree(10));
    ui::dispatch_wheel(s, "area", 0, 450);
    const float shown = ui::find(s.root(), "r5")->bounds.y;
    s.set_root(tree(20));  // more arrived below
    EXPECT_EQ(s.scroll_handle("area")->offset().y, 450);
    EXPECT_EQ(ui::find(s.root(), "r5")->bounds.y, shown);
    s.set_root(tree(4));  // fewer: as far as they reach
    EXPECT_EQ(s.scroll_handle("area")->offset().y, 200);
}

TEST(ScrollRange, WhatShowsStaysWhenContentAboveItGrows) {
    auto tree = [](float first_height) {
        auto list = ui::div().flex_col().child(ui::div().with_id("r0").h(first_height).flex_none());
        for (int i = 1; i < 10; ++i)
            list.child(ui::div().with_id("r" + std::to_string(i)).h(100).flex_none());
        return ui::div().items_start().child(
            ui::div().with_id("area").flex_col().h(200).w(100).overflow_y_scroll().child(std::move(list)));
    };
    ui::Surface s;
    s.set_viewport({400, 300});
    s.set_root(tree(100));
    ui::dispatch_wheel(s, "area", 0, 450);
    const float shown = ui::find(s.root(), "r5")->bounds.y;
    s.set_root(tree(350));  // a picture above arrived
    EXPECT_EQ(ui::find(s.root(), "r5")->bounds.y, shown);
    EXPECT_EQ(s.scroll_handle("area")->offset().y, 700);
    s.set_root(tree(50));
    EXPECT_EQ(ui::find(s.root(), "r5")->bounds.y, shown);
    // At the top the top stays in view.
    s.scroll_handle("area")->set_offset({0, 0});
    s.set_root(tree(300));
    EXPECT_EQ(s.scroll_handle("area")->offset().y, 0);
}

TEST(Wheel, AnAreaAtItsEndHandsTheRestToTheOneAroundIt) {
    auto inner = ui::div().with_id("inner").flex_col().h(100).w(100).flex_none().overflow_y_scroll().child(
        tall_rows("i", 3, 50));  // 50 px to scroll
    auto page = ui::div().with_id("page").flex_col().h(300).w(200).overflow_y_scroll().child(
        ui::div().h(100).flex_none()).child(std::move(inner)).child(tall_rows("p", 10, 100));
    ui::Surface s;
    s.set_viewport({400, 300});
    s.set_root(ui::div().items_start().child(std::move(page)));
    ui::dispatch_wheel(s, "inner", 0, 30);
    EXPECT_EQ(s.scroll_handle("inner")->offset().y, 30);
    EXPECT_EQ(s.scroll_handle("page")->offset().y, 0);
    // 20 px more take the inner one to its end; the other 60 move the page.
    s.wheel({50, 150}, 0, 80);
    EXPECT_EQ(s.scroll_handle("inner")->offset().y, 50);
    EXPECT_EQ(s.scroll_handle("page")->offset().y, 60);
    // Back up: the inner area goes first again.
    s.wheel({50, 90}, 0, -40);
    EXPECT_EQ(s.scroll_handle("inner")->offset().y, 10);
    EXPECT_EQ(s.scroll_handle("page")->offset().y, 60);
}

TEST(Wheel, NotchesGlideAndAddUp) {
    ClockedSurface c(ui::div().items_start().child(
        ui::div().with_id("area").flex_col().h(200).w(100).overflow_y_scroll().child(tall_rows("r", 20, 100))));
    c.s.wheel({50, 100}, 0, 48, true);
    // The notch's own frame shows the glide under way, with no time passed: moved, not jumped.
    const float first_step = c.offset("area");
    EXPECT_GT(first_step, 0);
    EXPECT_LT(first_step, 24);
    EXPECT_EQ(ui::find(c.s.root(), "r1")->bounds.y, 100 - first_step);
    c.wait(40ms);
    const float partway = c.offset("area");
    EXPECT_GT(partway, first_step);
    EXPECT_LT(partway, 48);
    EXPECT_EQ(ui::find(c.s.root(), "r1")->bounds.y, 100 - partway);
    c.s.wheel({50, 100}, 0, 48, true);  // a second notch on the way: both are gone through
    c.wait(200ms);
    EXPECT_EQ(c.offset("area"), 96);
    EXPECT_EQ(ui::find(c.s.root(), "r1")->bounds.y, 100 - 96);
}

// Counts what layout asks the text measurer for.
class CountingMeasurer : public ui::TextMeasurer {
public:
    int calls = 0;
    ui::Size measure(const std::vector<ui::TextRun>& runs, const ui::TextStyle& style, float w) override {
        ++calls;
        return ui::shared_text_measurer().measure(runs, style, w);
    }
};

TEST(Wheel, AScrollMeasuresNothingAndMovesOnlyWhatTheAreaHolds) {
    CountingMeasurer measurer;
    ui::Surface s(&measurer);
    s.set_viewport({400, 300});
    auto area = ui::div().with_id("area").flex_col().h(200).w(200).overflow_y_scroll();
    for (int i = 0; i < 30; ++i) area.child(ui::text("Line " + std::to_string(i)).with_id("t" + std::to_string(i)));
    s.set_root(ui::div().items_start().child(ui::div().with_id("side").size(40)).child(std::move(area)));
    const int after_layout = measurer.calls;
    const ui::Rect side = ui::find(s.root(), "side")->bounds;
    const float line = ui::find(s.root(), "t1")->bounds.y;
    ui::dispatch_wheel(s, "area", 0, 25);
    EXPECT_EQ(measurer.calls, after_layout);
    EXPECT_EQ(ui::find(s.root(), "t1")->bounds.y, line - 25);
    EXPECT_EQ(ui::find(s.root(), "side")->bounds, side);
}

ui::MouseEvent left_at(ui::Point p) {
    ui::MouseEvent e;
    e.position = p;
    return e;
}

// An area inside a row of a long list, reached by scrolling the list: it takes the wheel where it
// now stands, glides, and its rows are found, hit and painted where both scrolls put them.
TEST(Wheel, AnAreaDeepInALongListScrollsWhereTheListMovedIt) {
    auto outer = ui::div().with_id("outer").flex_col().h(200).w(100).overflow_y_scroll();
    for (int i = 0; i < 300; ++i) {
        if (i != 150) {
            outer.child(ui::div().with_id("o" + std::to_string(i)).h(20).flex_none());
            continue;
        }
        auto inner = tall_rows("i", 10, 30);
        inner.children[3].bg(ui::Color::rgb(0xff0000));
        outer.child(ui::div().with_id("inner").flex_col().h(60).flex_none().overflow_y_scroll().child(
            std::move(inner)));
    }
    ClockedSurface c(ui::div().items_start().child(std::move(outer)));
    // The touchpad, over a row above the area: at once. The area now starts at 50, and a press
    // in its bar's track below the thumb pages it down.
    c.s.wheel({50, 20}, 0, 2950);
    c.s.mouse_down(left_at({95, 100}));
    c.s.mouse_up(left_at({95, 100}));
    c.wait(200ms);
    EXPECT_EQ(c.offset("inner"), 60 * 0.875f);
    ASSERT_EQ(ui::find(c.s.root(), "inner")->bounds.y, 50);
    c.s.wheel({50, 80}, 0, 48, true);
    c.wait(40ms);
    const float partway = c.offset("inner");
    EXPECT_GT(partway, 60 * 0.875f);
    EXPECT_EQ(ui::find(c.s.root(), "i3")->bounds.y, 50 + 90 - partway);
    c.wait(200ms);
    const float paged = 60 * 0.875f + 48;
    EXPECT_EQ(c.offset("outer"), 2950);
    EXPECT_EQ(c.offset("inner"), paged);
    EXPECT_EQ(ui::find(c.s.root(), "i3")->bounds.y, 50 + 90 - paged);
    const auto path = c.s.hit_path({50, 55});
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back()->id, "i3");
    EXPECT_EQ(ui::render_offscreen(c.s).pixelColor(50, 55), QColor(255, 0, 0));
    // The list moves on over a row above the area; the area's rows move with it.
    c.s.wheel({50, 20}, 0, 100);
    EXPECT_EQ(c.offset("inner"), paged);
    EXPECT_EQ(ui::find(c.s.root(), "i3")->bounds.y, -50 + 90 - paged);
}

// The thumb's darkest pixel in a column near the area's right edge, as drawn.
int darkest_in_column(const QImage& img, int x, int top, int bottom) {
    int darkest = 255;
    for (int y = top; y < bottom; ++y) darkest = std::min(darkest, qGray(img.pixel(x, y)));
    return darkest;
}

TEST(ScrollBars, ShowWhileScrollingThenFadeAndFollowTheOffset) {
    ClockedSurface c(ui::div().items_start().child(
        ui::div().with_id("area").flex_col().h(200).w(100).overflow_y_scroll().child(tall_rows("r", 8, 100))));
    // Nothing shows before any scroll or hover: the page looks as it always did.
    EXPECT_EQ(darkest_in_column(ui::render_offscreen(c.s), 95, 0, 200), 255);
    c.s.wheel({50, 100}, 0, 300);  // half way down
    QImage shown = ui::render_offscreen(c.s);
    // A thumb a quarter of the track long (200 of 800 px), half way along the rest of it.
    EXPECT_LT(darkest_in_column(shown, 95, 80, 120), 160);
    EXPECT_EQ(darkest_in_column(shown, 95, 0, 70), 255);
    EXPECT_EQ(darkest_in_column(shown, 95, 130, 200), 255);
    EXPECT_EQ(darkest_in_column(shown, 80, 0, 200), 255);  // at the edge only
    c.wait(900ms);
    const int fading = darkest_in_column(ui::render_offscreen(c.s), 95, 80, 120);
    EXPECT_GT(fading, darkest_in_column(shown, 95, 80, 120));
    EXPECT_LT(fading, 255);
    c.wait(400ms);
    EXPECT_EQ(darkest_in_column(ui::render_offscreen(c.s), 95, 0, 200), 255);
}

TEST(ScrollBars, AThumbDragsAndAClickInTheTrackPages) {
    int clicks = 0;
    ClockedSurface c(ui::div().items_start().child(
        ui::div().with_id("area").flex_col().h(200).w(100).overflow_y_scroll().on_click(
            [&](auto&, auto&) { ++clicks; }).child(tall_rows("r", 8, 100))));
    // The thumb is 50 px long at the top of a 200 px track: 150 px of travel for 600 of offset.
    c.s.mouse_move({95, 25});
    c.s.mouse_down(left_at({95, 25}));
    c.s.mouse_move({95, 55});
    EXPECT_EQ(c.offset("area"), 120);
    c.s.mouse_move({300, 100});  // the drag follows the pointer out of the area
    EXPECT_EQ(c.offset("area"), 300);
    c.s.mouse_up(left_at({300, 100}));
    EXPECT_EQ(clicks, 0);  // the bar took the press
    // Below the thumb (now at 75..125) the track pages down by seven eighths of the area.
    c.s.mouse_move({95, 180});
    c.s.mouse_down(left_at({95, 180}));
    c.s.mouse_up(left_at({95, 180}));
    c.wait(200ms);
    EXPECT_EQ(c.offset("area"), 475);
    c.s.mouse_down(left_at({95, 10}));  // above it: back up
    c.s.mouse_up(left_at({95, 10}));
    c.wait(200ms);
    EXPECT_EQ(c.offset("area"), 300);
    EXPECT_EQ(clicks, 0);
}

TEST(ScrollBars, AnAreaMovedIntoALayerKeepsItsOffsetAndIsCutOnlyByTheClipsInsideTheLayer) {
    auto tree = [](bool layered) {
        auto area = ui::div().with_id("area").flex_col().h(200).w(100).overflow_y_scroll().child(
            tall_rows("r", 8, 100));
        // 60 px wide: it cuts away the area's bar (x 88 to 100), unless the area is in a layer.
        auto clip = ui::div().w(60).h(250).overflow_hidden();
        if (layered)
            clip.child(ui::div().flex_col().absolute().deferred(1).child(
                ui::div().flex_col().overflow_hidden().child(std::move(area))));
        else
            clip.child(std::move(area));
        return ui::div().items_start().child(std::move(clip));
    };
    ClockedSurface c(tree(false));
    c.s.scroll_handle("area")->set_offset({0, 120});
    auto page_down = [&] {
        c.s.mouse_down(left_at({95, 180}));
        c.s.mouse_up(left_at({95, 180}));
        c.wait(200ms);
    };
    page_down();
    EXPECT_EQ(c.offset("area"), 120) << "the bar is cut away: the press is not its";
    c.s.set_root(tree(true));
    EXPECT_EQ(c.offset("area"), 120);
    page_down();
    EXPECT_EQ(c.offset("area"), 295) << "in the layer the bar shows and pages";
}

TEST(ScrollKeys, MoveTheAreaWithTheFocusElseTheOneUnderThePointer) {
    bool stop_space = false;
    auto tree = [&] {
        auto list = ui::div().with_id("list").flex_col().h(100).w(100).flex_none().overflow_y_scroll();
        for (int i = 0; i < 10; ++i)
            list.child(ui::div().with_id("l" + std::to_string(i)).h(50).flex_none().focusable());
        return ui::div().items_start().child(
            ui::div()
                .with_id("page")
                .flex_col()
                .h(200)
                .w(300)
                .overflow_y_scroll()
                .on_key_down([&](const ui::KeyEvent& e, ui::EventContext& cx) {
                    if (stop_space && e.key == "space") cx.stop_propagation();
                })
                .child(std::move(list))
                .child(tall_rows("p", 10, 100)));
    };
    ClockedSurface c(tree());
    struct KeyCase {
        const char* key;
        ui::Modifiers mods;
        float page;  // where the page stands after the key, from 0
    };
    const KeyCase cases[] = {
        {"down", {}, 40},      {"pagedown", {}, 175}, {"space", {}, 175},
        {"end", {}, 900},      {"home", {}, 0},       {"space", {.shift = true}, 0},
        {"up", {}, 0},         {"right", {}, 0},      {"pagedown", {.control = true}, 0},
    };
    // No focus: the page under the pointer.
    c.s.mouse_move({250, 150});
    for (const auto& k : cases) {
        c.s.scroll_handle("page")->set_offset({0, 0});
        c.s.set_root(tree());
        ui::dispatch_key(c.s, k.key, k.mods);
        c.wait(200ms);
        EXPECT_EQ(c.offset("page"), k.page) << k.key << (k.mods.shift ? " shift" : "");
    }
    c.s.scroll_handle("page")->set_offset({0, 0});
    c.s.set_root(tree());
    // A focused row: its list scrolls, and at the list's end the page around it goes on.
    ui::dispatch_click(c.s, "l1");
    ASSERT_EQ(c.s.focused(), "l1");
    ui::dispatch_key(c.s, "end");
    c.wait(200ms);
    EXPECT_EQ(c.offset("list"), 400);
    EXPECT_EQ(c.offset("page"), 0);
    ui::dispatch_key(c.s, "down");
    c.wait(200ms);
    EXPECT_EQ(c.offset("page"), 40);
    // A key a handler took scrolls nothing.
    stop_space = true;
    c.s.set_root(tree());
    ui::dispatch_key(c.s, "space");
    c.wait(200ms);
    EXPECT_EQ(c.offset("page"), 40);
}

}  // namespace

// An area whose list built only the rows serving some offsets asks its owner for a rebuild once a
// scroll leaves them, and not before; an area that names none never asks.
TEST(PartlyBuiltArea, AsksForARebuildOnlyOnceTheScrollLeavesTheOffsetsItsRowsServe) {
    auto handle = std::make_shared<ui::ScrollHandle>();
    auto build = [&](bool partly) {
        if (partly)
            handle->rebuild_outside(-ui::kInfinity, 200);
        else
            handle->clear_built_rows();
        return ui::div().size(400).child(ui::div()
                                             .with_id("list")
                                             .flex_col()
                                             .size(300)
                                             .overflow_y_scroll()
                                             .track_scroll(handle)
                                             .child(tall_rows("r", 20, 100)));
    };
    ClockedSurface c(build(true));
    int asked = 0;
    c.s.on_notify = [&] { ++asked; };
    c.s.wheel({150, 150}, 0, 150);  // at once, as a touchpad moves
    EXPECT_EQ(c.offset("list"), 150);
    EXPECT_EQ(asked, 0);
    c.s.wheel({150, 150}, 0, 100);
    EXPECT_EQ(c.offset("list"), 250);
    EXPECT_EQ(asked, 1);

    // Built again in full, the same moves ask for nothing.
    c.s.set_root(build(false));
    c.s.wheel({150, 150}, 0, -250);
    c.s.wheel({150, 150}, 0, 600);
    EXPECT_EQ(c.offset("list"), 600);
    EXPECT_EQ(asked, 1);
}
