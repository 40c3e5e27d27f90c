// A long page drawn inside an app's wrapper layout, in a real window on the X server: the wheel
// scrolls it, a new page opens at its top and going back shows the page where it was left.

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTest>

#include <string>

#include <QWebEnginePage>
#include "support/engine_view.hpp"

#include "app/main/page_window/x_keys.hpp"
#include "ui/native.hpp"
#include "ui/scroll.hpp"
#include "render/app_modules/app_modules.hpp"

namespace page_window_tests {
namespace {

// A page with a map and a globe between its sections.
constexpr const char* kMapPage = R"({"id":"m-root","type":"view","children":[
  {"id":"m-top","type":"view","props":{"size":{"height":200}}},
  {"id":"where","type":"map","props":{"height":300,"zoom":4,"center":[48.8,2.3]}},
  {"id":"orb","type":"globe","props":{"height":300}},
  {"id":"m-bottom","type":"view","props":{"size":{"height":1500}}}]})";

// A rail beside a main area that scrolls and holds the page, as the showcase's shell does.
constexpr const char* kWrapper = R"({"id":"shell","type":"view",
  "props":{"layout":{"direction":"row","gap":"none","crossAlign":"stretch"},"style":{"height":"100%"}},"children":[
  {"id":"rail","type":"view","props":{"size":{"width":200}},"children":[
    {"id":"to-b","type":"action","props":{"label":"Page B"},"events":{"click":{"navigate":"b"}}}]},
  {"id":"main","type":"view","props":{"style":{"flex":"1","overflowY":"auto"}},"children":[
    {"id":"slot","type":"view","$ref":"content"}]}]})";

// A page of `count` sections, each 120 px tall and titled with the page's letter and its index.
std::string tall_page(const std::string& letter, int count) {
    std::string children;
    for (int i = 0; i < count; ++i) {
        if (i) children += ',';
        children += R"({"id":")" + letter + "-sec-" + std::to_string(i) +
                    R"(","type":"view","props":{"size":{"height":120}},"children":[{"type":"text","props":{"content":")" +
                    letter + " section " + std::to_string(i) + R"("}}]})";
    }
    return R"({"id":")" + letter + R"(-root","type":"view","children":[)" + children + "]}";
}

// A box 300 px high that scrolls, holding a table of 100 rows named "row 0" to "row 99".
std::string table_page() {
    std::string rows;
    for (int i = 0; i < 100; ++i)
        rows += std::string(i ? "," : "") + R"({"n":"row )" + std::to_string(i) + R"("})";
    return R"({"id":"t-root","type":"view","children":[{"id":"rows-box","type":"view",
        "props":{"style":{"height":"300px","overflowY":"auto"}},"children":[
        {"id":"rows","type":"table","props":{"columns":["n"],"rows":[)" + rows + "]}}]}]}";
}

// The laid-out text leaf that reads `text`, depth first.
const ui::Element* text_leaf(const ui::Element& el, std::string_view text) {
    if (el.has_text() && el.text() == text) return &el;
    for (const auto& c : el.children)
        if (const ui::Element* found = text_leaf(c, text)) return found;
    return nullptr;
}

std::string drawn_ids(const ui::Element& el) {
    std::string out = el.id.empty() ? "" : el.id + " ";
    for (const auto& c : el.children) out += drawn_ids(c);
    return out;
}

class PageScrollOnScreen : public PageWindowFixture {
protected:
    QPointer<ui::Window> window;
    QPointer<NativeVopIrWindow> page;

    void SetUp() override {
        PageWindowFixture::SetUp();
        app_modules::register_all_renderers();
        write_app({{"a", tall_page("a", 40)}, {"b", tall_page("b", 30)}, {"m", kMapPage},
                   {"t", table_page()}},
                  kWrapper);
        auto opened = open_real_window("vop-ir:vop-app:scroll", 0, WindowBounds{40, 40, 900, 600});
        window = opened.first;
        page = opened.second;
        ASSERT_TRUE(window && page);
        ASSERT_TRUE(pump_until(executor, [&] { return section_top("a", 0).has_value(); }))
            << (page->store() ? "page " + page->store()->page_session().current_page() : "no store")
            << ": " << drawn_ids(window->surface().root());
        window->raise();
        window->activateWindow();
        xdotool(executor, {"windowfocus", "--sync", QString::number(window->winId())});
    }
    void TearDown() override {
        delete window.data();
        PageWindowFixture::TearDown();
    }

