// The showcase's spatial page, whose maps are web views, reached in a real page window under X:
// the program's X window stays the one it was (a window the window system makes again draws
// nothing until its next paint), no picture of the window in between is blank, and the page's
// native parts are on screen before its maps, and a wheel that comes while the maps' views are
// made is answered between them. Left and visited again, the page shows the maps' views it had at
// once; kept past their budget, they are let go, and with no view left the web engine's libraries
// give their pages back until the next visit.

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/main/page_window/island_web_views.hpp"
#include "app/main/page_window/shipped_app_windows.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "support/scoped_env.hpp"
#include "support/window_ink.hpp"
#include "ui/native.hpp"
#include "ui/surface/testing.hpp"

namespace page_window_tests {
namespace {

// The toolkit's web views, noting at each build whether the window had already painted the page
// the view belongs to, and how many paints of the window came before each view's first show.
class NotingFactory final : public page_window::IslandWebViewFactory, public QObject {
public:
    page_window::IslandWebViewFactory& toolkit = page_window::island_web_view_factory();
    ui::Window* watched = nullptr;
    std::string caption;
    int paints = 0;
    std::vector<bool> drawn_at_build;
    std::vector<bool> drawn_at_prepare;
    std::vector<int> paints_at_build;
    std::vector<int> paints_at_first_show;

    // Asked while the window renders: its surface still holds the frame last drawn.
    bool page_drawn() const {
        return paints > 0 && element_with_text(watched->surface().root(), caption) != nullptr;
    }
    std::shared_ptr<ui::WebView> build(ui::Window* window,
                                       const page_window::IslandWebViewRequest& request) override {
        drawn_at_build.push_back(page_drawn());
        paints_at_build.push_back(paints);
        auto view = toolkit.build(window, request);
        if (view && view->widget()) view->widget()->installEventFilter(this);
        return view;
    }
    void prepare(std::function<void()> ready) override {
        drawn_at_prepare.push_back(page_drawn());
        toolkit.prepare(std::move(ready));
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == watched && e->type() == QEvent::Paint) ++paints;
        if (o != watched && e->type() == QEvent::Show) {
            if (shown.insert(o).second) paints_at_first_show.push_back(paints);
        }
        return false;
    }

private:
    std::set<QObject*> shown;
};

// The toolkit's web views, counted.
class CountingFactory final : public page_window::IslandWebViewFactory {
public:
    page_window::IslandWebViewFactory& toolkit = page_window::island_web_view_factory();
    int built = 0;

