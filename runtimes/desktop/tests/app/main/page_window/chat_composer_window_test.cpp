// A chat composer in a real window under X: text typed with xdotool reaches the composer, Enter
// sends it to the development daemon, and the composer clears only after the post succeeded.
// A test view places the composer's editor until the chat renderers draw it.

#include <QGuiApplication>
#include <QScreen>

#include "chat_dock_test_app.hpp"
#include "app/main/page_window/shipped_app_windows.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "support/dev_daemon.hpp"
#include "support/scoped_env.hpp"
#include "net/chat_client/channel_chat.hpp"

namespace page_window_tests {
namespace {

class ChatComposerWindow : public PageWindowFixture {
protected:
    test_support::TempDir home;
    test_support::ScopedEnv home_env{"HOME", home.path().string()};
    test_support::DevDaemon daemon;
    test_support::ScopedEnv chat_port{"KEL_CHAT_PORT", std::to_string(daemon.port())};

    void SetUp() override {
        PageWindowFixture::SetUp();
        write_chat_app(app_dir());
    }
    bool pump_until(const std::function<bool()>& done) {
        return page_window_tests::pump_until(executor, done);
    }
    void xdotool(const QStringList& args) { page_window_tests::xdotool(executor, args); }

    // Opens the chat app in a real window on `port` and types "hello there" into its composer.
    void open_and_type(const char* key, int port) {
        window = new ui::Window([this](ui::Cx&) {
            ui::Element drawn = page ? page->render() : ui::Element{};
            auto view = ui::div().flex_col().size_full();
            if (!room.empty())
                view.child(ui::div().h(32).w(400).native_child(ui::NativeKind::LineEditor, room));
            return view.child(std::move(drawn));
        });
        owner.reset(window);
        page = new NativeVopIrWindow(key, port, "my-kel-computer", "chat", window);
        executor.run_pending();
        ASSERT_TRUE(page->store());
        for (const auto& s : page->store()->collect_active_chat_surfaces())
            if (!s.docked && room.empty()) room = s.key;
        ASSERT_FALSE(room.empty());
        window->resize(800, 600);
        window->show();
        window->rebuild_now();
        ASSERT_TRUE(pump_until([&] {
            return window->isVisible() && page->store()->chat_dock().composers().contains(room);
        }));
        QWidget* editor = page->store()->chat_dock().composers().at(room)->widget();
        ASSERT_TRUE(pump_until([&] { return editor->isVisible(); }));
        click_to_focus(executor, window, editor);
        xdotool({"type", "--delay", "30", "hello there"});
        ASSERT_TRUE(pump_until(
            [&] { return page->store()->chat_dock().composers().at(room)->text() == "hello there"; }));
    }
    void TearDown() override {
        owner.reset();
        PageWindowFixture::TearDown();
    }

    std::string room;
    NativeVopIrWindow* page = nullptr;
    ui::Window* window = nullptr;
    std::unique_ptr<ui::Window> owner;
};

TEST_F(ChatComposerWindow, EnterSendsAndTheComposerClearsOnlyAfterThePost) {
    ASSERT_NO_FATAL_FAILURE(open_and_type("vop-ir:test-composer", daemon.port()));

    // Enter while the post is held back: the own line shows, the text stays.
    executor.hold = true;
    xdotool({"key", "Return"});
    ASSERT_TRUE(pump_until([&] { return executor.held() == 1; }));
    const auto& lines = page->store()->chat_dock().messages().at("general");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, "hello there");
    EXPECT_EQ(page->store()->chat_dock().composers().at(room)->text(), "hello there");

    executor.release();
    ASSERT_TRUE(pump_until(
        [&] { return page->store()->chat_dock().composers().at(room)->text().empty(); }));
    auto read = chat::fetch_channel_messages_optional_auth(daemon.port(), "general", nullptr, 5);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->at(0).text, "hello there");
}

// With no daemon known (port 0) nothing can carry a message: Enter keeps the text where it was
// typed and a toast, drawn in the window, says why in the page's language.
TEST_F(ChatComposerWindow, WithoutADaemonTheTextStaysAndAToastSaysWhyInThePagesLanguage) {
    ASSERT_NO_FATAL_FAILURE(open_and_type("vop-ir:test-composer-offline", 0));

    struct Row {
        const char* locale;
        const char* said;
    };
    for (const Row& row : {Row{"en", "Message not sent: HOX daemon port is offline (0)"},
                           Row{"zh-CN", "消息没有发出：守护进程未运行"}}) {
        SCOPED_TRACE(row.locale);
        page->store()->page_session().set_locale(row.locale);
        xdotool({"key", "Return"});
        ASSERT_TRUE(pump_until([&] {
            const auto& toast = page->store()->page_chrome().toast();
            return toast && toast->text == row.said;
        }));
        EXPECT_EQ(page->store()->chat_dock().composers().at(room)->text(), "hello there");
        ASSERT_TRUE(pump_until([&] {
            window->rebuild_now();
            const auto toast = ui::find(window->surface().root(), "vop-toast");
            if (!toast || toast->bounds.width < 100.f) return false;
            const QImage shown =
                QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
            return ink_in(shown, toast->bounds) > 40;
        })) << "the toast is not drawn";
    }
    // Nothing was taken for sending.
    const auto& messages = page->store()->chat_dock().messages();
    EXPECT_TRUE(!messages.contains("general") || messages.at("general").empty());
}

}  // namespace
}  // namespace page_window_tests
