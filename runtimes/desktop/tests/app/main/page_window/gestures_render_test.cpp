// A page window's gestures: swipes ended through the page frame's pointer listeners (releases
// outside the page included), globe drags, reader preferences and ambient presets.

#include <gtest/gtest.h>

#include "app/main/page_window/page_window_fixture.hpp"
#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/chrome/page_frame.hpp"
#include "runtime/gesture_states.hpp"
#include "runtime/store_fixture.hpp"

namespace page_window_tests {
namespace {

// Drives swipes, globe drags, reader preferences and ambient presets on a page window and reads
// the outcome back from the window's runtime store. A drag begins through a call on the window or
// a press on a drawn globe, and it ends through another call or through mouse events on a surface
// built from the page. The drag is kept in the store and not in the surface, so a test can draw a
// new frame for each event and still continue the same drag. Steps under test write into the "log"
// node, where the checks look for their traces.
constexpr const char* kStackPage = R"({"id":"home","type":"view","children":[
    {"id":"stack","type":"view","children":[{"id":"a","type":"text"},{"id":"b","type":"text"}]},
    {"id":"log","type":"text"}]})";

class Gestures : public PageWindowFixture {
protected:
    // The app's pages are written before a test opens its window. "other" is there for the swipe
    // that navigates.
    void SetUp() override {
        PageWindowFixture::SetUp();
        write_app({{"home", kStackPage}, {"other", R"({"id":"other","type":"view"})"}});
    }

    // The page as the window draws it, with its listeners, on a 800 x 1000 surface.
    std::unique_ptr<ui::Surface> frame(NativeVopIrWindow& window) {
        auto surface = std::make_unique<ui::Surface>();
        // This size is what puts points such as y = -20 or y = 1200 outside the page.
        surface->set_viewport({800, 1000});
        surface->set_root(renderer::render_vop_page(*window.store(), window.ui_cx()));
        return surface;
    }
    // Builds a drag pressed at x = 100 on "stack" that has not moved yet. The caller picks the
    // index the stack goes to next and the steps, as JSON, for a swipe to the right, to the left
    // and for "swipe".
    static std::shared_ptr<SwipeDragState> swipe(std::uint64_t next, std::string right,
                                                 std::string left, std::string any) {
        auto drag = std::make_shared<SwipeDragState>();
        drag->key = "stack";
        drag->right_steps = steps(right);
        drag->left_steps = steps(left);
        drag->swipe_steps = steps(any);
        drag->next_index = next;
        drag->start_x = drag->current_x = 100;
        return drag;
    }
    // Gives the value as JSON text, so a string comes with its quotes ("\"right\"") and a boolean
    // as true. Nothing comes back when "log" has no state or lacks the key, which is how the tests
    // see that no step ran.
    static std::optional<std::string> state_of(const VopRuntimeStore& store, const char* key) {
        auto it = store.node_states().states().find("log");
        if (it == store.node_states().states().end()) return std::nullopt;
        const core::JsonValue* value = it->second.find(key);
        return value ? std::optional(value->to_string()) : std::nullopt;
    }
    // Reads the override and not the page's own prop, so an empty result means that nobody wrote
    // an index.
    static std::optional<std::string> active_index(const VopRuntimeStore& store) {
        auto it = store.node_states().prop_overrides().find("stack");
        if (it == store.node_states().prop_overrides().end()) return std::nullopt;
        const core::JsonValue* value = it->second.find("activeIndex");
        return value ? std::optional(value->to_string()) : std::nullopt;
    }
};

constexpr const char* kLogRight =
    R"([{"target":"log","set":{"state":{"dir":"$args.direction","idx":"$args.index"}}}])";
// Writes a different key than the right-hand steps, so a run of the wrong list shows up.
constexpr const char* kLogLeft = R"([{"target":"log","set":{"state":{"left":true}}}])";

