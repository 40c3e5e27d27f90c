// What a page window draws around its page (rail, theme button, stage, rail pill, the views
// without a store), the rail width it writes into the store, its composers' clears and style,
// and its islands built through a counting web-view factory.

#include <QLineEdit>
#include <QPalette>

#include "app/main/page_window/chat_dock_test_app.hpp"
#include "app/main/page_window/island_web_views.hpp"
#include "support/scoped_env.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/node_dispatch.hpp"

namespace page_window_tests {
namespace {

// Opens page windows on small apps, lays their element tree out on an offscreen surface, and
// checks what is found there by element id. Tests follow one loop: draw, click or change the
// store, then draw again, because a surface keeps the tree of the render it was made from. Drawing
// also has effects the tests read back, such as the rail width in the store, used-up composer
// clears and island views. The island tests put a recording factory in place of the real one, so
// they can count builds and inspect each request.
constexpr const char* kPage = R"({"id":"%","type":"view","children":[
    {"id":"t-%","type":"text","props":{"content":"page %"}}]})";

std::string page(std::string_view id) {
    std::string text = kPage;
    // Each pass searches from the start until no '%' is left, so an id must not contain '%' itself
    // or the loop would not end. For "home" the result has the ids "home" and "t-home" and the
    // text "page home".
    for (std::size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, id);
    return text;
}

class PageRender : public PageWindowFixture {
protected:
    void SetUp() override {
        PageWindowFixture::SetUp();
        app_modules::register_all_renderers();
    }
    // Draws the window into a 1280 × 800 surface.
    std::unique_ptr<ui::Surface> draw(NativeVopIrWindow& w) {
        // Every call builds a new surface, so assigning the result over an earlier one destroys
        // that tree; look elements up again after a redraw.
        auto surface = std::make_unique<ui::Surface>();
        surface->set_viewport({1280, 800});
        surface->set_root(w.render());
        return surface;
    }
    // Reads only the rail's direct children, in drawn order, so a comparison checks the sorting
    // too. A window without a rail gives an empty list.
    static std::vector<std::string> rail_ids(const ui::Surface& s) {
        std::vector<std::string> ids;
        auto rail = ui::find(s.root(), "showcase-dsl-page-rail");
        if (!rail) return ids;
        for (const ui::Element& child : rail->element->children)
            if (child.id.starts_with("sc-nav-")) ids.push_back(child.id);
        return ids;
    }
    // The text of the element with this id and everything under it.
    static std::string text_of(const ui::Surface& s, std::string_view id) {
        auto found = ui::find(s.root(), id);
        // The marker separates a missing element from one that is there with no text.
        return found ? all_text(*found->element) : "<none>";
    }
    static std::string all_text(const ui::Element& e) {
        std::string text = e.text();
        for (const ui::Element& child : e.children) text += all_text(child);
        return text;
    }
};

// Byte order puts capitals first: 'Z' is 0x5A and 'a' is 0x61, so Zeta comes before about, and zz
// comes last.
TEST_F(PageRender, ARailWindowListsItsPagesInByteOrderAndSwitchesThem) {
    write_app({{"home", page("home")},
               {"about", page("about")},
               {"zz", page("zz")},
               {"Zeta", page("Zeta")}});
    auto& w = open(0, "my-kel-computer", "vop-ir:vop-app:test");
    ASSERT_TRUE(w.store());
    // Fixes the theme before the first draw, since the colours expected below are the light ones.
    w.store()->page_chrome().set_dark(false);
    auto s = draw(w);
    EXPECT_EQ(w.store()->page_chrome().page_rail_width(), 210.f);
    EXPECT_EQ(rail_ids(*s), (std::vector<std::string>{"sc-nav-Zeta", "sc-nav-about", "sc-nav-home",
                                                      "sc-nav-zz"}));
    auto rail = ui::find(s->root(), "showcase-dsl-page-rail");
    EXPECT_EQ(rail->bounds.width, 210.f);
    EXPECT_EQ(rail->style->background, ui::Color::rgb(0xf5f5f7));
    EXPECT_EQ(ui::find(s->root(), "showcase-dsl-stage")->bounds.x, 210.f);
    // The current page is marked; the others are plain.
    EXPECT_EQ(ui::find(s->root(), "sc-nav-home")->style->background, ui::Color::rgb(0xdbeafe));
    EXPECT_EQ(ui::find(s->root(), "sc-nav-about")->style->background, ui::Color{});
    EXPECT_NE(text_of(*s, "showcase-dsl-page-rail").find("my-kel-computer (4)"), std::string::npos);

    // The click changes the current page in the store at once, but the mark and the page body move
    // only with the next draw.
    EXPECT_TRUE(ui::dispatch_click(*s, "sc-nav-about"));
    EXPECT_EQ(w.store()->page_session().current_page(), "about");
    s = draw(w);
    EXPECT_EQ(ui::find(s->root(), "sc-nav-about")->style->background, ui::Color::rgb(0xdbeafe));
    EXPECT_NE(all_text(s->root()).find("page about"), std::string::npos);
}

