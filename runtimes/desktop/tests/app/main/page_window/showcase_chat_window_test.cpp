// The showcase's chat page as shipped, in a real window on the X server, against the development
// daemon started with the environment `./dev run` gives it: the program posts chat to KEL_CHAT_PORT
// and the daemon listens there (KEL_STANDIN_CHAT_PORT). A message typed and sent with Enter is
// delivered, drawn without "Not sent" with its bold word and code set in their runs and every
// space kept (words counted by ink), and read back from the daemon.

#include <algorithm>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/main/page_window/page_window_fixture.hpp"
#include "app/main/page_window/shipped_app_windows.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "support/dev_daemon.hpp"
#include "support/ink_words.hpp"
#include "support/scoped_env.hpp"
#include "ui/native.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "net/chat_client/channel_chat.hpp"
#include "runtime/store.hpp"

namespace page_window_tests {
namespace {

const fs::path kShowcaseChatApp = fs::path(KEL_REPO_ROOT) / "tinkets" / "showcase-dsl" / ".vop";

constexpr const char* kSent = "hello from the **showcase**: run `kel build` first";

std::string chat_words(const ui::Element& e) {
    std::string out = e.has_text() ? e.text() + " " : std::string();
    for (const auto& c : e.children) out += chat_words(c);
    return out;
}

class ShowcaseChat : public PageWindowFixture {
protected:
    const std::uint16_t chat_port = test_support::free_loopback_port();
    test_support::TempDir home;
    test_support::ScopedEnv home_env{"HOME", home.path().string()};
    // As `./dev run` exports them before the program starts its daemon.
    test_support::ScopedEnv program_chat{"KEL_CHAT_PORT", std::to_string(chat_port)};
    test_support::ScopedEnv daemon_chat{"KEL_STANDIN_CHAT_PORT", std::to_string(chat_port)};
    // Behind its sign-in gate, as `./dev run` starts it.
    test_support::DevDaemon daemon{{}, test_support::DevDaemon::Access::SignedIn};

    void SetUp() override {
        PageWindowFixture::SetUp();
        app_modules::register_all_renderers();
        page_window::AppLoadEnv env = page_window::app_load_env();
        env.showcase_dir = [] { return std::optional(kShowcaseChatApp); };
        page_window::app_load_env() = env;
    }
};

TEST_F(ShowcaseChat, AMessageSentFromTheShowcaseChatPageIsDelivered) {
    auto [window, page] = open_real_window("vop-ir:showcase-chat", daemon.port(),
                                           WindowBounds{40, 40, 1280, 860}, "showcase-dsl",
                                           "showcase-dsl");
    ASSERT_TRUE(window && page);
    std::unique_ptr<ui::Window> owner(window);
    ASSERT_TRUE(pump_until(executor, [&] { return page->store() != nullptr; }));
    ASSERT_TRUE(pump_until(executor, [&] {
        return ui::find(window->surface().root(), "vop-action-nav-chat").has_value();
    }));
    click_element(executor, *window, "vop-action-nav-chat");
    std::string room;
    ASSERT_TRUE(pump_until(executor, [&] {
        for (const auto& s : page->store()->collect_active_chat_surfaces())
            if (!s.docked) room = s.key;
        return !room.empty() && page->store()->chat_dock().composers().contains(room) &&
               page->store()->chat_dock().composers().at(room)->widget()->isVisible();
    })) << chat_words(window->surface().root());

    // The composer sits below the first screen: scroll the page with the wheel until it shows.
    QWidget* editor = page->store()->chat_dock().composers().at(room)->widget();
    auto inside = [&] {
        const QPoint top = editor->mapTo(window, QPoint(0, 0));
        return top.y() >= 0 && top.y() + editor->height() <= window->height();
    };
    const QPoint middle = window->mapToGlobal(QPoint(window->width() / 2, window->height() / 2));
    for (int turn = 0; turn < 20 && !inside(); ++turn) {
        xdotool(executor, {"mousemove", QString::number(middle.x()), QString::number(middle.y()),
                           "click", "5"});
        for (int frame = 0; frame < 15 && !inside(); ++frame) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            executor.run_pending();
        }
    }
    ASSERT_TRUE(inside());
    click_to_focus(executor, window, editor);
    xdotool(executor, {"type", "--delay", "30", kSent});
    ASSERT_TRUE(pump_until(executor, [&] {
        return page->store()->chat_dock().composers().at(room)->text() == kSent;
    }));
    xdotool(executor, {"key", "Return"});
    // Delivered: the composer clears once the daemon took the post, and the line is not marked.
    ASSERT_TRUE(pump_until(executor, [&] {
        return page->store()->chat_dock().composers().at(room)->text().empty();
    })) << chat_words(window->surface().root());
    const ChatMessage* sent = nullptr;
    std::string channel;
    for (const auto& [name, lines] : page->store()->chat_dock().messages())
        for (const auto& line : lines)
            if (line.text == kSent) sent = &line, channel = name;
    ASSERT_NE(sent, nullptr);
    EXPECT_TRUE(sent->own) << "the user's own line";
    EXPECT_FALSE(sent->undelivered) << *sent->undelivered;
    // Drawn as one paragraph of runs, on screen, its eight words apart.
    const std::string body = "hello from the showcase: run kel build first";
    ASSERT_TRUE(pump_until(executor, [&] {
        const ui::Element* drawn = element_with_text(window->surface().root(), body);
        return drawn && drawn->layout.bounds.y >= 0 &&
               drawn->layout.bounds.bottom() <= float(window->height());
    })) << chat_words(window->surface().root());
    EXPECT_EQ(chat_words(window->surface().root()).find("Not sent"), std::string::npos);
    int settled = 0;
    pump_until(executor, [&] { return ++settled > 5; });
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
    const ui::Element* drawn = element_with_text(window->surface().root(), body);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(test_support::ink_words(shown, *drawn), 8);

    // The daemon holds it, on the chat port the program posted to.
    auto read = chat::fetch_channel_messages_optional_auth(chat_port, channel, nullptr, 5);
    ASSERT_TRUE(read);
    EXPECT_TRUE(std::ranges::any_of(*read, [](const chat::ChatMessage& m) { return m.text == kSent; }));
}

}  // namespace
}  // namespace page_window_tests