    std::shared_ptr<ui::WebView> build(ui::Window* window,
                                       const page_window::IslandWebViewRequest& request) override {
        ++built;
        return toolkit.build(window, request);
    }
    void prepare(std::function<void()> ready) override { toolkit.prepare(std::move(ready)); }
};

class WebViewPageWindow : public ShippedAppsSuite {
protected:
    // A web view of the page, once the window placed and showed one.
    static QWidget* shown_web_view(const NativeVopIrWindow& page) {
        for (const auto& [key, island] : page.islands().web_views())
            if (island.view && island.view->widget() && island.view->widget()->isVisible())
                return island.view->widget();
        return nullptr;
    }
    // The widgets of the page's web views shown now.
    static std::vector<QWidget*> shown_web_views(const NativeVopIrWindow& page) {
        std::vector<QWidget*> out;
        for (const auto& [key, island] : page.islands().web_views())
            if (island.view && island.view->widget() && island.view->widget()->isVisible())
                out.push_back(island.view->widget());
        std::ranges::sort(out);
        return out;
    }
};

constexpr const char* kCaption =
    "A globe with flights and pins, a day and night map of the mesh, and street and world maps.";

// One colour over the whole picture, or no picture at all (the X window is gone).
// No tile service is asked: the coastline alone draws the maps.
struct NoTileServices {
    test_support::ScopedEnv basemap{"KEL_MAP_TILES_BASEMAP", ""};
    test_support::ScopedEnv satellite{"KEL_MAP_TILES_SATELLITE", ""};
    test_support::ScopedEnv street{"KEL_MAP_TILES_STREET", ""};
};

bool blank(const QImage& shot) {
    if (shot.isNull() || shot.width() == 0 || shot.height() == 0) return true;
    const QRgb first = shot.pixel(0, 0);
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            if (shot.pixel(x, y) != first) return false;
    return true;
}

TEST_F(WebViewPageWindow, FirstWebViewKeepsTheXWindowAndNoFrameIsBlank) {
    const NoTileServices no_tiles;
    ShippedApp& app = open_shipped("showcase-dsl", "vop-ir:vop-app:web-view-page", 60);
    ASSERT_TRUE(app.window && app.page && app.page->store());
    ui::Window& window = *app.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(pump_until(executor, [&] {
        return element_with_text(window.surface().root(), "Spatial views") != nullptr;
    })) << drawn_text_of(window.surface().root());
    ASSERT_EQ(shown_web_view(*app.page), nullptr);
    const WId before = window.winId();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_FALSE(blank(screen->grabWindow(before).toImage()));

    // The rail's entry, the first of the page's texts that names the page.
    const ui::Rect entry = element_with_text(window.surface().root(), "Spatial views")->layout.bounds;
    window.raise();
    window.activateWindow();
    xdotool(executor, {"windowfocus", "--sync", QString::number(before)});
    const QPoint at = window.mapToGlobal(
        QPoint(int(entry.x + entry.width / 2), int(entry.y + entry.height / 2)));
    NotingFactory made;
    made.watched = &window;
    made.caption = kCaption;
    window.installEventFilter(&made);
    page_window::set_island_web_view_factory(&made);
    struct Restore {
        ~Restore() { page_window::set_island_web_view_factory(nullptr); }
    } restore;
    xdotool(executor, {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    const auto clicked = std::chrono::steady_clock::now();
    int pictures = 0;
    std::vector<int> blank_pictures;
    std::optional<std::chrono::milliseconds> native_drawn;
    QWidget* view = nullptr;
    const auto end = clicked + std::chrono::seconds(20);
    // Read through the window's first X id: a window made again leaves none to show.
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        executor.run_pending();
        const QImage shot = screen->grabWindow(before).toImage();
        if (blank(shot)) blank_pictures.push_back(pictures);
        ++pictures;
        const ui::Element* title = element_with_text(window.surface().root(), kCaption);
        // Timed on the window there is now, so a made-again window still gets its figure.
        if (!native_drawn && title &&
            test_support::dark_pixels_on_screen(window, title->layout.bounds) > 20)
            native_drawn = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - clicked);
        view = shown_web_view(*app.page);
        if (native_drawn && view && std::chrono::steady_clock::now() - clicked > std::chrono::seconds(2))
            break;
    }
    ASSERT_TRUE(native_drawn) << "the page's caption never showed";
    ASSERT_NE(view, nullptr) << "no map's web view showed";
    EXPECT_EQ(window.winId(), before) << "the X window was made again for the web view";
    // Making the first web view starts the engine: the page is on screen before that. The
    // engine's loading is asked for while that frame is drawn, not once it is out.
    ASSERT_FALSE(made.drawn_at_build.empty());
    EXPECT_TRUE(made.drawn_at_build.front()) << "the page waited for its maps' web views";
    ASSERT_FALSE(made.drawn_at_prepare.empty()) << "the web engine's start was never asked for";
    EXPECT_FALSE(made.drawn_at_prepare.front()) << "the engine's start waited for the page's frame";
    // Both maps' views in one frame, each shown only once that frame is painted: a view's first
    // GL frame would otherwise hold back the window's paint.
    ASSERT_EQ(made.paints_at_build.size(), 2u);
    EXPECT_EQ(made.paints_at_build[0], made.paints_at_build[1]);
    ASSERT_EQ(made.paints_at_first_show.size(), 2u);
    for (int shown_at : made.paints_at_first_show)
        EXPECT_GT(shown_at, made.paints_at_build[0]) << "a view was shown before the window painted";
    EXPECT_TRUE(blank_pictures.empty())
        << blank_pictures.size() << " of " << pictures << " pictures blank, the first "
        << blank_pictures.front();
    // The map really draws: scrolled into the window whole, its place on the screen comes to hold
    // the coastline's many colours, not the one of an empty window.
    auto whole_map = [&]() -> QWidget* {
        for (const auto& [key, island] : app.page->islands().web_views())
            if (island.view && island.view->widget() && island.view->widget()->isVisible() &&
                island.view->widget()->mask().isEmpty())
                return island.view->widget();
        return nullptr;
    };
    const QPoint middle = window.mapToGlobal(window.rect().center());
    xdotool(executor, {"mousemove", QString::number(middle.x()), QString::number(middle.y())});
    for (int notch = 0; notch < 60 && !whole_map(); ++notch) {
        xdotool(executor, {"click", "5"});
        pump_until(executor, [&] { return !window.surface().scrolling().gliding(); });
    }
    view = whole_map();
    ASSERT_NE(view, nullptr) << "no map came whole into the window";
    auto colours_on_screen = [&] {
        const QPoint at = view->mapToGlobal(QPoint(0, 0));
        const QImage shot =
            screen->grabWindow(0, at.x(), at.y(), view->width(), view->height()).toImage();
        std::set<QRgb> seen;
        for (int y = 0; y < shot.height(); y += 3)
            for (int x = 0; x < shot.width(); x += 3) seen.insert(shot.pixel(x, y));
        return seen.size();
    };
    EXPECT_TRUE(pump_until(executor, [&] { return colours_on_screen() > 12; }))
        << "the map's web view shows " << colours_on_screen() << " colours";
    std::printf("native parts on screen %lld ms after the click; %d pictures\n",
                static_cast<long long>(native_drawn->count()), pictures);
}

// The showcase on its spatial page with both maps' web views shown, views counted from the click.
class SpatialPageVisits : public WebViewPageWindow {
protected:
    CountingFactory made;
    ShippedApp* app = nullptr;
    std::vector<QPointer<QWidget>> first_views;

