// The desktop shell drawn offscreen: its trees in both sidebar widths, the configure view, and the
// operations driven through clicks, with a recording web view and scripted daemon answers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main/desktop_shell.hpp"
#include "ui/executor.hpp"
#include "ui/surface/testing.hpp"
#include "ui/surface/window.hpp"

namespace {

using vop::WorkspaceConfig;
using vop::WorkspaceNavGroup;
using vop::WorkspaceNavItem;

// Every shell here is given this port. Expected strings and the chat URL in sample_config() spell
// out 4977 literally, so changing the constant means changing those too.
constexpr std::uint16_t kPort = 4977;

// Leaves the last field of the nav item unset. An item built without an icon is drawn with the
// fallback glyph ◈, as "Plain" is.
WorkspaceNavItem item(std::string id, std::string label, std::string url,
                      std::optional<std::string> icon = std::nullopt) {
    return {std::move(id), std::move(label), std::move(url), std::move(icon), std::nullopt};
}

// Two groups, the first with a label to upper-case and one icon per glyph kind worth telling
// apart, the second with accented letters.
WorkspaceConfig sample_config() {
    WorkspaceConfig config;
    config.version = 3;
    // Chat has an absolute URL and the others have paths, so both ways of resolving are exercised.
    // "Server" is capitalised on purpose: icon names match by exact case, so that row gets the
    // fallback ◈ and not ▣. No active item is set, which makes chat the first selection.
    config.groups = {
        {"grp-collab",
         "Collaboration",
         {item("chat", "Channel Chat", "http://channel-chat.localhost:4977/", "chat"),
          item("agents", "Agents", "/agents", "bot"), item("files", "Files", "/explorer", "folder"),
          item("odd", "Odd", "/odd", "Server")}},
        {"grp-sys", "Système & apps", {item("plain", "Plain", "/plain")}},
    };
    return config;
}

// Hands out background tasks one at a time, in whatever order the test chooses.
class SteppedExecutor final : public ui::Executor {
public:
    // Kept in the order they were queued and not removed after running, so an index stays valid:
    // finish(1) means the second task whether or not the first has run.
    std::vector<std::function<void()>> tasks;
    // Holds callbacks meant for the UI thread until finish() runs them, so a test decides when a
    // background result reaches the shell.
    ui::ManualExecutor ui_thread;

