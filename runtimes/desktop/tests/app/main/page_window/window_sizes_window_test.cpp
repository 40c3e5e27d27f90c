// The default app in real windows of the sizes people give it: in a large window the embedded
// photos app's frame reaches the bottom of the page's slot, with no blank band under it.

#include "app/main/page_window/shipped_app_windows.hpp"

namespace page_window_tests {
namespace {

float bottom_of(const ui::Rect& r) {
    return r.y + r.height;
}

class EmbeddedFrameWindow : public ShippedAppsSuite,
                            public ::testing::WithParamInterface<QSize> {};

TEST_P(EmbeddedFrameWindow, ThePhotosFrameFillsItsSlot) {
    const QSize size = GetParam();
    ShippedApp& app = open_photos(kPhotosPlacements[1], "vop-ir:frame-fills",
                                  WindowBounds{0, 0, size.width(), size.height()});
    ASSERT_TRUE(app.page && app.page->store());
    const std::string stage_id = "ashell-stage-photos-app";
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn(app, "view-photos-frame") && drawn(app, stage_id) &&
               app.window->height() == size.height();
    })) << "the embedded library is drawn in a window of its size";

    const ui::Rect slot = drawn(app, "vop-wrapper-content-slot")->bounds;
    const ui::Rect frame = drawn(app, "view-photos-frame")->bounds;
    const ui::Rect stage = drawn(app, stage_id)->bounds;
    EXPECT_NEAR(bottom_of(frame), bottom_of(slot), 0.5f)
        << "frame " << frame.y << "+" << frame.height << " in slot " << slot.y << "+"
        << slot.height;
    // The embedded app's own stage reaches the frame's bottom too: the frame is filled, not only
    // stretched.
    EXPECT_NEAR(bottom_of(stage), bottom_of(frame), 0.5f) << "stage ends at " << bottom_of(stage);
    // And the slot itself ends where the page's padding begins, inside the window.
    EXPECT_LE(bottom_of(slot), float(size.height()));
    EXPECT_GT(bottom_of(slot), float(size.height()) - 40.f) << "slot ends at " << bottom_of(slot);
}

INSTANTIATE_TEST_SUITE_P(LargeWindows, EmbeddedFrameWindow,
                         ::testing::Values(QSize(1920, 1080), QSize(1200, 1000)),
                         [](const auto& info) {
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

}  // namespace
}  // namespace page_window_tests