    void SetUp() override {
        WebViewPageWindow::SetUp();
        page_window::set_island_web_view_factory(&made);
    }
    void TearDown() override {
        page_window::set_island_web_view_factory(nullptr);
        WebViewPageWindow::TearDown();
    }
    bool caption_drawn() const {
        return element_with_text(app->window->surface().root(), kCaption) != nullptr;
    }
    void visit_spatial_page(const std::string& key) {
        app = &open_shipped("showcase-dsl", key, 60);
        ASSERT_TRUE(app->window && app->page && app->page->store());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window));
        ASSERT_TRUE(pump_until(executor, [&] {
            return ui::find(app->window->surface().root(), "vop-action-nav-spatial").has_value();
        }));
        click_element(executor, *app->window, "vop-action-nav-spatial");
        ASSERT_TRUE(pump_until(executor, [&] { return shown_web_views(*app->page).size() == 2; }))
            << shown_web_views(*app->page).size() << " web views shown";
        ASSERT_EQ(made.built, 2);
        for (QWidget* view : shown_web_views(*app->page)) first_views.emplace_back(view);
    }
    void leave_for_start_page() {
        click_element(executor, *app->window, "vop-action-nav-index");
        ASSERT_TRUE(pump_until(executor, [&] {
            return !caption_drawn() && app->page->islands().web_views().empty();
        }));
    }
};

TEST_F(SpatialPageVisits, ComingBackShowsTheSameViewsAtOnce) {
    const NoTileServices no_tiles;
    visit_spatial_page("vop-ir:vop-app:spatial-again");
    leave_for_start_page();
    ASSERT_EQ(app->page->islands().kept_web_views().size(), 2u);
    for (const auto& view : first_views) {
        ASSERT_TRUE(view) << "a kept view was let go at once";
        EXPECT_FALSE(view->isVisible()) << "a kept view shows over the start page";
    }

    click_element(executor, *app->window, "vop-action-nav-spatial");
    // The first frame that draws the page again already has both maps in their places.
    ASSERT_TRUE(pump_until(executor, [&] { return caption_drawn(); }));
    const std::vector<QWidget*> shown = shown_web_views(*app->page);
    std::vector<QWidget*> first;
    for (const auto& view : first_views) first.push_back(view.data());
    std::ranges::sort(first);
    EXPECT_EQ(shown, first);
    EXPECT_EQ(made.built, 2) << "views were made again";
    EXPECT_TRUE(app->page->islands().kept_web_views().empty());
}