    // Only stores the task. A click that starts a refresh therefore changes nothing from the
    // daemon until the test calls finish().
    void background(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void on_ui(QObject* context, std::function<void()> fn) override {
        ui_thread.on_ui(context, std::move(fn));
    }
    void after(QObject* context, std::chrono::milliseconds delay,
               std::function<void()> fn) override {
        ui_thread.after(context, delay, std::move(fn));
    }
    Clock::time_point now() const override { return ui_thread.now(); }

    // Runs task `i` and then what it posted back to the UI thread.
    void finish(std::size_t i) {
        // Runs on the test's own thread. at() throws when the shell queued fewer tasks than the
        // test expects, instead of reading past the end.
        tasks.at(i)();
        ui_thread.run_pending();
    }
};

// Both the log of what the shell asked for and the script of what it gets back: fail_build and
// answers are set by a test, the rest is filled by the effects. The effects and web views keep
// references to it, so it has to outlive the shell.
struct Recorded {
    // Counts successful builds only; a build refused through fail_build leaves it unchanged.
    int views_built = 0;
    std::vector<std::string> loads;
    bool fail_build = false;
    // Used up front to back in the order the fetches run, which need not be the order they were
    // requested in. The flag beside each configuration says whether it came from the live daemon.
    std::vector<vop::LiveWorkspaceConfig> answers;
    std::vector<std::string> app_windows;
    std::vector<std::string> twins;
};

class RecordingWebView final : public app::ShellWebView {
public:
    explicit RecordingWebView(Recorded& r) : r_(r) {}
    void load(const std::string& url) override { r_.loads.push_back(url); }

private:
    Recorded& r_;
};

// Each lambda captures the record by reference, so a test can change fail_build or answers after
// the shell is built and the next call sees it.
app::ShellEffects recording_effects(Recorded& r) {
    app::ShellEffects effects;
    effects.make_web_view = [&r](ui::Window&,
                                 const std::string& url) -> std::unique_ptr<app::ShellWebView> {
        if (r.fail_build) return nullptr;
        ++r.views_built;
        auto view = std::make_unique<RecordingWebView>(r);
        // The factory loads the first page itself, so building a view also adds one entry to
        // loads: after opening the sample there is one build and one load.
        view->load(url);
        return view;
    };
    effects.fetch_config = [&r](std::uint16_t) {
        // A test must queue one answer for each fetch it lets run, because front() needs a
        // non-empty vector.
        auto answer = r.answers.front();
        r.answers.erase(r.answers.begin());
        return answer;
    };
    effects.open_app_window = [&r](const std::string& key, std::uint16_t port,
                                   const std::string& url, const WindowBounds& b) {
        // Flattens the request to one comparable line, for example "app:files 4977 /explorer
        // 1200x780 centred". Bounds without an x position read as centred.
        r.app_windows.push_back(key + " " + std::to_string(port) + " " + url + " " +
                                std::to_string(b.width) + "x" + std::to_string(b.height) +
                                (b.x ? " placed" : " centred"));
    };
    effects.open_twin = [&r](const std::optional<WorkspaceNavItem>& it, std::uint16_t port,
                             bool dark) {
        // Gives "chat 4977 dark" for a selected item in the dark theme, and "none" in place of the
        // id when nothing is selected.
        r.twins.push_back((it ? it->id : "none") + " " + std::to_string(port) +
                          (dark ? " dark" : " light"));
    };
    return effects;
}

class DesktopShell : public ::testing::Test {
protected:
    // Installed before any test body runs, so work the shell starts lands in this executor.
    void SetUp() override { ui::Executor::install(&executor); }
    // The shell goes before the window that is its parent, or the window would delete it first and
    // the unique_ptr would delete it again. The executor is uninstalled last, so it is still in
    // place while both are destroyed.
    void TearDown() override {
        shell.reset();
        window.reset();
        ui::Executor::install(nullptr);
    }

    app::KelDesktopShell& open(WorkspaceConfig config) {
        // The shell first: it is also the window's child.
        shell.reset();
        // The window's own content is empty because draw() renders the shell into a separate
        // surface.
        window = std::make_unique<ui::Window>([](ui::Cx&) { return ui::Element{}; });
        // The constructor already makes the first selection and builds its web view, so rec holds
        // the first load before anything is drawn.
        shell = std::make_unique<app::KelDesktopShell>("main", kPort, std::move(config), *window,
                                                       recording_effects(rec));
        return *shell;
    }

    // Lays the shell's tree out as the window would at 1280×820.
    ui::Surface& draw() {
        surface.set_viewport({1280, 820});
        // Replaces the previous tree with one rendered from the shell's present state.
        surface.set_root(shell->render());
        return surface;
    }
    // Searches the tree of the last draw(), not the shell's current state, so a test has to draw
    // again after a change before it looks.
    std::optional<ui::Found> found(std::string_view id) { return ui::find(surface.root(), id); }
    std::string text_of(std::string_view id) {
        auto f = found(id);
        // A missing element yields a readable marker naming the id, so a failed comparison
        // explains itself instead of dereferencing an empty optional.
        return f ? all_text(*f->element) : "<missing " + std::string(id) + ">";
    }
    // Depth first, an element's own text before its children's, joined with "|" and skipping empty
    // parts. A header holding a label and an arrow reads "COLLABORATION|▾".
    static std::string all_text(const ui::Element& e) {
        std::string out = e.text();
        for (const auto& c : e.children) {
            const std::string part = all_text(c);
            if (!part.empty()) out += (out.empty() ? "" : "|") + part;
        }
        return out;
    }
    // With KEL_DESKTOP_SHELL_PNG set to a directory, keeps the picture to look at.
    void keep_picture(const char* name) {
        if (const char* dir = std::getenv("KEL_DESKTOP_SHELL_PNG")) {
            ui::render_offscreen(surface).save(QString::fromUtf8(dir) + "/" + name + ".png");
        }
    }
    // Draws first so the click lands on the current state. The surface still holds the tree from
    // before the click afterwards, which is why tests call draw() again before checking.
    bool click(std::string_view id) {
        draw();
        return ui::dispatch_click(surface, id);
    }