TEST_F(PageRender, TheThemeButtonFlipsTheStoresDarkFlag) {
    write_app({{"home", page("home")}, {"about", page("about")}});
    auto& w = open(0, "my-kel-computer", "vop-ir:vop-app:x");
    w.store()->page_chrome().set_dark(true);
    auto s = draw(w);
    EXPECT_EQ(text_of(*s, "showcase-dsl-theme-btn"), "\u263E");
    EXPECT_EQ(ui::find(s->root(), "showcase-dsl-page-rail")->style->background,
              ui::Color::rgb(0x16181d));
    // The draw helper calls render itself and would hide a missing repaint request, so the counter
    // is compared around the click.
    const auto before = w.render_requests();
    EXPECT_TRUE(ui::dispatch_click(*s, "showcase-dsl-theme-btn"));
    EXPECT_FALSE(w.store()->page_chrome().dark());
    EXPECT_GT(w.render_requests(), before);
    s = draw(w);
    EXPECT_EQ(text_of(*s, "showcase-dsl-theme-btn"), "\u2600");
    EXPECT_EQ(ui::find(s->root(), "showcase-dsl-page-rail")->style->background,
              ui::Color::rgb(0xf5f5f7));
}

TEST_F(PageRender, ASiteWindowShowsItsRailOnlyAfterThePill) {
    write_app({{"home", page("home")}, {"about", page("about")}});
    auto& w = open(0, "my-kel-computer", "vop-ir:vop-site:docs");
    auto s = draw(w);
    // A site window starts with its rail hidden although it has two pages; the store must then
    // hold a width of 0, not 210.
    EXPECT_FALSE(ui::find(s->root(), "showcase-dsl-page-rail"));
    EXPECT_EQ(w.store()->page_chrome().page_rail_width(), 0.f);
    EXPECT_EQ(text_of(*s, "site-rail-toggle-pill"), "\u2630 Routes (2)");
    auto pill = ui::find(s->root(), "site-rail-toggle-pill");
    EXPECT_EQ(pill->bounds.x, 14.f);
    // The surface is 800 high, so the pill ends at 786, as far from the bottom edge as it is from
    // the left.
    EXPECT_EQ(pill->bounds.bottom(), 800.f - 14.f);

    EXPECT_TRUE(ui::dispatch_click(*s, "site-rail-toggle-pill"));
    EXPECT_TRUE(w.site_rail_shown());
    s = draw(w);
    // Checked after the redraw because rendering is what writes the width into the store; the
    // click only flips the window's own flag.
    EXPECT_EQ(w.store()->page_chrome().page_rail_width(), 210.f);
    EXPECT_TRUE(ui::find(s->root(), "showcase-dsl-page-rail"));
    EXPECT_EQ(text_of(*s, "site-rail-toggle-pill"), "\u2715 Hide Routes");
}

TEST_F(PageRender, ASiteWindowOfOnePageHasNeitherRailNorPill) {
    write_app({{"home", page("home")}});
    auto& w = open(0, "my-kel-computer", "vop-ir:vop-site:docs");
    auto s = draw(w);
    EXPECT_FALSE(ui::find(s->root(), "site-rail-toggle-pill"));
    EXPECT_FALSE(ui::find(s->root(), "showcase-dsl-page-rail"));
    EXPECT_NE(all_text(s->root()).find("page home"), std::string::npos);
}

