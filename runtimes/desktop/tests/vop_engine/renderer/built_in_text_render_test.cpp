// The built-in pages whose paragraphs mix styles, as a reader sees them: the showcase's Markdown
// page, Settings → About in the default app, and a chat body. Words are counted by their ink.
// Also what the showcase's disclosure shows as it is clicked.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "render_fixture.hpp"
#include "ui/surface.hpp"
#include "ui/testing.hpp"
#include "ui/text.hpp"
#include "vop_engine/renderer/builtin_renderers.hpp"
#include "vop_engine/renderer/chat_parts.hpp"
#include "vop_engine/renderer/page_frame.hpp"
#include "vop_engine/runtime/app_bundle.hpp"
#include "vop_engine/runtime/store.hpp"

namespace {

using render_tests::find_element;

const std::filesystem::path kTinkets = std::filesystem::path(KEL_REPO_ROOT) / "tinkets";

// Words of a text element counted by their ink: spans of columns with ink down to each line's
// baseline (so underlines join nothing), split where at least three blank columns lie; at these
// sizes letters stand at most 2 px apart, words at least 3. `until` ends the count early.
int ink_words(const QImage& img, const ui::Element& text, float until = 1e9f) {
    ui::TextStyle style;
    text.style.text.apply_to(style);
    const ui::Rect& r = text.layout.bounds;
    const float line = ui::line_height_px(style);
    const float baseline = ui::shared_text_measurer().first_baseline(text.runs, style, r.width);
    const QRgb paper = img.pixel(int(r.x) + 1, int(r.y) + 1);
    auto ink = [&](int x, int y) { return std::abs(qGray(img.pixel(x, y)) - qGray(paper)) > 30; };
    int words = 0, blank = 3;
    for (int x = int(r.x); x < int(std::min(r.right(), until)); ++x) {
        bool any = false;
        for (float top = r.y; top < r.bottom() - 1 && !any; top += line)
            for (int y = int(top); y <= int(top + baseline) && !any; ++y) any = ink(x, y);
        if (!any) {
            ++blank;
            continue;
        }
        if (blank >= 3) ++words;
        blank = 0;
    }
    return words;
}

struct BuiltInPage {
    std::unique_ptr<VopRuntimeStore> store;
    std::unique_ptr<ui::Surface> surface;
    QImage image;

    BuiltInPage(std::string_view app, std::string_view page, float height = 1400) {
        renderer::register_builtin_renderers();
        auto bundle =
            VopAppBundle::load_from_dir(kTinkets / std::string(app) / ".vop", std::string(app));
        EXPECT_TRUE(bundle) << (bundle ? "" : bundle.error());
        if (!bundle) return;
        runtime::StoreEnv env = runtime::StoreEnv::system();
        env.new_scroll_handle = [] { return std::make_shared<ui::ScrollHandle>(); };
        store = std::make_unique<VopRuntimeStore>(std::move(*bundle), std::string(page),
                                                  std::move(env));
        store->set_locale("en");
        store->viewport = {1280, height};
    }
    void draw() {
        surface = render_tests::lay_out(renderer::render_vop_page(*store, renderer::UiCx{}),
                                        {1280, store->viewport[1]});
        image = ui::render_offscreen(*surface);
    }
    const ui::Element* text_starting(std::string_view start) const {
        return find_element(surface->root(),
                            [&](const ui::Element& e) { return e.text().starts_with(start); });
    }
};

TEST(BuiltInText, TheShowcaseMarkdownParagraphReadsWordByWord) {
    BuiltInPage page("showcase-dsl", "markdown");
    ASSERT_TRUE(page.store);
    page.draw();
    const ui::Element* para = page.text_starting("A paragraph with");
    ASSERT_NE(para, nullptr);
    // The words before the formula: "A paragraph with bold, italic, struck and inline code, a link
    // to notes and a web link. Inline math", the comma after the code set apart by its padding.
    ui::TextStyle style;
    style.family = "Inter";
    para->style.text.apply_to(style);
    std::optional<ui::Rect> formula;
    const ui::Rect& b = para->layout.bounds;
    for (const auto& box : ui::run_boxes(para->runs, style, b))
        if (para->runs[box.run].image && !formula) formula = box.box;
    ASSERT_TRUE(formula) << "the formula is a picture in the line";
    EXPECT_NEAR(formula->y, b.y, 1) << "on the paragraph's first line";
    EXPECT_EQ(ink_words(page.image, *para, formula->x), 20);
}

TEST(BuiltInText, SettingsAboutReadsWordByWord) {
    BuiltInPage page("my-kel-computer", "settings");
    ASSERT_TRUE(page.store);
    // What the About button's click does.
    page.store->node_state["settings-about-text"].insert_or_assign("open", core::JsonValue(true));
    page.draw();
    const ui::Element* about = page.text_starting("My Kel Computer shows");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), "My Kel Computer shows the pages of the apps on this machine.");
    EXPECT_EQ(ink_words(page.image, *about), 12);
}

TEST(BuiltInText, AChatBodyReadsWordByWord) {
    const VopTheme theme =
        VopTheme::from_axes_with_tone(std::nullopt, std::nullopt, std::nullopt, false);
    auto surface = render_tests::lay_out(
        ui::div().p(20).bg(ui::Color::rgb(theme.bg)).child(renderer::chat_markdown_body(
            "Run `kel build` with **care** and read [the guide](https://example.org) first.",
            theme, renderer::UiCx{})),
        {600, 120});
    const QImage image = ui::render_offscreen(*surface);
    const ui::Element* body = find_element(
        surface->root(), [](const ui::Element& e) { return e.text().starts_with("Run "); });
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(ink_words(image, *body), 10)
        << "Run kel build with care and read the guide first.";
}

TEST(BuiltInShowcase, TheDisclosureOpensAndClosesAgain) {
    BuiltInPage page("showcase-dsl", "layout");
    ASSERT_TRUE(page.store);
    const VopJsonNode* toggle = page.store->find_node_by_id("disclosure-toggle");
    ASSERT_TRUE(toggle && toggle->events && toggle->events->contains("click"));
    const auto steps = toggle->events->at("click").steps();
    // The body's text as the page resolves it in English.
    const std::string text = page.store->resolve_str("$t(layout.toggle.body)", {});
    ASSERT_FALSE(text.empty());
    auto shown = [&] {
        page.draw();
        return page.text_starting(text) != nullptr;
    };
    EXPECT_FALSE(shown());
    for (const bool want : {true, false, true}) {
        page.store->dispatch_events(steps, {});
        EXPECT_EQ(shown(), want);
    }
}

}  // namespace