    std::optional<float> section_top(const std::string& letter, int index) {
        auto found =
            ui::find(window->surface().root(), "view-" + letter + "-sec-" + std::to_string(index));
        if (!found) return std::nullopt;
        return found->bounds.y;
    }
    float page_offset() { return page->store()->view_tables().page_scroll()->offset().y; }
    // Turns the wheel over the main area: button 5 is a notch down, 4 a notch up.
    void wheel(int notches, bool down = true) {
        const QPoint at = window->mapToGlobal(QPoint(500, 300));
        QStringList args{"mousemove", QString::number(at.x()), QString::number(at.y())};
        for (int i = 0; i < notches; ++i) args << "click" << (down ? "5" : "4");
        xdotool(executor, args);
    }
    QImage picture() { return window->grab().toImage(); }
    ui::Rect bounds(std::string_view id) { return ui::find(window->surface().root(), id)->bounds; }
    QPoint global(float x, float y) { return window->mapToGlobal(QPoint(int(x), int(y))); }
    void xdo(const QStringList& args) { xdotool(executor, args); }
    void move_to(QPoint at) { xdo({"mousemove", QString::number(at.x()), QString::number(at.y())}); }
    // Waits until no glide is under way, and answers where the page stands.
    float settled_offset() {
        EXPECT_TRUE(pump_until(executor, [&] { return !window->surface().scrolling().gliding(); }));
        return page_offset();
    }
};

TEST_F(PageScrollOnScreen, TheWheelScrollsATallPageInsideTheWrapper) {
    const float first = *section_top("a", 0);
    const QImage before = picture();
    wheel(5);
    ASSERT_TRUE(pump_until(executor, [&] { return *section_top("a", 0) < first - 100; }))
        << "section 0 stays at " << *section_top("a", 0);
    // The page moved as far as its sections did, and the rail stayed where it was.
    EXPECT_FLOAT_EQ(first - *section_top("a", 0), page_offset());
    const QImage after = picture();
    EXPECT_EQ(before.copy(0, 0, 200, 600), after.copy(0, 0, 200, 600)) << "the rail moved";
    EXPECT_NE(before.copy(200, 0, 700, 600), after.copy(200, 0, 700, 600)) << "the page did not";

    // The range is the whole page: turning far enough shows the end of the page (its last
    // section and the slot's padding below it) at the window's bottom edge, no further.
    wheel(120);
    settled_offset();
    EXPECT_FLOAT_EQ(bounds("vop-wrapper-content-slot").bottom(), 600);
    EXPECT_FLOAT_EQ(bounds("view-a-sec-39").bottom(), 600 - 24);
}

// The top row of the text's light ink on the page's dark ground, in the page's column of the
// picture left of where its bar stands.
int top_ink_row(const QImage& shot, const ui::Rect& main) {
    for (int y = int(main.y); y < int(main.bottom()); ++y)
        for (int x = int(main.x); x < int(main.x) + 400; ++x)
            if (qGray(shot.pixel(x, y)) > 128) return y;
    return -1;
}

TEST_F(PageScrollOnScreen, ANotchsOwnFrameShowsThePageMoving) {
    // The glides' clock stands still, so no later frame of the glide can move the page: what
    // moved, the frame answering the notch moved.
    const auto at = ui::ScrollClock::now();
    window->surface().scrolling().clock = [at] { return at; };
    const ui::Rect main = bounds("vop-scroll-view-main");
    const int ink_before = top_ink_row(picture(), main);
    ASSERT_GE(ink_before, 0);
    wheel(1);
    ASSERT_TRUE(pump_until(executor, [&] { return window->surface().scrolling().gliding(); }));
    const float first_step = page_offset();
    // Under way, and not the whole notch at once.
    EXPECT_GT(first_step, 1);
    EXPECT_LT(first_step, 24);
    EXPECT_NEAR(ink_before - top_ink_row(picture(), main), first_step, 1.5);
    // Given its time, the glide ends a notch down.
    window->surface().scrolling().clock = [at] { return at + std::chrono::seconds(1); };
    EXPECT_FLOAT_EQ(settled_offset(), 48);
}

