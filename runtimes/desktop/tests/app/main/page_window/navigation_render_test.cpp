// A page window's navigation: hrefs to the browser, the bundle, the join page or the status
// line; page switches and back; tabs, theme and locale.

#include <gtest/gtest.h>

#include "net/auth/peer_egress.hpp"
#include "app/main/page_window/page_window_fixture.hpp"
#include "app/main/page_window/url_opener.hpp"
#include "runtime/store_fixture.hpp"

namespace page_window_tests {
namespace {

// Calls a page window's navigation methods directly and checks where each one shows: URLs handed
// to the opener, stderr, the status line, the current page or the store. The fixture swaps the
// real browser for a recorder and writes an app with the pages "home" and "about". The port given
// to a window matters, since join links are built from it and do nothing at port 0. The last test
// holds the executor, so its window has no store at all.
class RecordingUrlOpener final : public page_window::UrlOpener {
public:
    std::vector<std::string> opened;
    void open_url(const std::string& url) override { opened.push_back(url); }
};

class Navigation : public PageWindowFixture {
protected:
    RecordingUrlOpener browser;

    void SetUp() override {
        PageWindowFixture::SetUp();
        // Installed as a plain pointer to a fixture member, so TearDown must withdraw it before
        // the fixture is destroyed.
        page_window::install_url_opener(&browser);
        // The tab test needs the node "tabs"; "nowhere" is left out of the app on purpose, as the
        // page that cannot be switched to.
        write_app({{"home", R"({"id":"home","type":"view","children":[
                        {"id":"tabs","type":"view","props":{"mode":"tabs"}}]})"},
                   {"about", R"({"id":"about","type":"view"})"}});
    }
    void TearDown() override {
        page_window::install_url_opener(nullptr);
        PageWindowFixture::TearDown();
    }
};

TEST_F(Navigation, HrefsGoToTheBrowserTheBundleOrTheStatusLine) {
    // An empty `status` means the status line must stay as it was. "/joinery" is refused although
    // it begins with "/join", while "/join?x=1" opens nothing and reports nothing. In the ab"c
    // case the quote is escaped on stderr but plain in the status.
    struct Case {
        std::string href;
        std::vector<std::string> opened;
        std::string stderr_text;
        std::string status;
        std::string page;
    } cases[] = {
        {"/join", {auth::join_url_for_port(4999, std::nullopt)}, "", "", "home"},
        {"/join/ab-12", {auth::join_url_for_port(4999, "ab-12")}, "", "", "home"},
        {"/join?x=1", {}, "", "", "home"},
        {"/joinery",
         {},
         "kel-desktop: no native target for \"/joinery\"\n",
         "/joinery: no native target",
         "home"},
        {"http://example.com/a", {"http://example.com/a"}, "", "", "home"},
        {"https://example.com/", {"https://example.com/"}, "", "", "home"},
        {"mailto:a@example.com", {"mailto:a@example.com"}, "", "", "home"},
        {"ftp://example.com",
         {},
         "kel-desktop: no native target for \"ftp://example.com\"\n",
         "ftp://example.com: no native target",
         "home"},
        {"ab\"c",
         {},
         "kel-desktop: no native target for \"ab\\\"c\"\n",
         "ab\"c: no native target",
         "home"},
        {"/about", {}, "", "", "about"},
        {"about", {}, "", "", "about"},
    };
    for (const auto& c : cases) {
        // A new window for each case, so a page switch or a status message does not carry over
        // into the next one.
        auto& window = open(4999);
        const std::string ready = window.store()->page_chrome().status();
        // The recorder is shared by the cases, so it is emptied before each href.
        browser.opened.clear();
        testing::internal::CaptureStderr();
        window.vop_open_href(c.href);
        // Runs queued work while stderr is still captured, so that output from it is compared too.
        executor.run_pending();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text) << c.href;
        EXPECT_EQ(browser.opened, c.opened) << c.href;
        EXPECT_EQ(window.store()->page_chrome().status(), c.status.empty() ? ready : c.status)
            << c.href;
        EXPECT_EQ(window.store()->page_session().current_page(), c.page) << c.href;
        close(window);
    }
    // The table builds its expected join URLs with the same function the window is checked
    // against, so this pins the path on its own.
    EXPECT_TRUE(auth::join_url_for_port(4999, "ab-12").ends_with("/join/ab-12"));
}

TEST_F(Navigation, JoinLinksNeedADaemon) {
    // Same hrefs as in the table above, but with port 0 they open nothing, print nothing and leave
    // the status alone.
    auto& window = open(0);
    const std::string ready = window.store()->page_chrome().status();
    testing::internal::CaptureStderr();
    window.vop_open_href("/join");
    window.vop_open_href("/join/abc");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(browser.opened.empty());
    EXPECT_EQ(window.store()->page_chrome().status(), ready);
}

TEST_F(Navigation, SwitchBackTabsThemeAndLocale) {
    auto& window = open(0);
    // This reference stays with the first store, so it is used only until another store is swapped
    // in below.
    VopRuntimeStore& store = *window.store();
    window.vop_switch_page("about");
    EXPECT_EQ(store.page_session().current_page(), "about");
    window.vop_switch_page("nowhere");  // refused: nothing changes
    EXPECT_EQ(store.page_session().current_page(), "about");
    // One step back reaches "home", so the refused switch left nothing in the history.
    window.vop_navigate_back();
    EXPECT_EQ(store.page_session().current_page(), "home");

    // Two choices in a row show that the later one replaces the earlier: tab 1 is stored, not 2.
    window.vop_select_tab("tabs", 2);
    window.vop_select_tab("tabs", 1);
    EXPECT_EQ(store.list_controls().active_tabs().at("tabs"), 1u);

    // Compared with the starting value, so the test holds whether the page begins dark or light.
    const bool dark = store.page_chrome().dark();
    window.vop_toggle_theme();
    EXPECT_EQ(store.page_chrome().dark(), !dark);
    window.vop_toggle_theme();
    EXPECT_EQ(store.page_chrome().dark(), dark);

    // A store shown over the page takes the locale, and so does the page set aside under it.
    window.show_swapped_store(std::make_unique<VopRuntimeStore>(store_tests::bundle_from_text(
        R"({"appName":"t","manifest":{"defaultPage":"p"},"pages":{"p":{"id":"p","type":"view"}}})")));
    // After the swap, store() is the one shown and stashed_store() the page beneath; both must
    // report "de".
    window.vop_set_locale("de");
    EXPECT_EQ(window.store()->page_session().locale(), "de");
    EXPECT_EQ(window.stashed_store()->page_session().locale(), "de");
}

TEST_F(Navigation, WhileCompilingHrefsAreDropped) {
    executor.hold = true;  // the compile never finishes
    NativeVopIrWindow window("vop-ir:compiling", 4999, "my-kel-computer", "notes");
    testing::internal::CaptureStderr();
    // One href for the browser, one for the join page and one that would otherwise be reported on
    // stderr.
    for (const char* href : {"https://example.com/", "/join", "ftp://x"})
        window.vop_open_href(href);
    window.vop_switch_page("about");
    window.vop_toggle_theme();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(browser.opened.empty());
    // The store is still null, which shows that the calls above really ran before the compile had
    // finished.
    EXPECT_EQ(window.store(), nullptr);
}

}  // namespace
}  // namespace page_window_tests
