// The agent panel in a real window under X against the development daemon, whose stand-in agent
// answers each question on the panel's channel: a question typed and sent shows that the answer
// is awaited, the answer replaces that line, and a question nothing answers says why once its
// deadline has passed.

#include <httplib.h>

#include <thread>

#include "app/main/page_window/x_keys.hpp"
#include "support/dev_daemon.hpp"
#include "support/scoped_env.hpp"
#include "support/window_ink.hpp"
#include "render/app_modules/app_modules.hpp"

namespace page_window_tests {
namespace {

using namespace std::chrono_literals;

class AgentPanelWindow : public PageWindowFixture {
protected:
    test_support::TempDir home;
    test_support::ScopedEnv home_env{"HOME", home.path().string()};
    test_support::DevDaemon daemon{{test_support::DevDaemon::kControlApi}};
    test_support::ScopedEnv chat_port{"KEL_CHAT_PORT", std::to_string(daemon.port())};

    void SetUp() override {
        PageWindowFixture::SetUp();
        app_modules::register_all_renderers();
        write_app({{"home", R"({"id":"home-root","type":"view","children":[
            {"id":"helper","type":"agent","props":{"model":"swift"}}]})"}});
    }
    void script(const std::string& body) {
        httplib::Client client("127.0.0.1", daemon.port());
        auto res = client.Post("/_standin/script", {{"x-standin-control", daemon.control_token()}}, body,
                               "application/json");
        ASSERT_TRUE(res && res->status == 200);
    }
    bool pump_until(const std::function<bool()>& done) { return page_window_tests::pump_until(executor, done); }
    struct Shown {
        ui::Window* window = nullptr;
        NativeVopIrWindow* page = nullptr;
        VopRuntimeStore& store() { return *page->store(); }
        void frame() { window->rebuild_now(); }
    };
    static std::optional<ui::Found> drawn(Shown& page, std::string_view id) {
        return ui::find(page.window->surface().root(), id);
    }
    std::string drawn_text(Shown& page, std::string_view id) {
        auto found = drawn(page, id);
        return found ? test_support::element_text(*found->element) : std::string();
    }
    // Dark pixels (text ink) inside the element's box on screen.
    static int ink(Shown& page, std::string_view id) {
        auto found = drawn(page, id);
        return found ? test_support::dark_pixels_on_screen(*page.window, found->bounds, 170) : 0;
    }
    void ask(Shown& page, const std::string& key, const QString& question) {
        QWidget* editor = page.store().chat_dock().composers().at(key)->widget();
        click_to_focus(executor, page.window, editor);
        xdotool(executor, {"type", "--delay", "5", "--", question});
        ASSERT_TRUE(pump_until([&] {
            return page.store().chat_dock().composers().at(key)->text() == question.toStdString();
        }));
        xdotool(executor, {"key", "Return"});
    }
    // One poll of the panel: the clock moves a second, and the read it starts lands.
    void next_poll(Shown& page) {
        executor.advance(1s);
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            executor.run_pending();
        }
        page.frame();
    }
};

TEST_F(AgentPanelWindow, AQuestionShowsItWaitsThenTheAnswerOrWhyNoneCame) {
    // The answer is held back a little, so the waiting line has a frame of its own.
    script(R"({"ai":{"agent":{"delayMs":1200}}})");
    auto [window, page_window] = open_real_window("vop-ir:test-agent", daemon.port(), WindowBounds{200, 150, 900, 700});
    ASSERT_TRUE(window && page_window);
    Shown page{window, page_window};
    ASSERT_TRUE(pump_until([&] { return page.page->store() != nullptr; }));
    std::string key;
    for (const auto& s : page.store().collect_active_chat_surfaces())
        if (s.channel == "agent-helper") key = s.key;
    ASSERT_FALSE(key.empty());
    page.frame();
    ASSERT_TRUE(pump_until([&] {
        return page.store().chat_dock().composers().contains(key) &&
               page.store().chat_dock().composers().at(key)->widget()->isVisible();
    }));

    ASSERT_NO_FATAL_FAILURE(ask(page, key, "what is here"));
    ASSERT_TRUE(pump_until([&] { return drawn(page, "vop-agent-waiting-" + key).has_value(); }));
    EXPECT_EQ(drawn_text(page, "vop-agent-waiting-" + key), "Waiting for the agent's answer…");
    EXPECT_TRUE(pump_until([&] { return ink(page, "vop-agent-waiting-" + key) > 20; })) << "the line is drawn";

    // Past the daemon's delay, the next poll brings the answer in place of the waiting line.
    std::this_thread::sleep_for(1300ms);
    next_poll(page);
    ASSERT_TRUE(pump_until([&] { return !drawn(page, "vop-agent-waiting-" + key); }));
    const auto& lines = page.store().chat_dock().messages().at("agent-helper");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].author, "helper");
    EXPECT_FALSE(lines[1].own);
    const std::string answer = drawn_text(page, "vop-agent-msg-" + key + "-1");
    EXPECT_NE(answer.find("You asked: \u201cwhat is here\u201d"), std::string::npos) << answer;
    EXPECT_TRUE(pump_until([&] { return ink(page, "vop-agent-msg-" + key + "-1") > 100; }));

    // Questions nothing answers: waiting through the polls, each with its own deadline, then why
    // nothing came.
    script(R"({"ai":{"agent":{"delayMs":0,"drop":true}}})");
    ASSERT_NO_FATAL_FAILURE(ask(page, key, "and now"));
    ASSERT_TRUE(pump_until([&] { return drawn(page, "vop-agent-waiting-" + key).has_value(); }));
    for (int second = 1; second <= 10; ++second) next_poll(page);
    ASSERT_NO_FATAL_FAILURE(ask(page, key, "and again"));
    ASSERT_TRUE(pump_until([&] {
        return page.store().chat_dock().messages().at("agent-helper").back().text == "and again";
    }));
    for (int second = 1; second < 20; ++second) next_poll(page);
    EXPECT_TRUE(drawn(page, "vop-agent-waiting-" + key))
        << "still waiting before the newest question's deadline, past the first one's";
    next_poll(page);
    next_poll(page);
    ASSERT_TRUE(pump_until([&] { return drawn(page, "vop-agent-no-answer-" + key).has_value(); }));
    EXPECT_EQ(drawn_text(page, "vop-agent-no-answer-" + key),
              "No answer came within 20 s: nothing answers questions on #agent-helper.");
    EXPECT_FALSE(drawn(page, "vop-agent-waiting-" + key));
    EXPECT_TRUE(pump_until([&] { return ink(page, "vop-agent-no-answer-" + key) > 100; }));
}