// The limit itself counts: 148 - 100 = 48 is a swipe and 47 is not, and the same holds to the left
// with 52 and 53. Both directions write the drag's next index to the stack.
TEST_F(Gestures, ASwipeNeeds48PixelsBetweenPressAndRelease) {
    struct Case {
        float release_x;  // the press was at 100
        std::uint64_t next;
        std::optional<std::string> active, dir, idx, left;
    } cases[] = {
        {147, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {53, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {148, 1, "1", "\"right\"", "1", std::nullopt},
        {52, 1, "1", std::nullopt, std::nullopt, "true"},
        {400, 0, "0", "\"right\"", "0", std::nullopt},  // the last card leads back to the first
    };
    // Each row has a window of its own, so nothing carries over: the row for 52 expects no "dir"
    // although the row before it wrote one.
    for (const auto& c : cases) {
        auto& window = open(0);
        window.vop_begin_swipe_drag(swipe(c.next, kLogRight, kLogLeft, "[]"));
        // Counted after the drag has begun, so a redraw asked for by the start cannot pass for the
        // one the release must ask for.
        const std::uint64_t renders = window.render_requests();
        auto surface = frame(window);
        // No move comes before the release, so the distance must be taken from the release point;
        // the drag's current_x still equals its start.
        surface->mouse_up({{c.release_x, 300}, ui::MouseButton::Left});
        const VopRuntimeStore& store = *window.store();
        EXPECT_EQ(store.gesture_views().swipe_drag(), nullptr) << c.release_x;
        EXPECT_EQ(active_index(store), c.active) << c.release_x;
        EXPECT_EQ(state_of(store, "dir"), c.dir) << c.release_x;
        EXPECT_EQ(state_of(store, "idx"), c.idx) << c.release_x;
        EXPECT_EQ(state_of(store, "left"), c.left) << c.release_x;
        EXPECT_GT(window.render_requests(), renders) << c.release_x;  // a short drag redraws too
        close(window);
    }
}

TEST_F(Gestures, OnlyASwipeStepOnTheStackKeepsTheHostFromWritingTheIndex) {
    // "next" counts on from the index in force when the step runs, so the result tells whether the
    // host had written its own index first.
    constexpr const char* kNext = R"([{"target":"stack","set":{"props":{"activeIndex":"next"}}}])";
    auto& window = open(0);
    const VopRuntimeStore& store = *window.store();
    // On "swipe" the step alone moves the stack: from the node's 0 to 1, not from 2 to 3.
    window.vop_begin_swipe_drag(swipe(2, "[]", "[]", kNext));
    // Released at 200, 100 pixels right of the press and well past the limit.
    window.vop_end_swipe_drag(200);
    EXPECT_EQ(active_index(store), "1");
    // On "swipe-right" the host writes 2 first and the step moves on from there.
    store_tests::forget_every_prop_override(*window.store());
    // The same step now stands in the list for the right, which does not hold the host back: it
    // writes 2, and "next" makes that 3.
    window.vop_begin_swipe_drag(swipe(2, kNext, "[]", "[]"));
    window.vop_end_swipe_drag(200);
    EXPECT_EQ(active_index(store), "3");
}

TEST_F(Gestures, MovesFollowTheHeldButtonAndAReleaseOutsideThePageEndsTheSwipe) {
    auto& window = open(0);
    const VopRuntimeStore& store = *window.store();
    window.vop_begin_swipe_drag(swipe(1, kLogRight, kLogLeft, "[]"));
    // The button is held, so the move only updates the drag and leaves it open.
    frame(window)->mouse_move({130, 300}, true);
    ASSERT_NE(store.gesture_views().swipe_drag(), nullptr);
    EXPECT_EQ(store.gesture_views().swipe_drag()->current_x, 130);
    // Let go outside the window, 60 px right of the press.
    frame(window)->mouse_up({{160, -20}, ui::MouseButton::Left});
    EXPECT_EQ(store.gesture_views().swipe_drag(), nullptr);
    EXPECT_EQ(state_of(store, "dir"), "\"right\"");

    // A move without the button drops the drag: no swipe, whatever the distance.
    window.vop_begin_swipe_drag(swipe(1, kLogRight, kLogLeft, "[]"));
    // Clears the "dir" left by the first swipe; otherwise the last check would find that old
    // value.
    store_tests::forget_every_node_state(*window.store());
    frame(window)->mouse_move({400, 300}, false);
    EXPECT_EQ(store.gesture_views().swipe_drag(), nullptr);
    EXPECT_EQ(state_of(store, "dir"), std::nullopt);
}

TEST_F(Gestures, ASwipeThatNavigatesMovesThePage) {
    auto& window = open(0);
    window.vop_begin_swipe_drag(
        swipe(1, R"([{"target":"_root","set":{"page":"other"},"navigate":"other"}])", "[]", "[]"));
    window.vop_end_swipe_drag(160);
    EXPECT_EQ(window.store()->page_session().current_page(), "other");
}

TEST_F(Gestures, GlobeDragsTurnAndTiltTheView) {
    auto& window = open(0);
    const VopRuntimeStore& store = *window.store();
    struct Case {
        double lon, lat;
        float dx, dy;
        double want_lon, want_lat;
    } cases[] = {
        {10, 0, 100, 0, -35, 0}, {179, 0, -10, 0, -176.5, 0},
        {0, 0, 0, 400, 0, 80},  // clamped, not 140
        {0, 0, 0, -400, 0, -80}, {-170, 20, 40, -20, 172, 13},
    };
    for (const auto& c : cases) {
        // The drag carries the centre and the pointer position it started from. Rows share one
        // window and do not release, so each new drag takes the place of the one before. The page
        // has no node "g"; the view is kept by id alone.
        window.vop_begin_globe_drag(
            std::make_shared<GlobeDrag>(GlobeDrag{"g", c.lon, c.lat, 200, 450, 0}));
        // Through the page frame's move listener, with the button held.
        frame(window)->mouse_move({200 + c.dx, 450 + c.dy}, true);
        const GlobeViewState& view = *store.gesture_views().globe_views().at("g");
        EXPECT_NEAR(view.longitude, c.want_lon, 1e-4) << c.lon << " " << c.dx;
        EXPECT_NEAR(view.latitude, c.want_lat, 1e-4) << c.lat << " " << c.dy;
        // A view first made by a drag has the shell "all".
        EXPECT_EQ(view.shell, "all");
        ASSERT_NE(store.gesture_views().globe_drag(), nullptr);
    }
    // A release outside the page ends the drag; the view stays where it was turned.
    frame(window)->mouse_up({{-5, 1200}, ui::MouseButton::Left});
    EXPECT_EQ(store.gesture_views().globe_drag(), nullptr);
    // 172 is the longitude the last row turned to.
    EXPECT_NEAR(store.gesture_views().globe_views().at("g")->longitude, 172, 1e-4);
}

// Two globes drawn by their renderer: "g" at its default centre (22° N, 18° E), "h" at 170° E.
constexpr const char* kGlobePage = R"({"id":"home","type":"view","children":[
    {"id":"g","type":"globe","props":{"height":240}},
    {"id":"h","type":"globe","props":{"height":240,"lng":170}}]})";