TEST_F(PageScrollOnScreen, ANewPageOpensAtItsTopAndBackShowsWhereThePageWasLeft) {
    const float first = *section_top("a", 0);
    wheel(8);
    ASSERT_TRUE(pump_until(executor, [&] { return page_offset() > 300; }));
    const float left_at = settled_offset();

    click_element(executor, *window, "vop-action-to-b");
    ASSERT_TRUE(pump_until(executor, [&] { return section_top("b", 0).has_value(); }));
    EXPECT_FLOAT_EQ(*section_top("b", 0), first) << "page b opened scrolled down";
    EXPECT_EQ(page_offset(), 0);

    page->vop_navigate_back();
    ASSERT_TRUE(pump_until(executor, [&] { return section_top("a", 0).has_value(); }));
    EXPECT_FLOAT_EQ(page_offset(), left_at);
    EXPECT_FLOAT_EQ(*section_top("a", 0), first - left_at);
}

TEST_F(PageScrollOnScreen, ADraggedScrollBarScrollsThePage) {
    const ui::Rect main = bounds("vop-scroll-view-main");
    const float first = *section_top("a", 0);
    // The pointer coming into the page shows its bar at the right edge.
    move_to(global(main.x + main.width / 2, main.y + 100));
    ASSERT_TRUE(pump_until(executor, [&] {
        const QImage shot = picture();
        return qGray(shot.pixel(int(main.right()) - 5, 20)) < 160;
    })) << "no scroll bar showed";
    // Its thumb is the page's share of the window long: drag it down by 100 px.
    const ui::ScrollHandle& handle = *page->store()->view_tables().page_scroll();
    const float travel = main.height - main.height * handle.viewport().height / handle.content().height;
    move_to(global(main.right() - 5, main.y + 20));
    xdo({"mousedown", "1"});
    move_to(global(main.right() - 5, main.y + 70));
    move_to(global(main.right() - 5, main.y + 120));
    xdo({"mouseup", "1"});
    const float expected = 100 / travel * handle.max_offset().height;
    ASSERT_TRUE(pump_until(executor, [&] { return std::abs(page_offset() - expected) < 2; }))
        << "the page stands at " << page_offset() << ", not " << expected;
    EXPECT_FLOAT_EQ(*section_top("a", 0), first - page_offset());
    // The thumb went with it, and the rail's action was not clicked on the way.
    const QImage shot = picture();
    EXPECT_LT(qGray(shot.pixel(int(main.right()) - 5, int(main.y) + 125)), 160);
    EXPECT_EQ(page->store()->page_session().current_page(), "a");
}

TEST_F(PageScrollOnScreen, ScrollKeysMoveThePage) {
    const ui::Rect main = bounds("vop-scroll-view-main");
    const float first = *section_top("a", 0);
    // A click on the page's text gives the window the keyboard and focuses nothing in it.
    const QPoint inside = global(main.x + 300, main.y + 300);
    xdo({"mousemove", QString::number(inside.x()), QString::number(inside.y()), "click", "1"});
    ASSERT_TRUE(pump_until(executor, [&] { return window->hasFocus(); }));
    const float max = page->store()->view_tables().page_scroll()->max_offset().height;
    const float page_step = page->store()->view_tables().page_scroll()->viewport().height * 0.875f;
    struct KeyStep {
        const char* keys;
        float offset;
    };
    const KeyStep steps[] = {{"Next", page_step},     {"Down", page_step + 40},
                             {"shift+space", 40},     {"space", 40 + page_step},
                             {"End", max},            {"Prior", max - page_step},
                             {"Up", max - page_step - 40}, {"Home", 0}};
    for (const auto& step : steps) {
        xdo({"key", step.keys});
        ASSERT_TRUE(pump_until(executor, [&] { return std::abs(page_offset() - step.offset) < 0.5f; }))
            << step.keys << ": the page stands at " << page_offset() << ", not " << step.offset;
        EXPECT_FLOAT_EQ(*section_top("a", 0), first - page_offset());
    }
}