// The panel speaks the page's language under every Chinese locale a window may be switched to,
// as the rest of the page does.
TEST_F(AgentPanelWindow, ThePanelIsChineseUnderEveryChineseLocale) {
    // A panel and an app of their own: the daemon keeps a channel's lines between windows, and the
    // pills show on a channel nobody has written on; the process keeps an app it loaded by name.
    write_app({{"home", R"({"id":"home-root","type":"view","children":[
        {"id":"guide","type":"agent","props":{"model":"swift"}}]})"}});
    auto [window, page_window] = open_real_window("vop-ir:test-guide", daemon.port(), WindowBounds{200, 150, 900, 700});
    ASSERT_TRUE(window && page_window);
    Shown page{window, page_window};
    ASSERT_TRUE(pump_until([&] { return page.page->store() != nullptr; }));
    std::string key;
    for (const auto& s : page.store().collect_active_chat_surfaces())
        if (s.channel == "agent-guide") key = s.key;
    ASSERT_FALSE(key.empty());
    const std::string pill = "vop-agent-pill-" + key + "-2";
    for (const auto& [locale, text] : {std::pair{"zh-CN", "运行常用技能"}, std::pair{"zh-TW", "运行常用技能"},
                                       std::pair{"en", "Run a quick skill"}}) {
        SCOPED_TRACE(locale);
        page.page->vop_set_locale(locale);
        page.frame();
        ASSERT_TRUE(pump_until([&] { return drawn_text(page, pill) == text; })) << drawn_text(page, pill);
        EXPECT_TRUE(pump_until([&] { return ink(page, pill) > 20; })) << "the pill's words are drawn";
    }
}

}  // namespace
}  // namespace page_window_tests
