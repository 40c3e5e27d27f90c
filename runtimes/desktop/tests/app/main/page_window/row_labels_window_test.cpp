// A label at the head of a row of buttons reads on their line: the default app's language
// switch and the photo library's filters, through the real window, by where their ink lies.

#include "app/main/page_window/shipped_app_windows.hpp"

namespace page_window_tests {
namespace {

struct RowLabel {
    const char* app;
    const char* nav;  // empty: the app opens on the page
    const char* label;
    const char* button;  // the button beside the label
};

// The first row of the rectangle (window pixels) that holds ink, or -1.
int first_inked_row(const QImage& image, const ui::Rect& r) {
    for (int y = int(r.y); y < int(r.y + r.height) && y < image.height(); ++y)
        for (int x = int(r.x); x < int(r.x + r.width) && x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 140) return y;
    return -1;
}

class RowLabelsWindow : public ShippedAppsSuite {
protected:
    // Wide enough for each row to keep its label and buttons on one line.
    ShippedApp& open_wide(const std::string& app, const std::string& key) {
        auto [window, page] =
            open_real_window(key, port(), WindowBounds{20, 40, 1400, 1000}, app, app);
        EXPECT_TRUE(window && page) << app;
        shipped.push_back({window, page});
        EXPECT_TRUE(pump_until(executor, [&] { return page && page->store() != nullptr; }));
        return shipped.back();
    }
};

TEST_F(RowLabelsWindow, ALabelsInkStartsOnTheLineOfItsButtonsText) {
    const RowLabel rows[] = {
        {"my-kel-computer", "vop-action-nav-settings", "Language", "vop-action-locale-en"},
        {"kel-photos", "", "Sort", "vop-action-filter-newest"},
        {"kel-photos", "", "Show", "vop-action-filter-all"},
        {"kel-photos", "", "Place", "vop-action-filter-anywhere"},
    };
    for (const RowLabel& row : rows) {
        ShippedApp& app = open_wide(row.app, std::string("vop-ir:labels-") + row.label);
        if (*row.nav) click(app, row.nav);
        ASSERT_TRUE(drawn_soon(app, row.button)) << row.button;
        const ui::Element* label = nullptr;
        ASSERT_TRUE(pump_until(executor, [&] {
            label = element_with_text(app.window->surface().root(), row.label);
            return label != nullptr;
        })) << row.label;
        const QImage shot = picture(app);
        const ui::Rect button = drawn(app, row.button)->bounds;
        // The label's column over the whole height of the button beside it.
        const ui::Rect column{label->layout.bounds.x, button.y, label->layout.bounds.width,
                              button.height};
        const int label_top = first_inked_row(shot, column);
        const int button_top = first_inked_row(shot, button);
        ASSERT_GE(label_top, 0) << row.label << " is not drawn beside " << row.button;
        ASSERT_GE(button_top, 0) << row.button;
        EXPECT_NEAR(label_top, button_top, 2)
            << row.label << " starts at " << label_top << ", its button's text at " << button_top;
    }
}

}  // namespace
}  // namespace page_window_tests