    // The executor and the record are declared ahead of the window and shell that use them, so
    // they are destroyed after them.
    SteppedExecutor executor;
    Recorded rec;
    std::unique_ptr<ui::Window> window;
    std::unique_ptr<app::KelDesktopShell> shell;
    ui::Surface surface;
};

TEST(DesktopShellGlyphs, FollowTheIconExactly) {
    // Matching is exact: "chat" gives ◎ but "Chat" gives ◈. No icon, an empty one and an unknown
    // name share that fallback, which is also the glyph of "app".
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"bot", "⚡"},        {"chat", "◎"},   {"globe", "◎"},  {"clock", "◔"},   {"grid", "⊞"},
        {"server", "▣"},     {"photos", "▣"}, {"folder", "▤"}, {"sliders", "⚙"}, {"app", "◈"},
        {std::nullopt, "◈"}, {"Chat", "◈"},   {"FOLDER", "◈"}, {"", "◈"},        {"rocket", "◈"},
    };
    for (const auto& [icon, glyph] : cases) {
        EXPECT_EQ(app::shell_item_glyph(icon), glyph) << icon.value_or("<none>");
    }
}

TEST_F(DesktopShell, ExpandedSidebarShowsUpperCasedHeadersGlyphsLabelsAndPopOuts) {
    open(sample_config());
    draw();
    EXPECT_FLOAT_EQ(found("dw-sidebar")->bounds.width, 236);
    EXPECT_FLOAT_EQ(found("dw-main")->bounds.x, 236);
    // The main area takes what the sidebar leaves: 1280 - 236 = 1044.
    EXPECT_FLOAT_EQ(found("dw-main")->bounds.width, 1280 - 236);
    EXPECT_EQ(text_of("dw-grp-grp-collab"), "COLLABORATION|▾");
    // Only ASCII letters change.
    EXPECT_EQ(text_of("dw-grp-grp-sys"), "SYSTèME & APPS|▾");
    EXPECT_EQ(text_of("dw-item-chat"), "◎|Channel Chat|↗");
    EXPECT_EQ(text_of("dw-item-agents"), "⚡|Agents|↗");
    EXPECT_EQ(text_of("dw-item-files"), "▤|Files|↗");
    EXPECT_EQ(text_of("dw-item-odd"), "◈|Odd|↗");
    EXPECT_EQ(text_of("dw-item-plain"), "◈|Plain|↗");
    EXPECT_EQ(text_of("dw-configure-sidebar"), "⚙|Configure Sidebar");
    EXPECT_NE(all_text(*found("dw-sidebar")->element).find("KEL Desktop"), std::string::npos);
    // The first group's first item is chosen, and its row is washed in the accent.
    EXPECT_EQ(text_of("dw-title"), "Collaboration › Channel Chat");
    // The last byte is the alpha: 0x1a is 26 of 255, about a tenth, over the same 0x2563eb that
    // fills the Done button.
    EXPECT_EQ(found("dw-item-chat")->style->background, ui::Color::rgba(0x2563eb1a));
    EXPECT_FALSE(found("dw-item-agents")->style->background.visible());
    EXPECT_EQ(text_of("dw-reload-btn") + " " + text_of("dw-twin-compare-btn") + " " +
                  text_of("dw-new-window-btn") + " " + text_of("dw-theme-toggle-btn"),
              "↻ ◫ Twin ↗ New Window ☀");
    EXPECT_FLOAT_EQ(found("dw-header")->bounds.height, 45);
    EXPECT_TRUE(found("dw-web-view"));
    keep_picture("expanded");
}