TEST_F(Gestures, PressingAGlobeStartsADragThatPointerMovesTurn) {
    // The renderers must be registered and the page replaced before a window opens, or no globe
    // would be drawn to press.
    app_modules::register_all_renderers();
    write_app({{"home", kGlobePage}});
    // The same rates apply from the drawn centres: 18 - 45 = -27, 170 + 45 = 215 wraps to -145,
    // and 22 + 105 = 127 stops at 80. "h" sets only its longitude and keeps the default latitude.
    struct Case {
        const char* id;
        float dx, dy;
        double want_lon, want_lat;
    } cases[] = {{"g", 100, 0, -27, 22}, {"h", -100, 0, -145, 22}, {"g", 0, 300, 18, 80}};
    // A new window for each row gives "g" its default centre again; the third row expects
    // longitude 18, not the -27 of the first.
    for (const auto& c : cases) {
        auto& window = open(0);
        const VopRuntimeStore& store = *window.store();
        auto surface = frame(window);
        const std::string viewport = std::string("globe-vp-") + c.id;
        auto found = ui::find(surface->root(), viewport);
        ASSERT_TRUE(found) << viewport;
        // The wanted angles hold only if the drag starts at the middle of the viewport, so the
        // moves are measured from there.
        const ui::Point press{found->bounds.x + found->bounds.width / 2,
                              found->bounds.y + found->bounds.height / 2};
        ASSERT_TRUE(ui::dispatch_press(*surface, viewport));
        ASSERT_NE(store.gesture_views().globe_drag(), nullptr);
        frame(window)->mouse_move({press.x + c.dx, press.y + c.dy}, true);
        // A reference to the view in the store, so the check after the drag has ended reads the
        // view's current longitude and not a copy.
        const GlobeViewState& view = *store.gesture_views().globe_views().at(c.id);
        EXPECT_NEAR(view.longitude, c.want_lon, 1e-4) << c.id << " " << c.dx;
        EXPECT_NEAR(view.latitude, c.want_lat, 1e-4) << c.id << " " << c.dy;
        // A move without the button ends the drag; a later held move turns nothing.
        frame(window)->mouse_move({press.x, press.y}, false);
        EXPECT_EQ(store.gesture_views().globe_drag(), nullptr);
        frame(window)->mouse_move({press.x + 50, press.y + 50}, true);
        EXPECT_NEAR(view.longitude, c.want_lon, 1e-4);
        close(window);
    }
}

