// The default app's photos page in small real windows: the embedded library scrolls by the wheel
// inside its own box, and what scrolls out of that box is cut there, the library's search field
// (a native widget over the painted page) included, so it never lands on the app's own header.
// The month headings keep their count apart from their title however narrow the column is.

#include <QImage>
#include <QLineEdit>

#include "app/main/page_window/shipped_app_windows.hpp"

namespace page_window_tests {
namespace {

// The first element of the tree whose own text begins with `prefix`.
const ui::Element* element_starting_with(const ui::Element& e, std::string_view prefix) {
    if (e.has_text() && e.text().starts_with(prefix)) return &e;
    for (const auto& c : e.children)
        if (const ui::Element* found = element_starting_with(c, prefix)) return found;
    return nullptr;
}

QRect pixels(const ui::Rect& r) {
    return QRect(int(r.x), int(r.y), int(r.width), int(r.height));
}

class NarrowPhotosWindow : public ShippedAppsSuite,
                           public ::testing::WithParamInterface<QSize> {};

TEST_P(NarrowPhotosWindow, ScrolledLibraryStaysInsideItsBoxAndHeadingsKeepAGap) {
    const QSize size = GetParam();
    auto [window, page] = open_real_window("vop-ir:narrow-photos", port(),
                                           WindowBounds{20, 40, size.width(), size.height()},
                                           "my-kel-computer", "my-kel-computer");
    ASSERT_TRUE(window && page);
    shipped.push_back({window, page});
    ShippedApp& app = shipped.back();
    ASSERT_TRUE(pump_until(executor, [&] { return page->store() != nullptr; }));
    click(app, "vop-action-nav-photos");

    const std::string stage_id = "ashell-stage-photos-app";
    const std::string avatar_id = "account-user-menu-login-0";
    QLineEdit* search = nullptr;
    ASSERT_TRUE(pump_until(executor, [&] {
        for (const auto& [key, editor] : page->store()->text_fields().line_inputs())
            if (key.find("library-search") != std::string::npos && editor)
                search = qobject_cast<QLineEdit*>(editor->widget());
        return search && search->isVisible() && drawn(app, stage_id) && drawn(app, avatar_id) &&
               element_starting_with(window->surface().root(), "February 2025");
    })) << "the library, its search field and the app's own header are drawn";
    const QRect avatar = pixels(drawn(app, avatar_id)->bounds);
    const QImage header_before = picture(app).copy(avatar);
    const float search_before = ui::find(window->surface().root(), "view-photos-app-library-search-box")->bounds.y;

    // Five wheel notches down over the library's photos.
    const QRect stage = pixels(drawn(app, stage_id)->bounds).intersected(window->rect());
    const QPoint over = window->mapToGlobal(stage.center());
    window->raise();
    window->activateWindow();
    xdotool(executor, {"windowfocus", "--sync", QString::number(window->winId())});
    xdotool(executor, {"mousemove", QString::number(over.x()), QString::number(over.y())});
    for (int i = 0; i < 5; ++i) xdotool(executor, {"click", "5"});
    ASSERT_TRUE(pump_until(executor, [&] {
        const auto box = drawn(app, "view-photos-app-library-search-box");
        return box && box->bounds.y < search_before - 100;
    })) << "the library scrolled";
    pump_until(executor, [&] { return search->geometry().y() < int(search_before) - 100; });

    // The part of the search field on screen is inside the library's box, clear of the header.
    const QRect field = search->geometry();
    const QRegion shown = (search->mask().isEmpty() ? QRegion(search->rect()) : search->mask())
                              .intersected(search->rect())
                              .translated(field.topLeft());
    const QRect box = pixels(drawn(app, stage_id)->bounds);
    EXPECT_TRUE(shown.subtracted(QRegion(box.adjusted(-1, -1, 1, 1))).isEmpty())
        << "field at " << field.y() << ", box from " << box.y();
    EXPECT_FALSE(shown.intersects(avatar)) << "the search field covers the app's account button";
    // And the header's button looks as it did before the scroll, ink for ink.
    EXPECT_EQ(picture(app).copy(avatar), header_before) << "the header's button was drawn over";

    // A month heading: its count starts clear of its title.
    const ui::Element* title = element_starting_with(window->surface().root(), "February 2025");
    const ui::Element* count = element_starting_with(window->surface().root(), "2 photos");
    ASSERT_TRUE(title && count);
    EXPECT_GE(count->layout.bounds.x - title->layout.bounds.right(), 8.f)
        << "title ends at " << title->layout.bounds.right() << ", count starts at "
        << count->layout.bounds.x;
}

INSTANTIATE_TEST_SUITE_P(SmallWindows, NarrowPhotosWindow,
                         ::testing::Values(QSize(560, 420), QSize(700, 500)),
                         [](const auto& info) {
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

}  // namespace
}  // namespace page_window_tests
