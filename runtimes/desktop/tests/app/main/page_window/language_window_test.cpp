// A language chosen in one page window reaches every other at once, on the X server: a click on
// the page's 中文 button in one window retitles and redraws the other in Chinese, and a second
// choice back to English reaches it too. The text is checked by its element and by its ink.

#include <QImage>
#include <QPointer>
#include <QTest>

#include "app/main/native_chat_window.hpp"
#include "app/main/page_window/page_window_fixture.hpp"
#include "app/main/page_window/window_registry.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "ui/surface/testing.hpp"
#include "ui/surface/window.hpp"
#include "render/app_modules/app_modules.hpp"
#include "support/free_port.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"

namespace page_window_tests {
namespace {

constexpr const char* kHome = R"json({"id":"home","type":"view","props":{"direction":"column","gap":"12px"},
    "children":[
      {"id":"greet","type":"view","children":[
        {"id":"hello","type":"text","props":{"content":"$t(hello)"}}]},
      {"id":"to-zh","type":"action","props":{"label":"中文"},
       "events":{"click":{"action":"set-locale","locale":"zh"}}},
      {"id":"to-en","type":"action","props":{"label":"English"},
       "events":{"click":{"action":"set-locale","locale":"en"}}}]})json";

// The first element of the tree whose own text is `text`.
const ui::Element* drawn_with_text(const ui::Element& e, std::string_view text) {
    if (e.has_text() && e.text() == text) return &e;
    for (const auto& c : e.children)
        if (const ui::Element* found = drawn_with_text(c, text)) return found;
    return nullptr;
}

// Pixels of the rectangle much darker than the page's white: the ink of drawn text.
int text_ink(const QImage& image, const ui::Rect& r) {
    int count = 0;
    for (int y = int(r.y); y < int(r.y + r.height) && y < image.height(); ++y)
        for (int x = int(r.x); x < int(r.x + r.width) && x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 140) ++count;
    return count;
}

class LanguageAcrossWindows : public PageWindowFixture {
protected:
    QPointer<ui::Window> first, second;
    QPointer<NativeVopIrWindow> first_page, second_page;