TEST_F(PageScrollOnScreen, TheWheelScrollsATableInABoxToItsLastRow) {
    page->vop_switch_page("t");
    ASSERT_TRUE(pump_until(executor, [&] {
        return ui::find(window->surface().root(), "vop-scroll-view-rows-box").has_value();
    }));
    const ui::Rect box = bounds("vop-scroll-view-rows-box");
    EXPECT_FLOAT_EQ(box.height, 300);
    const ui::Element* last = text_leaf(window->surface().root(), "row 99");
    ASSERT_TRUE(last);
    EXPECT_GT(last->layout.bounds.y, box.bottom()) << "the last row shows before any scrolling";
    // The wheel over the box turns far enough to reach the table's end: its last row comes into
    // the box, at its bottom edge (the row's 8 px padding and 1 px border and the table's border
    // below its text).
    move_to(global(box.x + 40, box.y + box.height / 2));
    QStringList notches;
    for (int i = 0; i < 120; ++i) notches << "click" << "5";
    xdo(notches);
    ASSERT_TRUE(pump_until(executor, [&] {
        const ui::Element* row = text_leaf(window->surface().root(), "row 99");
        return row && row->layout.bounds.bottom() <= box.bottom();
    })) << "the last row never came into the box";
    EXPECT_TRUE(pump_until(executor, [&] { return !window->surface().scrolling().gliding(); }));
    last = text_leaf(window->surface().root(), "row 99");
    EXPECT_GE(last->layout.bounds.y, box.y);
    EXPECT_NEAR(last->layout.bounds.bottom(), box.bottom() - 10, 1);
    // The page around the box did not move.
    EXPECT_EQ(page_offset(), 0);
}

TEST_F(PageScrollOnScreen, AMapScrollsThePageUntilItIsClicked) {
    page->vop_switch_page("m");
    const ui::WebView* map = nullptr;
    ASSERT_TRUE(pump_until(executor, [&] {
        for (const auto& [key, island] : page->islands().web_views())
            if (key.find("::where::") != std::string::npos && island.view &&
                island.view->widget() && island.view->widget()->isVisible())
                map = island.view.get();
        return map != nullptr;
    })) << "the map never got its web view";
    QWebEngineView* view = test_support::engine_view(map->widget());
    // The map's own state is its script's; what the test can see is how many wheel events its
    // document was given, counted by a listener of the test's own.
    auto run = [&](const QString& script) {
        double value = -1;
        bool answered = false;
        view->page()->runJavaScript(script, [&](const QVariant& v) {
            value = v.isValid() ? v.toDouble() : -1;
            answered = true;
        });
        pump_until(executor, [&] { return answered; });
        return value;
    };
    ASSERT_TRUE(pump_until(executor, [&] {
        return run("if (document.getElementById('stage') && window.wheels === undefined) {"
                   " window.wheels = 0; document.addEventListener('wheel', () => ++window.wheels,"
                   " {capture: true, passive: true}); } window.wheels === undefined ? -1 : 0") == 0;
    })) << "the map's document never loaded";
    auto map_wheels = [&] { return run("window.wheels"); };
    // Through the view's own window: it sits in a window of its own inside the page's.
    auto over_map = [&] { return view->mapToGlobal(view->rect().center()); };

    // The wheel over the map scrolls the page, and the map is given none of it.
    move_to(over_map());
    xdo({"click", "5", "click", "5"});
    ASSERT_TRUE(pump_until(executor, [&] { return page_offset() > 40; }));
    const float scrolled = settled_offset();
    EXPECT_EQ(map_wheels(), 0);

    // Clicked, the map takes the wheel (it zooms) and the page stays.
    move_to(over_map());
    xdo({"click", "1"});
    xdo({"click", "5"});
    ASSERT_TRUE(pump_until(executor, [&] { return map_wheels() >= 1; }));
    EXPECT_EQ(page_offset(), scrolled);

    // A click outside it gives the wheel back to the page.
    const ui::Rect main = bounds("vop-scroll-view-main");
    move_to(global(main.x + 20, main.bottom() - 20));
    xdo({"click", "1"});
    const double given = map_wheels();
    move_to(over_map());
    xdo({"click", "5"});
    ASSERT_TRUE(pump_until(executor, [&] { return page_offset() > scrolled; }));
    EXPECT_EQ(map_wheels(), given);

    // The globe is drawn natively and has no wheel of its own: the page scrolls over it.
    const float before = settled_offset();
    const ui::Rect globe = bounds("globe-vp-orb");
    ASSERT_GT(globe.bottom(), main.y + 10);
    move_to(global(globe.x + globe.width / 2, std::min(std::max(globe.y, main.y) + 5, main.bottom() - 5)));
    xdo({"click", "5"});
    ASSERT_TRUE(pump_until(executor, [&] { return page_offset() > before; }));
}