TEST_F(SpatialPageVisits, KeptViewsAreLetGoPastTheirBudget) {
    const NoTileServices no_tiles;
    visit_spatial_page("vop-ir:vop-app:spatial-budget");
    page_window::WebViewIslands& islands = app->page->islands();
    // A count of one: of the two maps left, one view is kept and the other let go at once.
    islands.set_kept_web_view_budget({1, std::chrono::minutes(10)});
    leave_for_start_page();
    EXPECT_EQ(islands.kept_web_views().size(), 1u);
    EXPECT_EQ(std::ranges::count_if(first_views, [](const auto& v) { return !v; }), 1);

    // The time runs out on the start page: the last kept view goes too.
    islands.set_kept_web_view_budget({1, std::chrono::milliseconds(300)});
    EXPECT_TRUE(pump_until(executor, [&] { return islands.kept_web_views().empty(); }));
    EXPECT_TRUE(pump_until(executor, [&] {
        return std::ranges::none_of(first_views, [](const auto& v) { return bool(v); });
    })) << "a let-go view's widget stays";

    // Visited again, the page makes its views anew.
    click_element(executor, *app->window, "vop-action-nav-spatial");
    ASSERT_TRUE(pump_until(executor, [&] { return shown_web_views(*app->page).size() == 2; }));
    EXPECT_EQ(made.built, 4);
}

// This process's resident KiB in its mappings of shared libraries.
long resident_library_kib() {
    std::ifstream smaps("/proc/self/smaps");
    long kib = 0;
    bool library = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long start = 0, end = 0;
        // A mapping's first line starts with its range and ends with its file's path.
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2) {
            const auto slash = line.rfind('/');
            library = slash != std::string::npos && line.find(".so", slash) != std::string::npos;
        } else if (library && line.starts_with("Rss:")) {
            kib += std::atol(line.c_str() + 4);
        }
    }
    return kib;
}

TEST_F(SpatialPageVisits, LeftWithNoViewTheEnginesLibrariesGiveTheirPagesBack) {
    const NoTileServices no_tiles;
    // The libraries loaded for the maps: the GL driver's at least (this executable links the
    // engine's own), tens of megabytes resident while the maps draw.
    constexpr long kEngineLibrariesKib = 8 * 1024;
    visit_spatial_page("vop-ir:vop-app:spatial-pages");
    const long shown = resident_library_kib();
    // Nothing kept: the maps' views go as the page is left.
    app->page->islands().set_kept_web_view_budget({0, std::chrono::milliseconds(0)});
    leave_for_start_page();
    ASSERT_TRUE(pump_until(executor, [&] {
        return std::ranges::none_of(first_views, [](const auto& v) { return bool(v); });
    })) << "a left view's widget stays";
    // Nor does any view of the engine's stay elsewhere in the program.
    for (QWidget* widget : QApplication::allWidgets())
        EXPECT_FALSE(widget->inherits("QWebEngineView")) << "a web view is left";

    // The window settles with no view left: the libraries' code and constant pages go.
    EXPECT_TRUE(pump_until(executor, [&] {
        executor.advance(std::chrono::milliseconds(500));
        return resident_library_kib() < shown - kEngineLibrariesKib;
    })) << resident_library_kib() << " KiB of libraries resident, " << shown
        << " KiB while the maps drew";
    const long left = resident_library_kib();

    // Visited again, the page makes its views anew, whose libraries come back from their files.
    click_element(executor, *app->window, "vop-action-nav-spatial");
    ASSERT_TRUE(pump_until(executor, [&] { return shown_web_views(*app->page).size() == 2; }));
    EXPECT_EQ(made.built, 4);
    EXPECT_TRUE(pump_until(executor, [&] {
        return resident_library_kib() > left + kEngineLibrariesKib;
    })) << resident_library_kib() << " KiB of libraries resident, " << left << " KiB once left";
}

