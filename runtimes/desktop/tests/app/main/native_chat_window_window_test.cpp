// The native Channel Chat window in a real window against the development daemon's chat port, as
// `./dev run` sets it up: the tool's `channel connect` makes the agent identity, and the window
// reads the channel and posts what is typed into its composer.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <cstdlib>

#include "app/main/native_chat_window.hpp"
#include "support/dev_daemon.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "support/window_ink.hpp"
#include "ui/surface/testing.hpp"

namespace {

// Waits by turning the event loop instead of blocking on the process, so the window can handle the
// input while xdotool is still sending it. A fatal failure leaves only this function, so callers
// have to check for it themselves.
void xdotool(const QStringList& args) {
    QProcess process;
    process.start("xdotool", args);
    ASSERT_TRUE(process.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(process.exitCode(), 0) << args.join(' ').toStdString();
}

// Reads the tree as last built, without rebuilding it. A missing element gives "", which lets
// callers poll for text that has yet to appear.
std::string drawn_text(app::NativeChatWindow& window, std::string_view id) {
    auto found = ui::find(window.surface().root(), id);
    return found ? test_support::element_text(*found->element) : std::string();
}

// Dark pixels (text ink) inside the element's box on screen.
int ink(app::NativeChatWindow& window, std::string_view id) {
    auto found = ui::find(window.surface().root(), id);
    return found ? test_support::dark_pixels_on_screen(window, found->bounds) : 0;
}

// Keys go to whatever has the X focus, so the window is focused first, then the field is clicked
// at its centre, and typing waits until the field reports focus. The "--" keeps text that begins
// with a dash from being read as an option. Return at the end submits the text.
void type_into(QWidget* window, QWidget* field, const QString& text) {
    window->raise();
    window->activateWindow();
    xdotool({"windowfocus", "--sync", QString::number(window->winId())});
    const QPoint centre = field->mapToGlobal(field->rect().center());
    xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 10000));
    xdotool({"type", "--delay", "5", "--", text});
    xdotool({"key", "Return"});
}

TEST(NativeChatWindowReal, ChannelConnectGivesTheWindowItsIdentityAndItPostsAndReads) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    test_support::TempDir home;
    test_support::ScopedEnv home_env("HOME", home.path().string());
    test_support::ScopedEnv agent_env("KEL_CHANNEL_AGENT_ID", std::nullopt);
    // Picked up front because the tool, the daemon and both windows must agree on the port.
    const std::uint16_t chat_port = test_support::free_loopback_port();

    {
        // Without an identity the window says how to make one, and has nothing to type into.
        app::NativeChatWindow bare("twin:native:chat", chat_port, false, {});
        // This window is destroyed at the end of the block, before another opens under the same
        // key.
        bare.rebuild_now();
        EXPECT_FALSE(ui::find(bare.surface().root(), "nch-composer-row"));
        EXPECT_NE(test_support::element_text(bare.surface().root()).find("channel connect"), std::string::npos);
    }

    QProcess tool;
    // The process inherits the temporary HOME, so the identity is written where the window looks
    // for it. The test's daemon starts only afterwards.
    tool.start(KEL_DAEMON_BINARY, {"channel", "connect", "--port", QString::number(chat_port)});
    ASSERT_TRUE(tool.waitForFinished(10000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    test_support::DevDaemon daemon({"--chat-port", std::to_string(chat_port)});
    app::NativeChatWindow window("twin:native:chat", chat_port, false, {});
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(window.has_identity());
    // An entry for the channel is required as well as the end of loading; an empty list is enough,
    // since nothing has been posted yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.loading() && window.messages().contains("KelDesktop"); }, 10000));
    window.rebuild_now();
    auto* composer = qobject_cast<QLineEdit*>(window.native_widget("nch-composer"));
    ASSERT_NE(composer, nullptr) << "the composer is there";
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer->isVisible(); }, 5000));
    EXPECT_EQ(composer->placeholderText(), "Message #KelDesktop");

    ASSERT_NO_FATAL_FAILURE(type_into(&window, composer, "hello from the window"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return drawn_text(window, "native-chat-feed").find("hello from the window") != std::string::npos; },
        10000))
        << drawn_text(window, "native-chat-feed");
    EXPECT_EQ(composer->text(), "") << "what was sent leaves the composer";
    const auto& sent = window.messages().at("KelDesktop");
    // Exactly one: the message just sent must not be listed twice.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].author, "zududoduzur-desktop");
    EXPECT_EQ(sent[0].actor_type, "agent") << "the daemon took the agent's key";
    // The text checks above read only the element tree. This pause lets the window paint before
    // pixels are counted on the screen.
    QTest::qWait(100);
    EXPECT_GT(ink(window, "native-chat-feed"), 150) << "the message is drawn";

    // A post the daemon never takes stays in the composer, and the window says why.
    daemon.stop();
    // The draft is typed as usual, but with the daemon stopped the send has to fail.
    ASSERT_NO_FATAL_FAILURE(type_into(&window, composer, "second"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.send_error().empty(); }, 10000));
    window.rebuild_now();
    EXPECT_TRUE(drawn_text(window, "nch-send-error").starts_with("Not sent: ")) << drawn_text(window, "nch-send-error");
    // The composer is cleared only by a post that succeeds, so the draft is still there to send
    // again.
    EXPECT_EQ(composer->text(), "second");
    QTest::qWait(100);
    EXPECT_GT(ink(window, "nch-send-error"), 20);
}

}  // namespace