// A page of many one-line rows, every third of its second half a long one that wraps into
// several lines: the rows laid out first, at the top, are no measure of those at the end.
std::string long_list_page(int count) {
    std::string filler;
    for (int i = 0; i < 24; ++i) filler += " and the quick brown fox jumps over the lazy dog";
    std::string rows;
    for (int i = 1; i <= count; ++i)
        rows += std::string(i > 1 ? "," : "") + R"({"type":"text","props":{"content":"Row )" +
                std::to_string(i) + (i > count / 2 && i % 3 == 0 ? filler : "") + R"("}})";
    return R"({"id":"rows","type":"view","props":{"layout":{"direction":"column","gap":"none"},
        "style":{"height":"100%","overflowY":"auto"}},"children":[)" + rows + "]}";
}

class LongListOnScreen : public PageWindowFixture {
protected:
    static constexpr int kRows = 60001;  // the last row a short one
    QPointer<ui::Window> window;

    void SetUp() override {
        PageWindowFixture::SetUp();
        app_modules::register_all_renderers();
        write_app({{"l", long_list_page(kRows)}});
        window = open_real_window("vop-ir:vop-app:long", 0, WindowBounds{40, 40, 900, 600}).first;
        ASSERT_TRUE(window);
        ASSERT_TRUE(pump_until(executor, [&] { return text_leaf(window->surface().root(), "Row 1"); }));
        window->raise();
        window->activateWindow();
        xdotool(executor, {"windowfocus", "--sync", QString::number(window->winId())});
    }
    void TearDown() override {
        delete window.data();
        PageWindowFixture::TearDown();
    }
};

// End on the list: its last row comes to the bottom of the view, drawn there.
TEST_F(LongListOnScreen, EndShowsTheLastRows) {
    const std::string last_text = "Row " + std::to_string(kRows);
    const ui::Rect area = ui::find(window->surface().root(), "vop-scroll-view-rows")->bounds;
    const QPoint inside = window->mapToGlobal(QPoint(int(area.x + 300), int(area.y + 100)));
    xdotool(executor, {"mousemove", QString::number(inside.x()), QString::number(inside.y()),
                       "click", "1", "key", "End"});
    const ui::Element* last = nullptr;
    ASSERT_TRUE(pump_until(executor, [&] {
        if (window->surface().scrolling().gliding()) return false;
        last = text_leaf(window->surface().root(), last_text);
        return last && std::abs(last->layout.bounds.bottom() - area.bottom()) < 1;
    })) << "the last row stands at "
        << (last ? last->layout.bounds.bottom() : -1) << ", the view ends at " << area.bottom();
    // Its words are drawn where it stands: ink in its box, none below the view.
    const QImage shot = window->grab().toImage();
    const ui::Rect row = last->layout.bounds;
    int ink = 0;
    for (int y = int(row.y); y < int(row.bottom()); ++y)
        for (int x = int(row.x); x < int(row.x + 80); ++x) ink += qGray(shot.pixel(x, y)) < 128;
    EXPECT_GT(ink, 20) << "no text drawn in the last row";
}

}  // namespace
}  // namespace page_window_tests
