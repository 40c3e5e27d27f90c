// Chat surfaces of a page window against the development daemon: the composers of the page's
// chat nodes and dock, the first fetch of each channel, local posts (kept text until the post
// succeeds, a failed post marked and toasted), and posts through a fixture mesh peer.

#include <QTest>

#include <algorithm>
#include <functional>

#include "chat_dock_test_app.hpp"
#include "mesh_peer_env.hpp"
#include "support/dev_daemon.hpp"
#include "support/scoped_env.hpp"
#include "render/app_modules/app_modules.hpp"
#include "net/chat_client/channel_chat.hpp"

namespace page_window_tests {
namespace {

// Runs a chat page inside a toolkit window against a real development daemon and checks what
// reaches the channel, the composer and the toast. Work is stepped by hand: a frame creates
// composers and queues first fetches, a key press or a direct submit queues a post,
// executor.run_pending() carries out what is queued, and the next frame applies any pending clear
// to the editor. A test that expects a cleared composer therefore needs run_pending() and then
// frame(), in that order. The last test follows the same path in a page embedded for a peer app,
// whose posts go to the peer.
class ChatWindow : public PageWindowFixture {
protected:
    // Member order matters here: the peer home is set up before the daemon starts and is destroyed
    // after it.
    PeerAppsHome peer_home;
    test_support::DevDaemon daemon{fixture_peer_args()};
    // Reads daemon.port(), so it has to stay declared after the daemon.
    test_support::ScopedEnv chat_port{"KEL_CHAT_PORT", std::to_string(daemon.port())};