TEST_F(DesktopShell, CollapsedSidebarKeepsOnlyGlyphRowsOfOpenGroups) {
    open(sample_config());
    // Closed while the headers are still drawn; the collapsed sidebar has none to click.
    ASSERT_TRUE(click("dw-grp-grp-sys"));
    ASSERT_TRUE(click("dw-sidebar-collapse"));
    draw();
    EXPECT_FLOAT_EQ(found("dw-sidebar")->bounds.width, 56);
    EXPECT_FLOAT_EQ(found("dw-main")->bounds.x, 56);
    EXPECT_FALSE(found("dw-grp-grp-collab"));
    EXPECT_FALSE(found("dw-popout-chat"));
    EXPECT_EQ(text_of("dw-item-chat"), "◎");
    EXPECT_EQ(text_of("dw-configure-sidebar"), "⚙");
    EXPECT_EQ(all_text(*found("dw-sidebar")->element).find("KEL Desktop"), std::string::npos);
    keep_picture("collapsed");
    // The group collapsed before stays hidden: its header is not there to open it.
    EXPECT_FALSE(found("dw-item-plain"));
    ASSERT_TRUE(click("dw-sidebar-collapse"));
    draw();
    // The arrow ▸ shows that the closed state survived collapsing and widening the sidebar.
    EXPECT_EQ(text_of("dw-grp-grp-sys"), "SYSTèME & APPS|▸");
    ASSERT_TRUE(click("dw-grp-grp-sys"));
    draw();
    EXPECT_TRUE(found("dw-item-plain"));
}

TEST_F(DesktopShell, FirstSelectionFollowsTheActiveItemThenTheFirstGroup) {
    struct Case {
        const char* name;
        std::optional<std::string> active;
        std::vector<WorkspaceNavGroup> groups;
        std::string title;  // the header; "KEL Desktop" without a selection
        int views_built;
    };
    // The id "dup" is in both this group and the next with different labels, so the title tells
    // which one a search by id finds.
    const WorkspaceNavGroup first{
        "g1", "First", {item("a", "A", "/a"), item("dup", "Dup 1", "/d1")}};
    const WorkspaceNavGroup second{"g2", "Second", {item("dup", "Dup 2", "/d2")}};
    const WorkspaceNavGroup third{"g3", "Third", {item("c", "C", "/c")}};
    const WorkspaceNavGroup empty{"g0", "Empty", {}};
    // The first item's host is refused and the second item would be acceptable. The expected empty
    // selection shows that the shell does not move on to the next item.
    const WorkspaceNavGroup refused{
        "gx", "Out", {item("x", "X", "http://example.com/"), item("y", "Y", "/y")}};
    // With no usable active item, only the first item of the first group is tried: an empty first
    // group selects nothing even though the next group has items.
    const std::vector<Case> cases = {
        {"active in the third group", "c", {first, second, third}, "Third › C", 1},
        {"active names nothing", "zzz", {first, second}, "First › A", 1},
        {"no active item", std::nullopt, {first}, "First › A", 1},
        {"first group empty", std::nullopt, {empty, first}, "KEL Desktop", 0},
        {"no groups", std::nullopt, {}, "KEL Desktop", 0},
        {"same id twice", "dup", {first, second}, "First › Dup 1", 1},
        {"chosen URL refused", std::nullopt, {refused}, "KEL Desktop", 0},
        {"blank URL refused",
         std::nullopt,
         {{"gb", "B", {item("b", "B", "   ")}}},
         "KEL Desktop",
         0},
    };
    for (const auto& c : cases) {
        // Assigned in place, so the shell left from the previous case still refers to a valid
        // record until open() replaces it. Clearing it before open() makes the counts belong to
        // this case alone.
        rec = {};
        WorkspaceConfig config;
        config.active_item_id = c.active;
        config.groups = c.groups;
        open(config);
        draw();
        EXPECT_EQ(text_of("dw-title"), c.title) << c.name;
        EXPECT_EQ(rec.views_built, c.views_built) << c.name;
        if (c.views_built == 0) {
            EXPECT_EQ(text_of("dw-placeholder"), "Select an application from the sidebar.")
                << c.name;
            EXPECT_FALSE(shell->active_url()) << c.name;
        }
    }
}

