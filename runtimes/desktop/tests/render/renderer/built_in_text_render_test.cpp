// The built-in pages whose paragraphs mix styles, as a reader sees them: the showcase's Markdown
// page, Settings → About in the default app, and a chat body. Words are counted by their ink.
// Also what the showcase's disclosure shows as it is clicked, its editor and terminal cards, and
// the instances app's status badges.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <functional>
#include <map>

#include "render_fixture.hpp"
#include "support/ink_words.hpp"
#include "support/test_paths.hpp"
#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "ui/text/text.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/chat/chat_parts.hpp"
#include "render/chrome/page_frame.hpp"
#include "runtime/app_bundle.hpp"
#include "runtime/file_text.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/store.hpp"

namespace {

using render_tests::find_element;
using test_support::ink_words;

const std::filesystem::path kTinkets = std::filesystem::path(KEL_REPO_ROOT) / "tinkets";

struct BuiltInPage {
    std::unique_ptr<VopRuntimeStore> store;
    std::unique_ptr<ui::Surface> surface;
    QImage image;

    BuiltInPage(std::string_view app, std::string_view page, float height = 1400) {
        app_modules::register_all_renderers();
        auto bundle =
            VopAppBundle::load_from_dir(kTinkets / std::string(app) / ".vop", std::string(app));
        EXPECT_TRUE(bundle) << (bundle ? "" : bundle.error());
        if (!bundle) return;
        runtime::StoreEnv env = runtime::StoreEnv::system();
        env.new_scroll_handle = [] { return std::make_shared<ui::ScrollHandle>(); };
        store = std::make_unique<VopRuntimeStore>(std::move(*bundle), std::string(page),
                                                  std::move(env));
        store->page_session().set_locale("en");
        store->page_chrome().set_viewport(1280, height);
    }
    void draw() {
        surface = render_tests::lay_out(renderer::render_vop_page(*store, renderer::UiCx{}),
                                        {1280, store->page_chrome().viewport()[1]});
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
    page.store->node_states().apply_state_write("settings-about-text", "open",
                                                core::JsonValue(true));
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
            theme, false)),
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

// The most frequent colour of the box, and the most frequent one at least `apart` from it: a
// badge's fill and its ink.
std::pair<QRgb, QRgb> fill_and_ink(const QImage& img, const ui::Rect& r, int apart = 120) {
    std::map<QRgb, int> counts;
    for (int y = int(r.y); y < int(r.bottom()); ++y)
        for (int x = int(r.x); x < int(r.right()); ++x) ++counts[img.pixel(x, y) | 0xFF000000u];
    auto distance = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
               std::abs(qBlue(a) - qBlue(b));
    };
    QRgb fill = 0, ink = 0;
    int most = 0, most_ink = 0;
    for (auto [c, n] : counts)
        if (n > most) most = n, fill = c;
    for (auto [c, n] : counts)
        if (distance(c, fill) >= apart && n > most_ink) most_ink = n, ink = c;
    return {fill, ink};
}

int colour_distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

TEST(BuiltInShowcase, TheEditorListsItsLinesAndTheTerminalShowsItsPrompt) {
    BuiltInPage page("showcase-dsl", "data", 2400);
    ASSERT_TRUE(page.store);
    page.draw();
    // The JSON editor: a header, then each line of its text beside its number, in order.
    const char* lines[] = {"{", "  \"name\": \"notes\",", "  \"version\": 2", "}"};
    float last_y = -1;
    for (int i = 0; i < 4; ++i) {
        const ui::Element* number = page.text_starting(" " + std::to_string(i + 1));
        ASSERT_NE(number, nullptr) << i;
        const ui::Element* text = find_element(page.surface->root(), [&](const ui::Element& e) {
            return e.has_text() && e.text() == lines[i] && e.layout.bounds.y > last_y;
        });
        ASSERT_NE(text, nullptr) << lines[i];
        EXPECT_NEAR(text->layout.bounds.y, number->layout.bounds.y, 1) << lines[i];
        EXPECT_GT(text->layout.bounds.x, number->layout.bounds.right()) << lines[i];
        EXPECT_GE(ink_words(page.image, *text), 1) << lines[i];
        last_y = text->layout.bounds.y;
    }
    EXPECT_FALSE(page.text_starting(" 5")) << "four lines, no empty fifth";
    EXPECT_TRUE(page.text_starting("JSON"));
    // The read-only markdown editor shows its text rendered, not its source.
    EXPECT_TRUE(page.text_starting("Read me"));
    EXPECT_FALSE(page.text_starting("## Read me"));

    // The terminal: its prompt in light ink on the dark card, and nothing else to type into.
    const auto card = ui::find(page.surface->root(), "vop-terminal-sh");
    ASSERT_TRUE(card);
    EXPECT_GE(card->bounds.height, 240);
    const ui::Element* prompt = page.text_starting("kel@showcase-dsl /ws/terminal % ");
    ASSERT_NE(prompt, nullptr);
    const auto [fill, ink] = fill_and_ink(page.image, prompt->layout.bounds);
    EXPECT_EQ(fill & 0xFFFFFFu, 0x0F172Au);
    EXPECT_GT(qGray(ink), qGray(fill) + 60);
}

TEST(BuiltInInstances, OnlineAndOfflineBadgesLookDifferent) {
    auto entries_json = core::JsonValue::parse(
        runtime::read_utf8_file(test_support::fixture("apps/instances.json")).value());
    ASSERT_TRUE(entries_json);
    auto entries = runtime::hox_entries_from_json(*entries_json);
    ASSERT_TRUE(entries);
    struct BadgePage {
        const char* page;
        const char* locale;
        const char* online;
        const char* offline;
    };
    for (auto c : {BadgePage{"index", "en", "online", "offline"},
                   BadgePage{"index", "zh", "在线", "离线"},
                   BadgePage{"tray", "en", "online", "offline"}}) {
        BuiltInPage page("instances", c.page, 800);
        ASSERT_TRUE(page.store);
        page.store->page_session().set_locale(c.locale);
        page.store->file_cache().receive_listing("/dev/instances", *entries);
        page.draw();
        // Garage NAS is the one offline instance; the other three are online.
        std::vector<const ui::Element*> online, offline;
        std::function<void(const ui::Element&)> walk = [&](const ui::Element& e) {
            if (e.has_text() && e.text() == c.online) online.push_back(&e);
            if (e.has_text() && e.text() == c.offline) offline.push_back(&e);
            for (const auto& child : e.children) walk(child);
        };
        walk(page.surface->root());
        ASSERT_EQ(online.size(), 3u) << c.page << " " << c.locale;
        ASSERT_EQ(offline.size(), 1u) << c.page << " " << c.locale;
        // Each badge is a pill: its own fill behind its ink.
        const auto on = fill_and_ink(page.image, online[0]->layout.bounds);
        const auto off = fill_and_ink(page.image, offline[0]->layout.bounds);
        EXPECT_GT(colour_distance(on.second, off.second), 60)
            << c.page << ": the two badges' ink must differ";
        EXPECT_GT(colour_distance(on.first, off.first), 12) << c.page << ": and their fill";
        // Online reads green, offline a neutral grey.
        EXPECT_GT(qGreen(on.second), qRed(on.second) + 40) << c.page;
        EXPECT_LT(std::abs(qRed(off.second) - qBlue(off.second)), 40) << c.page;
        // Every online badge draws alike.
        for (const auto* other : online)
            EXPECT_LT(colour_distance(fill_and_ink(page.image, other->layout.bounds).second,
                                      on.second),
                      30)
                << c.page;
    }
}

}  // namespace