    void SetUp() override {
        PageWindowFixture::SetUp();
        write_chat_app(app_dir());
    }
    // The page has its store only after run_pending(), and HostedPage::store() dereferences it
    // unchecked, so the frame comes second. That frame queues the first fetches but does not
    // finish them; tests call run_pending() again before reading messages. Port 0 opens a page
    // with no daemon.
    std::unique_ptr<HostedPage> open_hosted(std::uint16_t port) {
        auto hosted = std::make_unique<HostedPage>(port);
        executor.run_pending();
        hosted->frame();
        return hosted;
    }
    // The separators on both sides keep ids apart: "::chat::room::" does not match the key of
    // "room-2". An unknown id fails the test but does not stop it, and the caller goes on with an
    // empty key.
    std::string key_of(HostedPage& w, std::string_view node_id) {
        for (const auto& s : w.store().collect_active_chat_surfaces())
            if (s.key.find(std::string("::chat::") + std::string(node_id) + "::") !=
                std::string::npos)
                return s.key;
        ADD_FAILURE() << "no surface for " << node_id;
        return {};
    }
    // at() throws for a channel with no entry yet, so tests that expect no messages ask contains()
    // instead.
    std::vector<std::string> texts(HostedPage& w, const std::string& channel) {
        std::vector<std::string> out;
        for (const auto& line : w.store().chat_dock().messages().at(channel))
            out.push_back(line.text);
        return out;
    }
};

TEST_F(ChatWindow, ComposersFetchOncePerChannelAndAPostClearsOnlyAfterItSucceeds) {
    // Posted before the window opens, so the first fetch has a line to bring back. It is also why
    // the line sent later is expected to carry sequence 2.
    ASSERT_TRUE(
        chat::post_channel_message(daemon.port(), "general", nullptr, "earlier", std::nullopt));
    auto w = open_hosted(daemon.port());
    const std::string room = key_of(*w, "room");
    // The dock and both chat nodes have composers; "general" was fetched once for both nodes,
    // the dock's channel not at all.
    EXPECT_EQ(w->store().chat_dock().composers().size(), 3u);
    ASSERT_TRUE(w->composer("__context_chat_dock__"));
    ASSERT_TRUE(w->composer(room));
    EXPECT_EQ(w->composer(room)->placeholderText().toStdString(), "Message #general\u2026");
    executor.run_pending();
    EXPECT_EQ(texts(*w, "general"), (std::vector<std::string>{"earlier"}));
    EXPECT_TRUE(w->store().chat_dock().messages().at("general")[0].own) << "a person wrote it";
    EXPECT_FALSE(w->store().chat_dock().messages().contains("dock-room"));

    // Shift+Enter sends nothing.
    w->composer(room)->setText("  hello there ");
    QTest::keyClick(w->composer(room), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(texts(*w, "general").size(), 1u);

    // Enter: the own line shows at once, the text stays until the post succeeds.
    executor.hold = true;
    QTest::keyClick(w->composer(room), Qt::Key_Return);
    // The shown line is trimmed while the editor keeps its raw text: "  hello there " appears as
    // "hello there", and the spaces are still in the composer.
    EXPECT_EQ(texts(*w, "general"), (std::vector<std::string>{"earlier", "hello there"}));
    EXPECT_EQ(w->store().chat_dock().messages().at("general").back().author, "You");
    EXPECT_EQ(w->composer(room)->text().toStdString(), "  hello there ");
    // A second Enter while it is in flight posts nothing more.
    QTest::keyClick(w->composer(room), Qt::Key_Enter, Qt::ControlModifier);
    EXPECT_EQ(texts(*w, "general").size(), 2u);
    // Three steps end the send: release() lets the held post go, run_pending() finishes it and
    // records a clear, and the frame empties the editor.
    executor.release();
    executor.run_pending();
    w->frame();
    EXPECT_EQ(w->composer(room)->text().toStdString(), "");
    // The daemon's list replaced the optimistic line.
    ASSERT_EQ(w->store().chat_dock().messages().at("general").size(), 2u);
    EXPECT_EQ(w->store().chat_dock().messages().at("general")[1].sequence,
              std::optional<std::uint64_t>(2));

    // A user who typed on keeps what they typed.
    w->composer(room)->setText("second");
    QTest::keyClick(w->composer(room), Qt::Key_Return);
    w->composer(room)->setText("second, and more");
    executor.run_pending();
    w->frame();
    // A clear remembers the text that was sent. Here it holds "second" while the editor reads
    // "second, and more", so the frame discards the clear and leaves the editor alone.
    EXPECT_EQ(w->composer(room)->text().toStdString(), "second, and more");
    EXPECT_TRUE(w->store().chat_dock().composer_clears().empty());
    EXPECT_EQ(texts(*w, "general").back(), "second");
}

TEST_F(ChatWindow, AFailedPostKeepsTheTextAndMarksTheLine) {
    auto w = open_hosted(daemon.port());
    // Finishes the first fetch now. Left pending, it would run together with the post below and
    // could replace the 120 lines put in by hand.
    executor.run_pending();
    const std::string room = key_of(*w, "room");
    // 120 lines already: a send keeps exactly 120, dropping the oldest.
    std::vector<ChatMessage> lines;
    // Texts run from "0" to "119" with sequences 1 to 120, so the text at the front tells how many
    // lines were dropped.
    for (int i = 0; i < 120; ++i)
        lines.push_back(ChatMessage{"a", std::to_string(i), false, i + 1u});
    w->store().chat_dock().receive_lines("general", std::move(lines));
    const std::string dead_port = std::to_string(test_support::free_loopback_port());
    // Shadows the fixture's value for the rest of this test. The page was opened with the live
    // port, yet the post fails on this one: the variable is consulted when sending, not only when
    // opening.
    test_support::ScopedEnv dead("KEL_CHAT_PORT", dead_port);
    w->composer(room)->setText("lost?");
    QTest::keyClick(w->composer(room), Qt::Key_Return);
    // 120 lines plus the new one make 121, so "0" goes and "1" becomes the front.
    ASSERT_EQ(w->store().chat_dock().messages().at("general").size(), 120u);
    EXPECT_EQ(w->store().chat_dock().messages().at("general").front().text, "1");
    executor.run_pending();
    w->frame();
    const ChatMessage& last = w->store().chat_dock().messages().at("general").back();
    EXPECT_EQ(last.text, "lost?");
    EXPECT_EQ(last.undelivered, "no chat service answers on port " + dead_port);
    EXPECT_EQ(w->composer(room)->text().toStdString(), "lost?");
    ASSERT_TRUE(w->store().page_chrome().toast());
    EXPECT_EQ(w->store().page_chrome().toast()->intent, "error");
    EXPECT_EQ(w->store().page_chrome().toast()->text,
              "Message not delivered to #general: no chat service answers on port " + dead_port);
    // The bubble says so where its sequence label would be, and why under the message.
    app_modules::register_all_renderers();
    w->frame();
    std::string wanted;
    // A std::function captured by reference can call itself for the children. It also sees each
    // new value of wanted, and it matches an element's whole text, not a part of it.
    std::function<bool(const ui::Element&)> shows = [&](const ui::Element& e) {
        if (e.has_text() && e.text() == wanted) return true;
        return std::ranges::any_of(e.children, shows);
    };
    for (std::string text : {std::string("Not sent"), "Reason: no chat service answers on port " + dead_port}) {
        wanted = text;
        EXPECT_TRUE(shows(w->window->surface().root())) << text;
    }
}

TEST_F(ChatWindow, WithoutADaemonNothingIsSentAndTheTextStays) {
    auto w = open_hosted(0);
    const std::string room = key_of(*w, "room");
    w->composer(room)->setText("offline");
    w->page->vop_submit_chat_composer(room, "general", false, w->window);
    // Zero means that no post was even queued. KEL_CHAT_PORT still names the running daemon, so it
    // is the page's own port 0 that stops the send.
    EXPECT_EQ(executor.run_pending(), 0);
    EXPECT_FALSE(w->store().chat_dock().messages().contains("general"));
    EXPECT_EQ(w->composer(room)->text().toStdString(), "offline");
    ASSERT_TRUE(w->store().page_chrome().toast());
    EXPECT_EQ(w->store().page_chrome().toast()->intent, "error");
}

TEST_F(ChatWindow, TheDockSendsToItsChannelWithThePageReference) {
    auto w = open_hosted(daemon.port());
    w->page->vop_toggle_context_chat();  // opens and fetches the dock's channel
    executor.run_pending();
    EXPECT_TRUE(w->store().chat_dock().messages().contains("dock-room"));
    w->page->vop_toggle_context_chat_pick_block();
    // Turning picking on selects a block at once: "intro", the first child of the home page's
    // root.
    ASSERT_EQ(w->store().chat_dock().picked_block(), std::optional<std::string>("intro"));
    w->composer("__context_chat_dock__")->setText("about this");
    // The blank channel falls back to "dock-room", the defaultChannel in the app's contextChat
    // settings.
    w->page->vop_submit_chat_composer("__context_chat_dock__", " ", true, w->window);
    executor.run_pending();
    auto read = chat::fetch_channel_messages_optional_auth(daemon.port(), "dock-room", nullptr, 5);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    // The reference joins page and picked block, "/home" and "#intro", on a line of its own before
    // the typed text.
    EXPECT_EQ(read->at(0).text, "[context: `/home#intro`]\nabout this");
    // The dock's key with a false dock flag: the dock's channel, no reference.
    w->frame();
    w->composer("__context_chat_dock__")->setText("plain");
    w->page->vop_submit_chat_composer("__context_chat_dock__", "", false, w->window);
    executor.run_pending();
    read = chat::fetch_channel_messages_optional_auth(daemon.port(), "dock-room", nullptr, 5);
    EXPECT_EQ(read->back().text, "plain");
}

TEST_F(ChatWindow, PeerFramesGoNativeOrWebAndTheNativeOnePostsToThePeer) {
    auto w = open_hosted(daemon.port());
    w->store().page_chrome().set_dark(false);
    // Both targets share one daemon and differ only in the app id, so the app's content decides
    // between native and web.
    const PeerTarget notes{kPeerHost, daemon.port(), "notes"};
    const PeerTarget oddity{kPeerHost, daemon.port(), "oddity"};
    testing::internal::CaptureStderr();
    w->page->islands().track_peer_frame("island-a", notes, 11);
    w->page->islands().track_peer_frame("island-b", oddity, 12);
    // A start whose island changed meanwhile is dropped: the entry carries its own start.
    w->page->islands().track_peer_frame("island-c", notes, 13);
    w->page->islands().track_peer_frame("island-c", notes, 14);
    executor.run_pending();
    const std::string err = testing::internal::GetCapturedStderr();

    const auto& frames = w->page->islands().peer_frames();
    ASSERT_EQ(frames.at("island-a").state, page_window::PeerFrameState::Native);
    EXPECT_EQ(frames.at("island-b").state, page_window::PeerFrameState::Web);
    EXPECT_EQ(frames.at("island-c").fingerprint, 14u);
    EXPECT_EQ(frames.at("island-c").state, page_window::PeerFrameState::Native);
    EXPECT_NE(err.find("kel-desktop: peer app " + oddity.url() +
                       " opens in the web island: the native renderer does not draw node "
                       "type(s) flux-capacitor, teleporter\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("kel-desktop: peer app " + notes.url() + " native (bundle "),
              std::string::npos)
        << err;
    // Islands a and c both open the notes app, so a later start can take the bundle an earlier one
    // loaded.
    EXPECT_NE(err.find(", reused)"), std::string::npos) << err;

    // Reached through island-a's entry, so this reference must not be used once that frame is
    // dropped at the end.
    NativeVopIrWindow& embedded = *frames.at("island-a").window;
    EXPECT_EQ(embedded.window_key(), "peer:" + notes.url());
    // Port 0 does not block sending here, unlike in a page without a peer: the posts below go
    // through the peer target.
    EXPECT_EQ(embedded.daemon_port(), 0);
    ASSERT_TRUE(embedded.store());
    EXPECT_FALSE(embedded.store()->page_chrome().dark())
        << "follows the parent without a manifest mode";
    EXPECT_EQ(embedded.store()->page_session().peer(), std::optional<PeerTarget>(notes));

    // A composer of the peer app posts to the peer's channel and clears after it is accepted.
    auto composer = std::make_shared<ui::NativeEditor>(ui::NativeKind::LineEditor, nullptr);
    // The outer spaces tell the two texts apart: the peer receives "from the frame", while the
    // recorded clear keeps the text as typed.
    composer->set_text(" from the frame ");
    embedded.store()->chat_dock().attach_composer("peer-surface", composer);
    embedded.vop_submit_chat_composer("peer-surface", "peer-room", false, nullptr);
    executor.run_pending();
    // No frame of the embedded page has run since the post, so the clear is still waiting and can
    // be inspected.
    EXPECT_EQ(embedded.store()->chat_dock().composer_clears().at("peer-surface"),
              " from the frame ");
    auto read = chat::fetch_peer_channel_messages(notes, "peer-room", 5);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->back().text, "from the frame");
    ASSERT_FALSE(embedded.store()->chat_dock().messages().at("peer-room").empty());
    EXPECT_FALSE(embedded.store()->chat_dock().messages().at("peer-room").back().own)
        << "peer lines";

    // A refused peer post toasts its error and keeps the composer.
    embedded.store()->chat_dock().take_composer_clears();
    // The editor still holds its text because no frame applied the earlier clear. The message is
    // therefore not empty, and the refusal comes from the space in the channel name.
    embedded.vop_submit_chat_composer("peer-surface", "bad slug", false, nullptr);
    executor.run_pending();
    ASSERT_TRUE(embedded.store()->page_chrome().toast());
    EXPECT_EQ(embedded.store()->page_chrome().toast()->text,
              "Message not delivered to #bad slug: invalid channel or empty message");
    EXPECT_TRUE(embedded.store()->chat_dock().composer_clears().empty());

    w->page->islands().drop_peer_frame("island-a");
    EXPECT_FALSE(w->page->islands().peer_frames().contains("island-a"));
}

}  // namespace
}  // namespace page_window_tests
