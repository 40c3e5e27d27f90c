// The context chat in a real window under X, driven with xdotool: the round button opens the
// dock, the mode menu floats it, and Enter in the composer posts with the page reference.

#include <httplib.h>

#include "app/main/page_window/x_keys.hpp"
#include "support/dev_daemon.hpp"
#include "support/scoped_env.hpp"
#include "ui/native.hpp"
#include "render/app_modules/app_modules.hpp"
#include "net/chat_client/channel_chat.hpp"

namespace page_window_tests {
namespace {

// Both tests open a one-page app with the context chat enabled against a development daemon and
// feed real X pointer and key input to its window. The input changes the state behind
// store.chat_dock(), and the window draws that state as nodes found by id in surface().root().
// Since xdotool's events arrive asynchronously, each step waits with pump_until for a node or a
// store value before the next one relies on it. The first test also reads the daemon's request log
// to see how the message was posted.
constexpr const char* kDockKey = "__context_chat_dock__";

class ContextChatWindow : public PageWindowFixture {
protected:
    test_support::TempDir home;
    // Members are initialised in declaration order, so home must stay above home_env and daemon
    // above chat_port: each variable's value is read from the member before it.
    test_support::ScopedEnv home_env{"HOME", home.path().string()};
    test_support::DevDaemon daemon{{test_support::DevDaemon::kControlApi}};
    test_support::ScopedEnv chat_port{"KEL_CHAT_PORT", std::to_string(daemon.port())};

