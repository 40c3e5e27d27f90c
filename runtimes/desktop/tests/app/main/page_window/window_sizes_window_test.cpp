// The default app in real windows of the sizes people give it: in a large window the embedded
// photos app's frame reaches the bottom of the page's slot, with no blank band under it; in a
// small one the navigation rail folds to its icons, each entry still drawn, named and clickable,
// and the Files folder and its preview stay side by side.

#include "app/main/page_window/shipped_app_windows.hpp"
#include "ui/focus.hpp"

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

class SmallWindow : public ShippedAppsSuite {};

TEST_F(SmallWindow, TheRailFoldsToReachableIconsAndFilesKeepTheListBesideThePreview) {
    auto [window, page] = open_real_window("vop-ir:small-files", port(),
                                           WindowBounds{20, 40, 560, 420}, "my-kel-computer",
                                           "my-kel-computer");
    ASSERT_TRUE(window && page);
    shipped.push_back({window, page});
    ShippedApp& app = shipped.back();
    ASSERT_TRUE(pump_until(executor, [&] { return page->store() != nullptr; }));
    click(app, "vop-action-nav-files");
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn(app, "view-files-main") && drawn(app, "view-files-preview-panel") &&
               window->width() == 560;
    })) << "Files is drawn in a 560 × 420 window";

    const ui::Rect rail = drawn(app, "view-nav-rail")->bounds;
    EXPECT_LT(rail.width, 210.f);
    const QImage shot = picture(app);
    const std::pair<const char*, const char*> entries[] = {{"home", "Home"},
                                                           {"files", "Files"},
                                                           {"notes", "Notes"},
                                                           {"photos", "Photos"},
                                                           {"settings", "Settings"}};
    for (const auto& [page_id, name] : entries) {
        const std::string id = std::string("vop-action-nav-") + page_id;
        const auto entry = drawn(app, id);
        ASSERT_TRUE(entry) << id;
        const ui::Rect r = entry->bounds;
        EXPECT_GE(r.x, rail.x - 0.5f) << id;
        EXPECT_LE(r.x + r.width, rail.x + rail.width + 0.5f) << id << " leaves the rail";
        EXPECT_LE(bottom_of(r), float(window->height())) << id << " is below the window";
        EXPECT_GT(ink_in(shot, r), 10) << id << " shows no icon";
        // With its label gone from the screen, the entry still says where it leads.
        EXPECT_EQ(ui::accessible_name(*entry->element), name) << id;
    }
    // A folded entry takes the click as the full one did.
    click(app, "vop-action-nav-notes");
    EXPECT_TRUE(pump_until(executor,
                           [&] { return page->store()->page_session().current_page() == "notes"; }));
    click(app, "vop-action-nav-files");
    ASSERT_TRUE(pump_until(executor, [&] {
        return page->store()->page_session().current_page() == "files" &&
               drawn(app, "view-files-main") && drawn(app, "view-files-preview-panel");
    }));

    const ui::Rect list = drawn(app, "view-files-main")->bounds;
    const ui::Rect preview = drawn(app, "view-files-preview-panel")->bounds;
    EXPECT_GT(preview.x, list.x) << "the preview is not right of the list";
    EXPECT_GE(preview.x, list.x + list.width) << "the preview overlaps the list";
    EXPECT_LT(preview.y, bottom_of(list)) << "the preview is below the list";
    EXPECT_LT(list.y, bottom_of(preview)) << "the preview is above the list";
    EXPECT_LE(preview.x + preview.width, float(window->width())) << "the preview leaves the window";
}

}  // namespace
}  // namespace page_window_tests
