// Paragraphs that mix bold, links, code and formulas read word by word in real windows: Settings
// → About of the default app and the showcase's Markdown page, reached by clicks as a person
// would, their words counted by the ink in the window's pixels (a lost space joins two words).

#include <functional>

#include "app/main/page_window/shipped_app_windows.hpp"
#include "support/ink_words.hpp"
#include "ui/surface/testing.hpp"
#include "ui/text/text.hpp"

namespace page_window_tests {
namespace {

class InlineTextWindows : public ShippedAppsSuite {
protected:
    // The drawn text element beginning with `start`, once it is on screen and the window's
    // pixels show the frame it was laid out for.
    const ui::Element* shown_text(ShippedApp& app, std::string_view start) {
        const ui::Element* found = nullptr;
        auto find = [&] {
            found = nullptr;
            std::function<void(const ui::Element&)> walk = [&](const ui::Element& e) {
                if (!found && e.has_text() && e.text().starts_with(start)) found = &e;
                for (const auto& c : e.children) walk(c);
            };
            walk(app.window->surface().root());
            return found && found->layout.bounds.bottom() <= float(app.window->height());
        };
        if (!pump_until(executor, find)) return nullptr;
        // A few more frames so the X server holds the one just drawn.
        int settled = 0;
        pump_until(executor, [&] { return ++settled > 5; });
        return find() ? found : nullptr;
    }
};

TEST_F(InlineTextWindows, SettingsAboutReadsWordByWord) {
    ShippedApp& app = open_shipped("my-kel-computer", "vop-ir:inline-about", 20);
    click(app, "vop-action-nav-settings");
    click(app, "vop-action-settings-about-toggle");
    const ui::Element* about = shown_text(app, "My Kel Computer shows");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), "My Kel Computer shows the pages of the apps on this machine.");
    // "My Kel Computer" is bold, the rest regular: twelve words, each apart.
    EXPECT_EQ(test_support::ink_words(picture(app), *about), 12);
}

TEST_F(InlineTextWindows, TheShowcaseMarkdownParagraphReadsWordByWord) {
    ShippedApp& app = open_shipped("showcase-dsl", "vop-ir:inline-markdown", 20);
    // Wide enough for the words before the formula to share its line.
    app.window->resize(1280, 760);
    click(app, "vop-action-nav-markdown");
    const ui::Element* para = shown_text(app, "A paragraph with");
    ASSERT_NE(para, nullptr);
    // The words before the formula: "A paragraph with bold, italic, struck and inline code, a link
    // to notes and a web link. Inline math", the comma after the code set apart by its padding.
    ui::TextStyle style;
    style.family = "Inter";
    para->style.text.apply_to(style);
    std::optional<ui::Rect> formula;
    for (const auto& box : ui::run_boxes(para->runs, style, para->layout.bounds))
        if (para->runs[box.run].image && !formula) formula = box.box;
    ASSERT_TRUE(formula) << "the formula is a picture in the line";
    ASSERT_NEAR(formula->y, para->layout.bounds.y, 1) << "on the paragraph's first line";
    EXPECT_EQ(test_support::ink_words(picture(app), *para, formula->x), 20);
}

}  // namespace
}  // namespace page_window_tests