    void SetUp() override {
        PageWindowFixture::SetUp();
        app_modules::register_all_renderers();
        // The tests rely on these values: messages are looked up under dock-room, and the default
        // page home gives the reference `/home`.
        write_file(app_dir() / "app.json", R"({"defaultPage":"home","title":"Ctx","locales":["en"],
          "wrapper":"wrapper.json","contextChat":{"enabled":true,"defaultChannel":"dock-room"},
          "pages":{"home":{"tree":"pages/home.json"}}})");
        write_file(
            app_dir() / "wrapper.json",
            R"({"id":"wrap","type":"view","children":[{"id":"slot","type":"view","$ref":"content"}]})");
        write_file(app_dir() / "pages" / "home.json",
                   R"({"type":"view","children":[{"type":"text","props":{"text":"Home"}}]})");
        httplib::Client client("127.0.0.1", daemon.port());
        // posts_logged reads the request log back from this same endpoint. A fatal failure here
        // keeps the test body from running, so no test counts posts without the log being kept.
        auto res = client.Post("/_standin/requests", {{"x-standin-control", daemon.control_token()}},
                               R"({"keep":true})", "application/json");
        ASSERT_TRUE(res && res->status == 200);
    }
    bool pump_until(const std::function<bool()>& done) {
        // The namespace qualifier is required: inside the class the plain name finds this member,
        // which hides the free function.
        return page_window_tests::pump_until(executor, done);
    }
    void xdotool(const QStringList& args) { page_window_tests::xdotool(executor, args); }
    // Logged file-service posts carrying this action path.
    int posts_logged(const std::string& rpc_path) {
        httplib::Client client("127.0.0.1", daemon.port());
        auto res = client.Get("/_standin/requests", {{"x-standin-control", daemon.control_token()}});
        // With no answer the count is -1, which matches neither an expected 1 nor an expected 0,
        // so an unreachable daemon cannot pass as "no posts".
        if (!res) return -1;
        int count = 0;
        // Counts occurrences in the raw log text, not log entries: a path written twice in one
        // entry counts twice.
        for (std::size_t at = res->body.find(rpc_path); at != std::string::npos;
             at = res->body.find(rpc_path, at + 1))
            ++count;
        return count;
    }
};

TEST_F(ContextChatWindow, OpenFloatAndSend) {
    auto [window, page] =
        open_real_window("vop-ir:context-chat", daemon.port(), WindowBounds{200, 150, 1000, 700});
    ASSERT_TRUE(window && page);
    // The store is tested first because the page can exist before its store does; the reference
    // below is taken only once it is there.
    ASSERT_TRUE(pump_until([&] {
        return page->store() &&
               ui::find(window->surface().root(), "vop-context-chat-fab").has_value();
    }));
    VopRuntimeStore& store = *page->store();

    click_element(executor, *window, "vop-context-chat-fab");
    ASSERT_TRUE(pump_until(
        [&] { return ui::find(window->surface().root(), "vop-dock-resize-w").has_value(); }));
    EXPECT_TRUE(store.chat_dock().is_open());
    EXPECT_EQ(store.chat_dock().panel_mode(), kChatPanelDock);

    click_element(executor, *window, "vop-cb-context-mode-trigger");
    ASSERT_TRUE(
        pump_until([&] { return ui::find(window->surface().root(), "ctx-mode-flt").has_value(); }));
    click_element(executor, *window, "ctx-mode-flt");
    ASSERT_TRUE(pump_until(
        [&] { return ui::find(window->surface().root(), "vop-float-resize-se").has_value(); }));
    EXPECT_EQ(store.chat_dock().panel_mode(), kChatPanelFloating);
    EXPECT_FALSE(store.chat_dock().mode_menu_open());

    // The composer is a native widget, not a surface node, so it is awaited in the composers map
    // and then for visibility before it is clicked.
    ASSERT_TRUE(pump_until([&] { return store.chat_dock().composers().contains(kDockKey); }));
    QWidget* editor = store.chat_dock().composers().at(kDockKey)->widget();
    ASSERT_TRUE(pump_until([&] { return editor->isVisible(); }));
    click_to_focus(executor, window, editor);
    xdotool({"type", "--delay", "30", "hi"});
    // Both letters must have arrived before Return is sent, or a shorter text could be posted.
    ASSERT_TRUE(
        pump_until([&] { return store.chat_dock().composers().at(kDockKey)->text() == "hi"; }));
    xdotool({"key", "Return"});
    const std::string expected = "[context: `/home`]\nhi";
    ASSERT_TRUE(pump_until([&] {
        auto it = store.chat_dock().messages().find("dock-room");
        // Matching text alone does not end the wait; the line must also have its sequence.
        return it != store.chat_dock().messages().end() && !it->second.empty() &&
               it->second.back().text == expected && it->second.back().sequence;
    }));
    // The id ends in the line's index, so the first message is vop-cb-msg-__context_chat_dock__-0.
    EXPECT_TRUE(ui::find(window->surface().root(), std::string("vop-cb-msg-") + kDockKey + "-0"));
    EXPECT_EQ(posts_logged("/tinkets/channel-chat/io/main/dock-room/.actions/post"), 1);
    EXPECT_EQ(posts_logged("/channels/dock-room/.actions/post"), 0);
    window->close();
}

// The floating window follows its grip and its corner while the button is held, inside the
// clamps, and a release outside the window ends the drag.
TEST_F(ContextChatWindow, FloatingWindowFollowsItsGripAndCorner) {
    auto [window, page] = open_real_window("vop-ir:context-chat-drag", daemon.port(),
                                           WindowBounds{200, 150, 1000, 700});
    ASSERT_TRUE(window && page);
    ASSERT_TRUE(pump_until([&] {
        return page->store() &&
               ui::find(window->surface().root(), "vop-context-chat-fab").has_value();
    }));
    VopRuntimeStore& store = *page->store();
    page->vop_set_context_chat_mode(kChatPanelFloating);
    ASSERT_TRUE(pump_until(
        [&] { return ui::find(window->surface().root(), "vop-float-resize-se").has_value(); }));
    const auto row = ui::find(window->surface().root(), "vop-cb-context-bar-row");
    const auto picker = ui::find(window->surface().root(), "vop-cb-channel-picker");
    const auto trigger = ui::find(window->surface().root(), "vop-cb-context-mode-trigger");
    ASSERT_TRUE(row && picker && trigger);
    // Between the picker and the mode trigger: the bar itself, not one of its buttons.
    const QPoint grip(int((picker->bounds.x + picker->bounds.width + trigger->bounds.x) / 2),
                      int(row->bounds.y + row->bounds.height / 2));
    // A copy of the corner's bounds, kept as the starting point for the exact offsets checked
    // after the move.
    const ui::Rect before = ui::find(window->surface().root(), "vop-float-resize-se")->bounds;
    window->raise();
    window->activateWindow();
    xdotool({"windowfocus", "--sync", QString::number(window->winId())});
    // Node bounds are relative to the window while xdotool takes screen positions, so each point
    // is converted at the time of the move.
    const auto move_to = [&](QPoint local) {
        const QPoint global = window->mapToGlobal(local);
        xdotool({"mousemove", QString::number(global.x()), QString::number(global.y())});
    };
    move_to(grip);
    xdotool({"mousedown", "1"});
    ASSERT_TRUE(pump_until([&] { return store.chat_dock().panel_drag().has_value(); }));
    move_to(grip + QPoint(-150, -60));
    ASSERT_TRUE(pump_until([&] {
        const auto corner = ui::find(window->surface().root(), "vop-float-resize-se");
        return corner && corner->bounds.x == before.x - 150 && corner->bounds.y == before.y - 60;
    })) << "the window did not follow the grip";
    // Past the window's top-left corner: the window stops 8 px from the page's edges.
    move_to(QPoint(-150, -120));
    // With the window placed at 200,150 the pointer is near 50,30 on screen: outside the window
    // but still on the display. The held button keeps its motion going to the window.
    ASSERT_TRUE(pump_until([&] {
        return store.chat_dock().panel_rect().x == 8.f && store.chat_dock().panel_rect().y == 8.f;
    })) << store.chat_dock().panel_rect().x
        << " " << store.chat_dock().panel_rect().y;
    xdotool({"mouseup", "1"});
    // The drag must be cleared before the next press, or the later wait for a drag would be met by
    // this one.
    ASSERT_TRUE(pump_until([&] { return !store.chat_dock().panel_drag().has_value(); }));

    // The corner grows the window up to its largest size, whatever lies under the pointer.
    const auto corner = ui::find(window->surface().root(), "vop-float-resize-se");
    // Looked up again because the first drag moved the corner away from `before`.
    ASSERT_TRUE(corner);
    const QPoint handle(int(corner->bounds.x + corner->bounds.width / 2),
                        int(corner->bounds.y + corner->bounds.height / 2));
    move_to(handle);
    xdotool({"mousedown", "1"});
    ASSERT_TRUE(pump_until([&] { return store.chat_dock().panel_drag().has_value(); }));
    move_to(handle + QPoint(40, 30));
    // Only shows that growth has begun; the exact size is checked at the limits below.
    ASSERT_TRUE(pump_until([&] { return store.chat_dock().panel_rect().width > 360.f; }))
        << store.chat_dock().panel_rect().width;
    move_to(QPoint(1400, 1000));
    ASSERT_TRUE(pump_until([&] {
        // The two limits differ. Height stops at 700 - 16 = 684, which leaves 8 px above and
        // below. Width stops at 760 although the page is 1000 wide: from x = 8 the right edge is
        // at 768, well short of the page's edge.
        return store.chat_dock().panel_rect().width == 760.f &&
               store.chat_dock().panel_rect().height == 700.f - 16;
    })) << store.chat_dock().panel_rect().width
        << " x " << store.chat_dock().panel_rect().height;
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(pump_until([&] { return !store.chat_dock().panel_drag().has_value(); }));
    window->close();
}

}  // namespace
}  // namespace page_window_tests