TEST_F(PageRender, ThePlaceholderAndTheLoadErrorHaveTheirColours) {
    write_app({{"home", page("home")}});
    // Must be set before the window opens: with the compile held back there is no store yet, and
    // the placeholder is what gets drawn. Releasing the executor and running its queue then
    // produces the store.
    executor.hold = true;  // the compile waits
    auto& compiling = open(0);
    ASSERT_FALSE(compiling.store());
    auto s = draw(compiling);
    auto placeholder = ui::find(s->root(), "vop-compiling");
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->text, "Compiling canonical .vop DSL \u2192 JSON IR\u2026");
    EXPECT_EQ(placeholder->style->text.color, ui::Color::rgb(0x64748b));
    executor.release();
    executor.run_pending();
    ASSERT_TRUE(compiling.store());

    auto& failed = open(0, "vop-app:..");
    s = draw(failed);
    auto error = ui::find(s->root(), "vop-load-error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->style->text.color, ui::Color::rgb(0xdc2626));
    EXPECT_EQ(error->text, "VOP IR load error: VOP app dir must stay inside repo root: ..");
    // The surface is rendered over black, so a white corner pixel proves that the error view
    // paints its own background.
    EXPECT_EQ(ui::render_offscreen(*s, Qt::black).pixelColor(4, 4), QColor(Qt::white))
        << "red on white";
}

TEST_F(PageRender, APendingComposerClearIsConsumedOnce) {
    write_chat_app(app_dir());
    auto w = std::make_unique<HostedPage>(0);
    executor.run_pending();
    w->frame();
    std::string room;
    // The surface key is looked up from the channel because both the composer and the clear
    // request are addressed by that key.
    for (const auto& surface : w->store().collect_active_chat_surfaces())
        if (surface.channel == "general") room = surface.key;
    ASSERT_FALSE(room.empty());
    QLineEdit* composer = w->composer(room);
    ASSERT_TRUE(composer);

    composer->setText("hello");
    // The request carries the text that was sent; the composer is emptied at the next frame only
    // if it still holds exactly that text.
    w->store().chat_dock().request_composer_clear(room, "hello");
    w->frame();
    EXPECT_EQ(composer->text(), "");
    EXPECT_TRUE(w->store().chat_dock().composer_clears().empty());
    // The same text typed again must survive, which shows that the first frame removed the request
    // instead of leaving it to match later.
    composer->setText("hello");
    w->frame();
    EXPECT_EQ(composer->text(), "hello") << "a clear is used once";

    // The user typed on since the send: the text stays and the clear is still used up.
    composer->setText("hello!");
    w->store().chat_dock().request_composer_clear(room, "hello");
    // A request for a surface that does not exist must be dropped by the frame as well, or it
    // would stay in the list.
    w->store().chat_dock().request_composer_clear("no-such-surface", "x");
    w->frame();
    EXPECT_EQ(composer->text(), "hello!");
    EXPECT_TRUE(w->store().chat_dock().composer_clears().empty());
}

TEST_F(PageRender, ComposersTakeThePagesEditorColours) {
    write_chat_app(app_dir());
    auto w = std::make_unique<HostedPage>(0);
    executor.run_pending();
    // Both themes run on one window, so the second pass shows that an existing composer is
    // restyled and not just coloured when created.
    for (bool dark : {true, false}) {
        w->store().page_chrome().set_dark(dark);
        w->frame();
        const VopTheme theme = renderer::page_theme(w->store());
        QLineEdit* composer = w->composer("__context_chat_dock__");
        ASSERT_TRUE(composer);
        const ui::Color muted = ui::Color::rgb(theme.text_muted);
        EXPECT_EQ(composer->palette().color(QPalette::PlaceholderText),
                  QColor(muted.r, muted.g, muted.b));
        const ui::Color bg = ui::Color::rgb(theme.bg);
        EXPECT_TRUE(composer->styleSheet().contains(
            QStringLiteral("background: rgba(%1,%2,%3,255)").arg(bg.r).arg(bg.g).arg(bg.b)))
            << composer->styleSheet().toStdString();
    }
}

// Records each request before deciding the outcome, so failed builds count as attempts too.
// Successful builds return a detached web view.
class CountingIslandFactory final : public page_window::IslandWebViewFactory {
public:
    std::vector<page_window::IslandWebViewRequest> built;
    bool fail = false;
    std::shared_ptr<ui::WebView> build(ui::Window*,
                                       const page_window::IslandWebViewRequest& request) override {
        built.push_back(request);
        return fail ? nullptr : ui::WebView::detached();
    }
};

class PageIslands : public PageRender {
protected:
    CountingIslandFactory factory;
    // As a member it is set before SetUp runs, so the port is in place before any window opens. It
    // makes localhost:4996 a port that islands may load.
    test_support::ScopedEnv web_port{"KEL_WEB_PORT", "4996"};
    void SetUp() override {
        PageRender::SetUp();
        page_window::set_island_web_view_factory(&factory);
    }
    void TearDown() override {
        // The base tears down while the factory is still installed; the pointer is cleared
        // afterwards, because the factory dies with this fixture and must not stay registered.
        PageRender::TearDown();
        page_window::set_island_web_view_factory(nullptr);
    }
};

