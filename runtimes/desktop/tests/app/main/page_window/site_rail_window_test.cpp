// A site window's page rail in a real window: the site's folder path makes a long rail title, which
// is cut short inside the rail so the light/dark button beside it stays in reach and works.

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include "app/main/page_window/page_window_fixture.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "render/app_modules/app_modules.hpp"
#include "runtime/store.hpp"
#include "support/test_paths.hpp"
#include "ui/surface/testing.hpp"

namespace page_window_tests {
namespace {

// Columns of the rectangle (window pixels) holding a pixel much darker than the rail's light
// background: where text is drawn.
std::vector<int> inked_columns(const QImage& image, const ui::Rect& r) {
    std::vector<int> columns;
    for (int x = int(r.x); x < int(r.x + r.width) && x < image.width(); ++x) {
        for (int y = int(r.y); y < int(r.y + r.height) && y < image.height(); ++y) {
            if (qGray(image.pixel(x, y)) < 140) {
                columns.push_back(x);
                break;
            }
        }
    }
    return columns;
}

class SiteRailWindow : public PageWindowFixture {
protected:
    ui::Window* window = nullptr;
    NativeVopIrWindow* page = nullptr;

    void SetUp() override {
        PageWindowFixture::SetUp();
        app_modules::register_all_renderers();
        page_window::app_load_env().where.repo_root = fs::path(KEL_REPO_ROOT);
        // A folder whose name alone is wider than the rail and has no place to break a line.
        site = apps.path() / "NotesKeptForManyYearsOfWalkingTheHills" / "field-notes";
        fs::create_directories(site.parent_path());
        fs::copy(test_support::fixture("sites/field-notes"), site, fs::copy_options::recursive);
        std::tie(window, page) =
            open_real_window("vop-ir:vop-site:field-notes", 0, WindowBounds{40, 40, 1380, 880},
                             "vop-site:" + site.string(), "field-notes");
        ASSERT_TRUE(window && page);
        ASSERT_TRUE(pump_until(executor, [&] { return page->store() != nullptr; }))
            << page->load_error().value_or("no store");
    }
    void TearDown() override {
        delete window;
        PageWindowFixture::TearDown();
    }

    std::optional<ui::Found> drawn(std::string_view id) const {
        return ui::find(window->surface().root(), id);
    }
    // The text the theme button draws.
    std::string button_glyph() const {
        const auto b = drawn("showcase-dsl-theme-btn");
        if (!b) return "<none>";
        std::string text = b->element->text();
        for (const ui::Element& child : b->element->children) text += child.text();
        return text;
    }
    QImage shot() const {
        return QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
    }

    fs::path site;
};

TEST_F(SiteRailWindow, ALongTitleIsCutShortAndTheThemeButtonStaysInTheRailAndWorks) {
    ASSERT_TRUE(pump_until(executor, [&] { return drawn("site-rail-toggle-pill").has_value(); }));
    click_element(executor, *window, "site-rail-toggle-pill");
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn("showcase-dsl-page-rail").has_value() && drawn("showcase-dsl-theme-btn");
    }));
    // Light first, where the title's dark ink stands out on the rail.
    page->store()->page_chrome().set_dark(false);
    page->request_render();
    ASSERT_TRUE(pump_until(executor, [&] { return button_glyph() == "\u2600"; }));

    const auto rail = drawn("showcase-dsl-page-rail");
    const auto title = drawn("showcase-dsl-rail-title");
    const auto button = drawn("showcase-dsl-theme-btn");
    ASSERT_TRUE(rail && title && button);
    const std::string full_title = "vop-site:" + site.string() + " (" +
                                   std::to_string(page->store()->bundle().pages.size()) + ")";
    ASSERT_EQ(title->element->text(), full_title);

    // The button keeps its own size, inside the rail (and so inside the window), right of the title.
    EXPECT_EQ(rail->bounds.x, 0.f);
    EXPECT_EQ(rail->bounds.width, 210.f);
    EXPECT_GT(button->bounds.width, 10.f);
    EXPECT_GE(button->bounds.x, rail->bounds.x);
    EXPECT_LE(button->bounds.right(), rail->bounds.right());
    EXPECT_LE(button->bounds.right(), float(window->width()));
    EXPECT_LE(title->bounds.right(), button->bounds.x);
    EXPECT_GE(title->bounds.x, rail->bounds.x);
    // On one line, not wrapped down the rail.
    EXPECT_LT(title->bounds.height, 24.f);

    // What is drawn of the title stays in its box: ink starts at its left edge and stops before
    // the button, and nothing is drawn between the two.
    QImage image;
    std::vector<int> inked;
    const ui::Rect row{title->bounds.x, title->bounds.y, button->bounds.x - title->bounds.x,
                       title->bounds.height};
    ASSERT_TRUE(pump_until(executor, [&] {
        image = shot();
        inked = inked_columns(image, row);
        return !inked.empty();
    }));
    image.save(QStringLiteral("site_rail_window.png"));
    EXPECT_LT(inked.front(), int(title->bounds.x) + 4);
    EXPECT_LT(inked.back(), int(title->bounds.right()));
    // Most of the box is written in: the title is cut at its end, not left blank.
    EXPECT_GT(inked.back(), int(title->bounds.x + title->bounds.width * 0.8f));

    // A click on the button switches the theme: the store's flag, the glyph and the rail's colour.
    click_element(executor, *window, "showcase-dsl-theme-btn");
    ASSERT_TRUE(pump_until(executor, [&] { return page->store()->page_chrome().dark(); }));
    ASSERT_TRUE(pump_until(executor, [&] { return button_glyph() == "\u263E"; }));
    ASSERT_TRUE(pump_until(executor, [&] {
        const QColor at = shot().pixelColor(int(rail->bounds.x) + 4, int(rail->bounds.bottom()) - 60);
        return at == QColor(0x16, 0x18, 0x1d);
    }));
}

}  // namespace
}  // namespace page_window_tests