// The toolkit's web views; at the first one's making a wheel notch is posted to the window, as
// one that comes while the views are made, and each making notes the notches the window had and
// the views given their content so far.
class WheelWhileMadeFactory final : public page_window::IslandWebViewFactory, public QObject {
public:
    page_window::IslandWebViewFactory& toolkit = page_window::island_web_view_factory();
    ui::Window* watched = nullptr;
    int wheels = 0;
    int loaded = 0;
    std::vector<int> wheels_at_build;
    std::vector<int> loaded_at_build;

    std::shared_ptr<ui::WebView> build(ui::Window* window,
                                       const page_window::IslandWebViewRequest& request) override {
        wheels_at_build.push_back(wheels);
        loaded_at_build.push_back(loaded + (request.content_later ? 0 : 1));
        if (wheels_at_build.size() == 1) {
            const QPointF at = QPointF(watched->rect().center());
            QCoreApplication::postEvent(
                watched, new QWheelEvent(at, watched->mapToGlobal(at), QPoint(), QPoint(0, -120),
                                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
        }
        return toolkit.build(window, request);
    }
    void prepare(std::function<void()> ready) override { toolkit.prepare(std::move(ready)); }
    void load_content(ui::WebView& view, const page_window::IslandWebViewRequest& request) override {
        ++loaded;
        page_window::IslandWebViewFactory::load_content(view, request);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == watched && e->type() == QEvent::Wheel) ++wheels;
        return false;
    }
};

TEST_F(WebViewPageWindow, AWheelWhileTheMapsAreMadeIsAnsweredBetweenThem) {
    const NoTileServices no_tiles;
    ShippedApp& app = open_shipped("showcase-dsl", "vop-ir:vop-app:spatial-wheel", 60);
    ASSERT_TRUE(app.window && app.page && app.page->store());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window));
    ASSERT_TRUE(pump_until(executor, [&] {
        return ui::find(app.window->surface().root(), "vop-action-nav-spatial").has_value();
    }));
    WheelWhileMadeFactory made;
    made.watched = app.window;
    app.window->installEventFilter(&made);
    page_window::set_island_web_view_factory(&made);
    struct Restore {
        ~Restore() { page_window::set_island_web_view_factory(nullptr); }
    } restore;
    click_element(executor, *app.window, "vop-action-nav-spatial");
    ASSERT_TRUE(pump_until(executor, [&] { return shown_web_views(*app.page).size() == 2; }))
        << shown_web_views(*app.page).size() << " web views shown";
    // Each view is made in a turn of the event loop of its own: the notch that came while the
    // first was made reached the window before the second was begun.
    EXPECT_EQ(made.wheels_at_build, (std::vector<int>{0, 1}));
    // Neither page starts loading before the frame that shows both: the engine's work for the
    // first would otherwise run between the steps and hold that frame back.
    EXPECT_EQ(made.loaded_at_build, (std::vector<int>{0, 0}));
    EXPECT_EQ(made.loaded, 2);
}

// The command lines of this process's children: the web engine's zygotes.
std::vector<std::string> child_command_lines() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The parent's id is the second field after the name, which ends at the last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long parent = 0;
        if (!(rest >> state >> parent) || parent != long(::getpid())) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        std::ranges::replace(args, '\0', ' ');
        out.push_back(args);
    }
    return out;
}

TEST_F(SpatialPageVisits, TheEngineKeepsOnlyTheSandboxedZygote) {
    const NoTileServices no_tiles;
    visit_spatial_page("vop-ir:vop-app:spatial-zygotes");
    const std::vector<std::string> children = child_command_lines();
    auto zygotes = std::ranges::count_if(children, [](const std::string& args) {
        return args.find("--type=zygote") != std::string::npos;
    });
    // The renderers of both maps fork from the sandboxed zygote, which stays.
    EXPECT_EQ(zygotes, 1) << testing::PrintToString(children);
    for (const std::string& args : children)
        EXPECT_EQ(args.find("--no-zygote-sandbox"), std::string::npos) << args;
}

}  // namespace
}  // namespace page_window_tests