TEST_F(DesktopShell, SelectingLoadsTheResolvedUrlIntoTheOneWebView) {
    open(sample_config());
    ASSERT_EQ(rec.loads, std::vector<std::string>{"http://channel-chat.localhost:4977/"});
    ASSERT_TRUE(click("dw-item-agents"));
    // Still one: the existing view is given the new URL, and the path "/agents" is resolved
    // against localhost and the port.
    EXPECT_EQ(rec.views_built, 1);
    EXPECT_EQ(rec.loads.back(), "http://localhost:4977/agents");
    EXPECT_EQ(shell->active_url(), "http://localhost:4977/agents");
    draw();
    EXPECT_EQ(text_of("dw-title"), "Collaboration › Agents");
    // Reload goes back to the item's own page, however the page has moved since.
    ASSERT_TRUE(click("dw-reload-btn"));
    EXPECT_EQ(rec.loads.back(), "http://localhost:4977/agents");
    // Three loads in all: chat on opening, agents on the click, agents again on the reload.
    EXPECT_EQ(rec.loads.size(), 3u);
}

TEST_F(DesktopShell, RefusedItemChangesNothingNotEvenConfigureMode) {
    auto config = sample_config();
    // Added before opening, so the item has a row to click even though its URL is refused.
    config.groups[0].items.push_back(item("ext", "External", "https://example.com/"));
    open(config);
    ASSERT_TRUE(click("dw-configure-sidebar"));
    ASSERT_TRUE(shell->configuring());
    ASSERT_TRUE(click("dw-item-ext"));
    EXPECT_TRUE(shell->configuring());
    EXPECT_EQ(shell->selected_item()->id, "chat");
    EXPECT_EQ(rec.loads.size(), 1u);
}

TEST_F(DesktopShell, ConfigureViewListsEveryGroupAsStoredAndHidesTheWebView) {
    open(sample_config());
    // Closing the group first shows that the configure view lists items whether or not the sidebar
    // does.
    ASSERT_TRUE(click("dw-grp-grp-collab"));
    ASSERT_TRUE(click("dw-configure-sidebar"));
    draw();
    EXPECT_FALSE(found("dw-web-view"));
    const std::string view = text_of("dw-cfg-view");
    // Labels keep their stored case and URLs their stored form: "Collaboration" rather than
    // "COLLABORATION", "/agents" rather than the resolved address.
    EXPECT_EQ(view,
              "Configure Sidebar|↻ Reload from HOX|Done|"
              "Collaboration|◎  Channel Chat|http://channel-chat.localhost:4977/|⚡  Agents|/agents|"
              "▤  Files|/explorer|◈  Odd|/odd|"
              "Système & apps|◈  Plain|/plain");
    EXPECT_EQ(found("dw-cfg-done")->style->text.color, ui::Color::rgb(0xffffff));
    EXPECT_EQ(found("dw-cfg-done")->style->background, ui::Color::rgb(0x2563eb));
    keep_picture("configure");
    // The sidebar stays usable: choosing an item leaves configure mode and shows its page.
    ASSERT_TRUE(click("dw-grp-grp-collab"));
    ASSERT_TRUE(click("dw-item-files"));
    EXPECT_FALSE(shell->configuring());
    draw();
    EXPECT_TRUE(found("dw-web-view"));
    EXPECT_EQ(rec.loads.back(), "http://localhost:4977/explorer");
    // Done leaves it the same way.
    ASSERT_TRUE(click("dw-configure-sidebar"));
    ASSERT_TRUE(click("dw-cfg-done"));
    draw();
    EXPECT_TRUE(found("dw-web-view"));
}

TEST_F(DesktopShell, DarkThemeSwitchesThePaletteAndGlyph) {
    open(sample_config());
    ASSERT_TRUE(click("dw-theme-toggle-btn"));
    draw();
    EXPECT_EQ(text_of("dw-theme-toggle-btn"), "☾");
    EXPECT_EQ(found("dw-root")->style->background, ui::Color::rgb(0x111827));
    EXPECT_EQ(found("dw-sidebar")->style->background, ui::Color::rgb(0x0f172a));
    EXPECT_EQ(found("dw-item-chat")->style->background, ui::Color::rgba(0x38bdf824));
    keep_picture("dark");
    const QImage image = ui::render_offscreen(surface);
    // x = 4 lies inside the 236-wide sidebar; the next point, (640, 20), lies right of it and
    // within the 45-high header, where the root's colour shows.
    EXPECT_EQ(image.pixelColor(4, 400), QColor(0x0f, 0x17, 0x2a));
    EXPECT_EQ(image.pixelColor(640, 20), QColor(0x11, 0x18, 0x27));
}