// One island with inline HTML, one address on the configured web port and one on another local
// port, which is refused.
constexpr const char* kIslandPage = R"({"id":"home","type":"view","children":[
    {"id":"doc","type":"webview","props":{"html":"<p>hi</p>","height":"300px"}},
    {"id":"api","type":"webview","props":{"url":"http://localhost:4996/app"}},
    {"id":"other","type":"webview","props":{"url":"http://localhost:8080/"}}]})";

TEST_F(PageIslands, OneBuildPerFingerprintAndRefusedIslandsDrawTheFallback) {
    write_app({{"home", kIslandPage}});
    auto& w = open(0);
    auto s = draw(w);
    ASSERT_EQ(factory.built.size(), 2u) << "the island on another local port gets no web view";
    EXPECT_EQ(w.store()->gesture_views().webview_islands().size(), 2u);
    EXPECT_TRUE(ui::find(s->root(), "vop-fallback-other"));
    auto doc = ui::find(s->root(), "vop-island-doc");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->bounds.height, 300.f);
    ASSERT_EQ(doc->element->children.size(), 1u);
    ASSERT_TRUE(doc->element->children[0].native());
    EXPECT_EQ(doc->element->children[0].native()->kind, ui::NativeKind::WebView);
    // The key drawn in the tree must be the one the store holds the view under, which ties the
    // element to its web view.
    EXPECT_TRUE(w.store()->gesture_views().webview_islands().contains(
        doc->element->children[0].native()->key));
    // This island gives no height, so 280 is the height used when the property is absent.
    EXPECT_EQ(ui::find(s->root(), "vop-island-api")->bounds.height, 280.f);

    // The document island: its own document, no other navigation, no new windows, kept data.
    const auto& html = factory.built[0];
    EXPECT_NE(html.html.find("<p>hi</p>"), std::string::npos);
    EXPECT_TRUE(html.url.empty());
    EXPECT_TRUE(html.options.allow_navigation("about:srcdoc"));
    EXPECT_FALSE(html.options.allow_navigation("https://example.com/"));
    EXPECT_FALSE(html.options.allow_new_window("about:blank"));
    EXPECT_FALSE(html.options.private_data);
    // The loopback island stays on the daemon, web and chat ports.
    const auto& api = factory.built[1];
    EXPECT_EQ(api.url, "http://localhost:4996/app");
    EXPECT_TRUE(api.options.allow_navigation("http://127.0.0.1:4996/next"));
    EXPECT_FALSE(api.options.allow_navigation("http://localhost:8080/"));

    // Frames that find the same content build nothing; a new height keeps the view.
    draw(w);
    // Height is not part of what identifies the content, so the build count stays at 2 while the
    // element grows from 300 to 400. The property is a number here and "300px" in the page; both
    // are accepted.
    w.vop_set_node_prop("doc", "height", core::JsonValue(400.0));
    s = draw(w);
    EXPECT_EQ(factory.built.size(), 2u);
    EXPECT_EQ(ui::find(s->root(), "vop-island-doc")->bounds.height, 400.f);
    // One changed character rebuilds it.
    w.vop_set_node_prop("doc", "html", core::JsonValue("<p>ho</p>"));
    draw(w);
    ASSERT_EQ(factory.built.size(), 3u);
    EXPECT_NE(factory.built[2].html.find("<p>ho</p>"), std::string::npos);
}

// The first draw makes two attempts that fail and the second makes two that succeed, giving 4; the
// third finds both views and adds none. The refused island never reaches the factory.
TEST_F(PageIslands, AViewThatFailsToBuildIsTriedAgainAtTheNextFrame) {
    write_app({{"home", kIslandPage}});
    auto& w = open(0);
    factory.fail = true;
    auto s = draw(w);
    EXPECT_EQ(factory.built.size(), 2u);
    // A failed build must leave no entry behind, since a stored one would pass for a finished view
    // and prevent the retry.
    EXPECT_TRUE(w.store()->gesture_views().webview_islands().empty());
    EXPECT_TRUE(ui::find(s->root(), "vop-fallback-doc"));
    factory.fail = false;
    s = draw(w);
    EXPECT_EQ(factory.built.size(), 4u);
    EXPECT_TRUE(ui::find(s->root(), "vop-island-doc"));
    draw(w);
    EXPECT_EQ(factory.built.size(), 4u);
}

}  // namespace
}  // namespace page_window_tests
