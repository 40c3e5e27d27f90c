// The page frame's pointer listeners for swipes and globe drags: attached only while their drag
// runs, moves over the page with the button state, releases wherever they land.

#include "render/renderer/render_fixture.hpp"
#include "render/chrome/page_frame.hpp"
#include "runtime/gesture_states.hpp"

namespace render_tests {
namespace {

using Calls = std::vector<Call>;

Calls pointer_calls(StoreWorld& w) {
    w.host->calls.clear();
    auto surface = lay_out(renderer::render_vop_page(*w.store, w.cx()), {800, 600});
    surface->mouse_move({50, 60}, true);
    surface->mouse_move({70, 80}, false);
    surface->mouse_up({{-30, 700}, ui::MouseButton::Left});  // outside the page
    surface->mouse_up({{10, 10}, ui::MouseButton::Right});
    return w.host->calls;
}

TEST(PageFrameDrags, ListenersFollowTheDragsThatRun) {
    StoreWorld w(kOneViewApp);
    EXPECT_EQ(pointer_calls(w), Calls{});

    w.store->gesture_views().begin_swipe_drag(std::make_shared<SwipeDragState>());
    EXPECT_EQ(pointer_calls(w), (Calls{{"vop_update_swipe_drag", {"held", "50.000000"}},
                                       {"vop_update_swipe_drag", {"up", "70.000000"}},
                                       {"vop_end_swipe_drag", {"-30.000000"}}}));

    w.store->gesture_views().take_swipe_drag();
    w.store->gesture_views().begin_globe_drag(std::make_shared<GlobeDrag>());
    EXPECT_EQ(pointer_calls(w),
              (Calls{{"vop_update_globe_drag", {"held", "50.000000", "60.000000"}},
                     {"vop_update_globe_drag", {"up", "70.000000", "80.000000"}},
                     {"vop_update_globe_drag", {"up", "-30.000000", "700.000000"}}}));
}

}  // namespace
}  // namespace render_tests