TEST_F(DesktopShell, RefreshTakesTheSeededLiveConfigurationAndKeepsTheSelection) {
    open(sample_config());
    WorkspaceConfig fresh;
    // Names a different active item from the one selected, to show that a refresh does not move
    // the selection.
    fresh.active_item_id = "agents";
    fresh.groups = {{"grp-only", "Only", {item("agents", "Agents", "/agents", "bot")}}};
    rec.answers = {{fresh, true}};
    ASSERT_TRUE(click("dw-configure-sidebar"));
    ASSERT_TRUE(click("dw-cfg-refresh"));
    executor.finish(0);
    // The selected item is gone from the sidebar but stays selected and shown.
    EXPECT_EQ(shell->selected_item()->id, "chat");
    EXPECT_EQ(rec.loads.size(), 1u);
    draw();
    EXPECT_FALSE(found("dw-item-chat"));
    EXPECT_TRUE(found("dw-item-agents"));
    // The application's own entries are seeded into what the daemon sent.
    EXPECT_TRUE(found("dw-item-vur-ostrivel"));
    EXPECT_FALSE(found("dw-cfg-note"));
    ASSERT_TRUE(click("dw-cfg-done"));
    draw();
    EXPECT_EQ(text_of("dw-title"), "Collaboration › Channel Chat");
}

TEST_F(DesktopShell, RefreshWithoutTheDaemonKeepsTheSidebarAndSaysSo) {
    open(sample_config());
    // A copy, so it can be compared with the shell's configuration after the refresh.
    const WorkspaceConfig before = shell->config();
    // The first answer is marked as not live, so its default configuration must be ignored; the
    // second is live and must be taken.
    rec.answers = {
        {vop::default_workspace_config(kPort), false},
        {WorkspaceConfig{1, std::nullopt, {{"g", "Later", {item("l", "L", "/l")}}}}, true}};
    ASSERT_TRUE(click("dw-configure-sidebar"));
    ASSERT_TRUE(click("dw-cfg-refresh"));
    executor.finish(0);
    EXPECT_EQ(shell->config(), before);
    draw();
    EXPECT_EQ(text_of("dw-cfg-note"),
              "Could not reach the daemon on port 4977; the sidebar was kept as it was.");
    keep_picture("refresh-failed");
    EXPECT_TRUE(found("dw-item-chat"));
    // A later refresh that reaches the daemon takes its answer and drops the note.
    ASSERT_TRUE(click("dw-cfg-refresh"));
    // Index 1, since the first refresh's task stays in the list after it has run.
    executor.finish(1);
    draw();
    EXPECT_FALSE(found("dw-cfg-note"));
    EXPECT_TRUE(found("dw-item-l"));
}

TEST_F(DesktopShell, OfTwoRefreshesTheOneFinishingLastWins) {
    open(sample_config());
    auto only = [](std::string id) {
        return WorkspaceConfig{1, std::nullopt, {{"g", "G", {item(id, id, "/" + id)}}}};
    };
    rec.answers = {{only("first"), true}, {only("second"), true}};
    ASSERT_TRUE(click("dw-configure-sidebar"));
    ASSERT_TRUE(click("dw-cfg-refresh"));
    ASSERT_TRUE(click("dw-cfg-refresh"));
    ASSERT_EQ(executor.tasks.size(), 2u);
    // Answers go to whichever fetch runs first, so the second click's task receives "first" and
    // the first click's task, run last, receives "second". The later finisher wins, not the later
    // request.
    executor.finish(1);
    executor.finish(0);
    draw();
    EXPECT_TRUE(found("dw-item-second"));
    EXPECT_FALSE(found("dw-item-first"));
}

TEST_F(DesktopShell, RefreshArrivingAfterTheShellIsGoneIsDropped) {
    open(sample_config());
    rec.answers = {{sample_config(), true}};
    shell->refresh_config();
    // The fetch is queued but has not run, so it must work without the shell.
    shell.reset();
    executor.finish(0);
    // An empty list proves the fetch did run; the check after it proves nothing is left waiting
    // for the UI thread.
    EXPECT_TRUE(rec.answers.empty());
    EXPECT_EQ(executor.ui_thread.pending(), 0u);
}

