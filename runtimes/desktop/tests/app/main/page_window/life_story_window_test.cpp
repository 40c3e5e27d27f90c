// The life-story studios in a real page window under X, against the development daemon and its
// fixture space "trip": the binders studio inside a workspace shell that also holds a web view
// island; "📖 Read Story" lays the editorial story over the whole shell, hides the island and
// keeps clicks from the shell; "← Close Story" brings the shell back. Each state is kept as a
// picture in the working directory, to look at.

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include "app/main/page_window/daemon_suite_fixture.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "support/test_paths.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"
#include "runtime/store.hpp"

namespace page_window_tests {
namespace {

constexpr const char* kShellPage = R"({"id":"ostrivel-shell","type":"app-shell","children":[
  {"id":"pane","type":"webview","props":{"html":"<p>Shell notes</p>","height":120}},
  {"id":"albums","type":"photo-story","props":{"bootTarget":"loc",
    "execSource":{"path":"/spaces/.actions/query-view","args":{"view":"photos","limit":2000}}}}]})";

class LifeStoryWindow : public DaemonSuite {
protected:
    ui::Window* window = nullptr;
    NativeVopIrWindow* page = nullptr;

    static void SetUpTestSuite() {
        start_daemon({"--fixtures", test_support::fixture("photo_space").string()}, Access::Open,
                     "life-story-control");
    }
    void SetUp() override {
        DaemonSuite::SetUp();
        app_modules::register_all_renderers();
        clear_served_files();
        reset_control();
        for (int i = 1; i <= 30; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/thumbs/p%02d.png", i);
            put(name, solid_png(0xFF203040u + static_cast<std::uint32_t>(i) * 0x050703u));
        }
    }
    void TearDown() override {
        delete window;
        DaemonSuite::TearDown();
    }
    bool drawn(std::string_view id) const {
        return ui::find(window->surface().root(), id).has_value();
    }
    bool island_shown() const {
        for (const auto& [key, island] : page->islands().web_views())
            if (key.find("::pane::") != std::string::npos && island.view) return true;
        return false;
    }
    const core::JsonObject& shell_state() const {
        static const core::JsonObject none;
        const auto& states = page->store()->node_states().states();
        auto it = states.find("ostrivel-shell");
        return it == states.end() ? none : it->second;
    }
    void keep_picture(std::string_view name) {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
        EXPECT_FALSE(shot.isNull());
        shot.save(QString::fromStdString("life_story_" + std::string(name) + ".png"));
    }
};

TEST_F(LifeStoryWindow, ReadStoryCoversTheShellAndCloseStoryReturnsIt) {
    write_app({{"start", R"({"id":"start","type":"view"})"}, {"home", kShellPage}});
    std::tie(window, page) =
        open_real_window("vop-ir:life-story", port(), WindowBounds{60, 40, 1200, 820});
    ASSERT_NE(window, nullptr);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(pump_until(executor, [&] {
        return page->store() && page->store()->page_session().current_page() == "start";
    }));
    page->vop_open_href("/home?spaceId=trip");
    ASSERT_TRUE(pump_until(executor, [&] {
        return ostrivel_studios::load_photo_corpus(*page->store()).size() == 30 &&
               drawn("binder-read-albums-0") && island_shown();
    }));
    EXPECT_FALSE(drawn("editorial-story-modal"));
    keep_picture("binders");

    // The first binder is the city with the most photos.
    click_element(executor, *window, "binder-read-albums-0");
    ASSERT_TRUE(pump_until(executor, [&] { return drawn("editorial-story-modal"); }));
    const auto modal = ui::find(window->surface().root(), "editorial-story-modal");
    const auto stage = ui::find(window->surface().root(), "ashell-stage-ostrivel-shell");
    ASSERT_TRUE(modal && stage);
    EXPECT_LE(modal->bounds.y, stage->bounds.y);
    EXPECT_GE(modal->bounds.height, stage->bounds.height) << "the story covers the whole shell";
    EXPECT_TRUE(ui::find(window->surface().root(), "editorial-story-scroll"));
    ASSERT_TRUE(pump_until(executor, [&] { return !island_shown(); }))
        << "no web view is laid over the story";
    const auto* city = shell_state().find("__editorial_story_city");
    ASSERT_NE(city, nullptr);
    EXPECT_EQ(city->to_string(), R"("Tokyo")");
    keep_picture("story");

    // A click where the shell's "Browse Photos →" lies lands on the story: the close that
    // follows is handled after it, and the shell never drilled into its library.
    click_element(executor, *window, "binder-browse-albums-0");
    click_element(executor, *window, "editorial-story-close");
    ASSERT_TRUE(pump_until(executor, [&] { return !drawn("editorial-story-modal"); }));
    EXPECT_EQ(shell_state().find("drillOrigin"), nullptr) << "the click never reached the shell";
    const auto* title = shell_state().find("__editorial_story_title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->to_string(), R"("Tokyo Field Monograph")") << "closing keeps the other keys";
    EXPECT_TRUE(drawn("binder-read-albums-0"));
    EXPECT_TRUE(pump_until(executor, [&] { return island_shown(); }))
        << "the shell's web view comes back";

    // Opened again, the story holds the keyboard focus, and Escape closes it as "← Close Story"
    // does.
    click_element(executor, *window, "binder-read-albums-0");
    ASSERT_TRUE(pump_until(executor, [&] { return drawn("editorial-story-modal"); }));
    EXPECT_EQ(window->surface().focused(), "editorial-story-close");
    xdotool(executor, {"key", "Escape"});
    ASSERT_TRUE(pump_until(executor, [&] { return !drawn("editorial-story-modal"); }));
    EXPECT_EQ(shell_state().find("__editorial_story_open")->to_string(), "false");
}

}  // namespace
}  // namespace page_window_tests