    void SetUp() override {
        PageWindowFixture::SetUp();
        app_modules::register_all_renderers();
        write_file(app_dir() / "app.json", R"json({"defaultPage":"home","title":"$t(app.title)",
            "locales":["en","zh"],"pages":{"home":{"tree":"pages/home.json","title":"$t(home.title)"}}})json");
        write_file(app_dir() / "pages" / "home.json", kHome);
        write_file(app_dir() / "locales" / "en.json",
                   R"({"app.title":"Notebook","home.title":"Today","hello":"Good morning"})");
        write_file(app_dir() / "locales" / "zh.json",
                   R"({"app.title":"笔记本","home.title":"今天","hello":"早上好"})");
        std::tie(first, first_page) =
            open_real_window("vop-ir:vop-app:first", 0, WindowBounds{40, 40, 560, 420});
        std::tie(second, second_page) =
            open_real_window("vop-ir:vop-app:second", 0, WindowBounds{640, 40, 560, 420});
        ASSERT_TRUE(first && first_page && second && second_page);
        ASSERT_TRUE(pump_until(executor, [&] {
            return first_page->store() && second_page->store() && drawn(*first, "vop-action-to-zh") &&
                   drawn(*second, "vop-action-to-zh");
        }));
    }
    void TearDown() override {
        delete first.data();
        delete second.data();
        PageWindowFixture::TearDown();
    }

    static std::optional<ui::Found> drawn(ui::Window& window, std::string_view id) {
        return ui::find(window.surface().root(), id);
    }
    // The greeting as the window last drew it, and the ink inside its bounds on screen.
    std::pair<std::string, int> greeting(ui::Window& window) {
        const auto found = drawn(window, "view-greet");
        if (!found) return {"(not drawn)", 0};
        std::string text;
        std::function<void(const ui::Element&)> collect = [&](const ui::Element& e) {
            if (e.has_text()) text += e.text();
            for (const auto& c : e.children) collect(c);
        };
        collect(*found->element);
        const QImage shown = window.grab().toImage();
        const qreal scale = shown.devicePixelRatio();
        const ui::Rect r{found->bounds.x * float(scale), found->bounds.y * float(scale),
                         found->bounds.width * float(scale), found->bounds.height * float(scale)};
        return {text, text_ink(shown, r)};
    }
    ::testing::AssertionResult shows(ui::Window& window, const std::string& title,
                                     const std::string& text) {
        if (pump_until(executor, [&] {
                return window.windowTitle().toStdString() == title && greeting(window).first == text;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the window shows \"" << window.windowTitle().toStdString()
                                             << "\" and \"" << greeting(window).first << "\"";
    }
};

TEST_F(LanguageAcrossWindows, AChoiceInOneWindowRetitlesAndRedrawsTheOther) {
    ASSERT_TRUE(shows(*first, "Today \u2014 Notebook", "Good morning"));
    ASSERT_TRUE(shows(*second, "Today \u2014 Notebook", "Good morning"));
    const int english_ink = greeting(*second).second;
    EXPECT_GT(english_ink, 0);

    click_element(executor, *first, "vop-action-to-zh");
    EXPECT_TRUE(shows(*first, "今天 \u2014 笔记本", "早上好"));
    EXPECT_TRUE(shows(*second, "今天 \u2014 笔记本", "早上好"));
    EXPECT_EQ(second_page->store()->page_session().locale(), "zh");
    // The Chinese greeting is drawn, not only set: it has ink, and not the English one's.
    const int chinese_ink = greeting(*second).second;
    EXPECT_GT(chinese_ink, 0);
    EXPECT_NE(chinese_ink, english_ink);

    // Back to English from the other window reaches the first.
    click_element(executor, *second, "vop-action-to-en");
    EXPECT_TRUE(shows(*second, "Today \u2014 Notebook", "Good morning"));
    EXPECT_TRUE(shows(*first, "Today \u2014 Notebook", "Good morning"));
}

// The channel chat is no page window, yet it follows a choice made in one: its title, its
// heading and its notice.
TEST_F(LanguageAcrossWindows, TheChannelChatWindowFollowsAChoiceInAPageWindow) {
    test_support::TempDir home;  // no agent identity in it: the window says how to make one
    test_support::ScopedEnv home_env("HOME", home.path().string());
    test_support::ScopedEnv agent_env("KEL_CHANNEL_AGENT_ID", std::nullopt);
    app::NativeChatWindow chat("chat:language", test_support::free_loopback_port(), false, {});
    chat.setWindowTitle(QString::fromStdString(chat.title()));
    chat.resize(700, 480);
    chat.show();
    ASSERT_TRUE(pump_until(executor, [&] { return drawn_with_text(chat.surface().root(), "Channel Chat"); }));
    EXPECT_EQ(chat.windowTitle().toStdString(), "Channel Chat");

    click_element(executor, *first, "vop-action-to-zh");
    EXPECT_TRUE(pump_until(executor, [&] {
        return chat.windowTitle().toStdString() == "频道聊天" &&
               drawn_with_text(chat.surface().root(), "频道聊天") != nullptr;
    })) << chat.windowTitle().toStdString();
    std::string all;
    std::function<void(const ui::Element&)> collect = [&](const ui::Element& e) {
        if (e.has_text()) all += e.text();
        for (const auto& c : e.children) collect(c);
    };
    collect(chat.surface().root());
    EXPECT_NE(all.find("找不到本机的"), std::string::npos) << all;
    EXPECT_EQ(all.find("not found"), std::string::npos) << all;
    const ui::Element* heading = drawn_with_text(chat.surface().root(), "频道聊天");
    ASSERT_NE(heading, nullptr);
    const QImage shown = chat.grab().toImage();
    const qreal scale = shown.devicePixelRatio();
    const ui::Rect r = heading->layout.bounds;
    EXPECT_GT(text_ink(shown, {r.x * float(scale), r.y * float(scale), r.width * float(scale),
                             r.height * float(scale)}),
              0)
        << "the heading is drawn";
}

}  // namespace
}  // namespace page_window_tests