TEST_F(DesktopShell, ItemWithoutAWebViewSaysItCouldNotOpen) {
    rec.fail_build = true;
    // Capturing starts before open(), because the first web view is built, and its failure
    // reported, inside the shell's constructor.
    testing::internal::CaptureStderr();
    open(sample_config());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "kel-desktop: could not open Channel Chat: the web view could not be built\n");
    draw();
    // The item stays selected although its view failed; only the page area changes.
    EXPECT_EQ(text_of("dw-title"), "Collaboration › Channel Chat");
    EXPECT_EQ(text_of("dw-placeholder"),
              "Could not open Channel Chat: the web view could not be built.");
    EXPECT_FALSE(found("dw-web-view"));
    keep_picture("could-not-open");
    // The next selection tries again.
    rec.fail_build = false;
    ASSERT_TRUE(click("dw-item-agents"));
    EXPECT_EQ(rec.views_built, 1);
    draw();
    EXPECT_TRUE(found("dw-web-view"));
    EXPECT_FALSE(found("dw-placeholder"));
}

TEST_F(DesktopShell, PopOutOpensTheItemsWindowWithoutSelectingIt) {
    open(sample_config());
    ASSERT_TRUE(click("dw-popout-files"));
    // The window gets the item's URL as stored, "/explorer", together with the port, and a key
    // made of "app:" and the item's id.
    EXPECT_EQ(rec.app_windows,
              std::vector<std::string>{"app:files 4977 /explorer 1200x780 centred"});
    EXPECT_EQ(shell->selected_item()->id, "chat");
    ASSERT_TRUE(click("dw-new-window-btn"));
    EXPECT_EQ(rec.app_windows.back(),
              "app:chat 4977 http://channel-chat.localhost:4977/ 1200x780 centred");
    ASSERT_TRUE(click("dw-theme-toggle-btn"));
    ASSERT_TRUE(click("dw-twin-compare-btn"));
    // The twin takes over the theme in force at the click, here dark after the toggle.
    EXPECT_EQ(rec.twins, std::vector<std::string>{"chat 4977 dark"});
}

TEST_F(DesktopShell, NothingSelectedOpensNoNewWindowAndTwinsWithoutAnItem) {
    // An empty configuration has no groups, so nothing is selected. The buttons can still be
    // clicked, but only the twin has an effect.
    open({});
    ASSERT_TRUE(click("dw-new-window-btn"));
    ASSERT_TRUE(click("dw-reload-btn"));
    ASSERT_TRUE(click("dw-twin-compare-btn"));
    EXPECT_TRUE(rec.app_windows.empty());
    EXPECT_TRUE(rec.loads.empty());
    EXPECT_EQ(rec.twins, std::vector<std::string>{"none 4977 light"});
}

TEST(DesktopShellWindow, MainKeyOpensOnceAndClosingFreesIt) {
    // The registry is shared by the whole process, so a "main" entry already present would spoil
    // the count of opened windows below.
    ASSERT_FALSE(window_registry::is_registered("main"));
    // No groups: no web view is built, so the engine stays asleep.
    app::open_or_focus_main_window(kPort, {});
    app::open_or_focus_main_window(kPort, {});
    QWidget* window = nullptr;
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Counts visible windows by title; the pointer is used only after the count is confirmed
        // to be one.
        if (w->isVisible() && w->windowTitle() == "KEL Desktop") ++shown, window = w;
    }
    ASSERT_EQ(shown, 1);
    // 1280×820, or as much of it as the screen holds.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // On a screen with 1024×768 available, for example, the expected size is 1024×768.
    EXPECT_EQ(window->size(),
              QSize(std::min(1280, available.width()), std::min(820, available.height())));
    EXPECT_TRUE(window_registry::is_registered("main"));
    window->close();
    // Carries out deferred deletions at once, as no event loop is running here to do it before the
    // registry is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window_registry::is_registered("main"));
}

}  // namespace