TEST_F(Gestures, GlobeModeShellAndProps) {
    auto& window = open(0);
    const VopRuntimeStore& store = *window.store();
    // With no view for "g" yet, the call makes one with the given shell, mode, latitude and
    // longitude, in that order.
    window.vop_set_globe_shell("g", "leo", 1, 12.5, -40);
    const GlobeViewState& view = *store.gesture_views().globe_views().at("g");
    EXPECT_EQ(view.shell, "leo");
    EXPECT_EQ(view.mode, 1);
    EXPECT_EQ(view.latitude, 12.5);
    EXPECT_EQ(view.longitude, -40);
    window.vop_set_globe_mode("g", 0, 0, 0);  // an existing view keeps its centre and shell
    EXPECT_EQ(view.mode, 0);
    EXPECT_EQ(view.latitude, 12.5);
    EXPECT_EQ(view.shell, "leo");
    // 95 is cut to 80, the same bound as for drags.
    window.vop_set_node_prop("g", "lat", 95.0);
    window.vop_set_node_prop("g", "lon", 33);
    window.vop_set_node_prop("g", "lng", "7");  // not a number: the view keeps its longitude
    EXPECT_EQ(view.latitude, 80);
    EXPECT_EQ(view.longitude, 33);
}

TEST_F(Gestures, ReaderPreferencesAndAmbientPresets) {
    auto& window = open(0);
    const VopRuntimeStore& store = *window.store();
    // Rows run in order on one window, and each expects what the earlier ones left: the font rows
    // still see 0.9 from "sm". Names and values must match in letter case: "Serif" turns the serif
    // font off again, and "Font" does not turn it on.
    struct Case {
        std::string name, value;
        float scale;
        bool serif;
    } cases[] = {
        {"scale", "lg", 1.15f, false},  {"scale", "md", 1.0f, false},
        {"scale", "sm", 0.9f, false},   {"font", "serif", 0.9f, true},
        {"font", "Serif", 0.9f, false}, {"Font", "serif", 0.9f, false},
    };
    for (const auto& c : cases) {
        window.vop_set_reader_pref(c.name, c.value);
        EXPECT_EQ(store.page_chrome().reader_scale(), c.scale) << c.name << c.value;
        EXPECT_EQ(store.page_chrome().reader_serif(), c.serif) << c.name << c.value;
    }
    window.vop_set_reader_pref("paper", "sepia");
    window.vop_set_reader_pref("measure", "wide");
    EXPECT_EQ(store.page_chrome().reader_paper(), "sepia");
    EXPECT_EQ(store.page_chrome().reader_measure(), "wide");
    // The second preset under the same id replaces the first.
    window.vop_set_ambient_preset("fx", "storm");
    window.vop_set_ambient_preset("fx", "calm");
    EXPECT_EQ(store.gesture_views().ambient_presets().at("fx"), "calm");
}

}  // namespace
}  // namespace page_window_tests
