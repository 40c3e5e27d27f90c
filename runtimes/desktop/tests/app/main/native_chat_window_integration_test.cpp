// The native channel-chat window against the development daemon, drawn offscreen: the active
// channel's messages as bubbles, the identity notice without an identity file, a fetch that lands
// after the user switched channels, and a result that arrives after the window closed.

#include <gtest/gtest.h>
#include <httplib.h>

#include <QPointer>

#include <deque>
#include <filesystem>
#include <fstream>

#include "app/main/native_chat_window.hpp"
#include "support/dev_daemon.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "ui/executor.hpp"
#include "ui/surface/testing.hpp"
#include "net/chat_client/channel_chat.hpp"
#include "core/vop_theme.hpp"
#include "core/json.hpp"
#include "vop/language_choice.hpp"

namespace {

// Background tasks wait until the test runs them, one at a time and in any order.
class SteppedExecutor final : public ui::Executor {
public:
    // Kept in the order they were queued, so index 0 is the oldest request still waiting.
    std::deque<std::function<void()>> tasks;

    // Only queues the task, so a window returns from its constructor with its fetch still pending
    // and a test can look at the loading state first.
    void background(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    // Calls fn before returning, so what a task delivers through here is already applied when
    // run() comes back, with no event loop to turn.
    void on_ui(QObject* context, std::function<void()> fn) override {
        QPointer<QObject> guard(context);
        if (!context || guard) fn();
    }
    // Delayed work is dropped, so the queue grows through background() alone and no timer can keep
    // run_all() going.
    void after(QObject*, std::chrono::milliseconds, std::function<void()>) override {}
    Clock::time_point now() const override { return {}; }

    void run(std::size_t i) {
        // The task is moved out and erased before it is called, because it may queue another one
        // and change the deque while it runs. An index past the end throws from at().
        auto task = std::move(tasks.at(i));
        tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(i));
        task();
    }
    // Takes the oldest task each time and also runs those queued along the way, so it returns only
    // once nothing is left.
    void run_all() {
        while (!tasks.empty()) run(0);
    }
};

const ui::Element* find_text(const ui::Element& e, std::string_view text) {
    // Depth first, and the whole text must match: "elsewhere" inside a longer text is not found.
    // The pointer leads into the tree passed in and is good only as long as that tree is.
    if (e.has_text() && e.text() == text) return &e;
    for (const auto& c : e.children)
        if (const auto* f = find_text(c, text)) return f;
    return nullptr;
}

// The element whose own child is the text `initial`: an avatar circle.
const ui::Element* avatar_of(const ui::Element& e, std::string_view initial) {
    for (const auto& c : e.children) {
        // The parent is returned rather than the text, since the circle's background is what the
        // tests compare. The exact match keeps "O" from finding "owner".
        if (c.has_text() && c.text() == initial && c.children.empty()) return &e;
        if (const auto* f = avatar_of(c, initial)) return f;
    }
    return nullptr;
}

// Member order matters: the folder exists before HOME points to it, and HOME is set before the
// daemon is constructed. Destruction runs the other way, so the daemon goes first and the folder
// last.
class NativeChat : public ::testing::Test {
protected:
    test_support::TempDir home;
    test_support::ScopedEnv home_env{"HOME", home.path().string()};
    test_support::ScopedEnv agent_env{"KEL_CHANNEL_AGENT_ID", std::nullopt};
    test_support::DevDaemon daemon;
    SteppedExecutor executor;
    int hook_calls = 0;
    std::string hooked_key;

    void SetUp() override { ui::Executor::install(&executor); }
    // Uninstalled here, before the executor member is destroyed, so the global never points to a
    // dead object. Windows are locals of the test bodies and are gone by now.
    void TearDown() override { ui::Executor::install(nullptr); }

    // The argument is pasted in as raw JSON and must be an array. Call this before open(), as the
    // window has its identity and channels as soon as it is constructed. The id and key are the
    // ones the tests post with as the agent.
    void write_identity(const std::string& channels) {
        std::filesystem::create_directories(home.path() / ".kel");
        std::ofstream(home.path() / ".kel" / "agent-identity.json")
            << R"({"agents":{"zududoduzur-desktop":{"id":"desk-agent","agentKey":"k-1",)"
            << R"("hubUrl":"http://127.0.0.1:)" << daemon.port() << R"(","channels":)" << channels
            << "}}}";
    }
    // Both arguments are pasted unescaped into the request body, so args must be valid JSON. A
    // failed assertion leaves only this helper; the calling test carries on.
    void post(const std::string& slug, const std::string& args) {
        httplib::Client client("127.0.0.1", daemon.port());
        const std::string origin = "http://127.0.0.1:" + std::to_string(daemon.port());
        auto res = client.Post("/api/hox/rpc", {{"Origin", origin}},
                               R"({"type":"exec","tinket":"channel-chat","path":"/channels/)" +
                                   slug + R"(/.actions/post","args":)" + args + "}",
                               "application/json");
        ASSERT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
    }
    // The hook captures the fixture, so the window must not outlive it. The false opens the window
    // in the light theme.
    std::unique_ptr<app::NativeChatWindow> open(std::uint16_t port) {
        return std::make_unique<app::NativeChatWindow>("twin:native:chat", port, false,
                                                       [this](const std::string& key) {
                                                           ++hook_calls;
                                                           hooked_key = key;
                                                       });
    }
    // Each call rebuilds the tree, so fetch elements again afterwards instead of keeping pointers
    // from an earlier call.
    static const ui::Element& drawn(app::NativeChatWindow& w) {
        w.rebuild_now();
        return w.surface().root();
    }
};

TEST_F(NativeChat, ShowsTheActiveChannelsMessages) {
    write_identity(R"(["ops","KelDesktop"])");
    // Messages are numbered from 1 within their channel, so these three become #1 to #3 and the
    // reply is drawn with "↩ #1". The post without an agentId counts as the owner's.
    post("KelDesktop", R"({"text":"hello **there**"})");
    post("KelDesktop", R"({"text":"from the agent","agentId":"desk-agent","agentKey":"k-1"})");
    post("KelDesktop", R"({"text":"a reply","replyToSeq":1})");
    post("ops", R"({"text":"elsewhere"})");

    auto w = open(daemon.port());
    EXPECT_EQ(w->channels(), (std::vector<std::string>{"ops", "KelDesktop"}));
    EXPECT_EQ(w->active_channel(), "KelDesktop") << "listed second, chosen by name";
    // These two checks must come before run_all(), while the fetch is still queued.
    EXPECT_TRUE(find_text(drawn(*w), "Loading #KelDesktop…"));
    EXPECT_TRUE(find_text(drawn(*w), "…")) << "the refresh button while loading";
    executor.run_all();

    const ui::Element& root = drawn(*w);
    EXPECT_TRUE(find_text(root, "# KelDesktop"));
    EXPECT_TRUE(find_text(root, "3 messages · Native Metal Markdown"));
    EXPECT_TRUE(find_text(root, "↻ Refresh"));
    for (const char* text : {"#1", "#2", "#3", "↩ #1", "O", "D", "owner", "desk-agent", "Qt"})
        EXPECT_TRUE(find_text(root, text)) << text;
    EXPECT_FALSE(find_text(root, "↩ #2"));
    EXPECT_FALSE(find_text(root, "elsewhere"));

    // Expected colours come from the theme itself, built light like the window, so a palette
    // change does not break the checks below.
    const VopTheme light = VopTheme::from_axes_with_tone(std::nullopt, "blue", std::nullopt, false);
    // A person's message has the accent avatar, the agent's the subtle one.
    const ui::Element* owner = avatar_of(root, "O");
    const ui::Element* agent = avatar_of(root, "D");
    ASSERT_TRUE(owner && agent);
    EXPECT_EQ(owner->style.background, ui::Color::rgb(light.accent));
    EXPECT_EQ(agent->style.background, ui::Color::rgb(light.surface_muted));
    auto active = ui::find(root, "nch-KelDesktop");
    auto other = ui::find(root, "nch-ops");
    ASSERT_TRUE(active && other);
    EXPECT_EQ(active->style->text.color, ui::Color::rgb(light.accent));
    EXPECT_EQ(active->style->text.weight, 600);
    EXPECT_EQ(other->style->background, ui::Color::rgb(light.surface_muted));

    // Another channel: its own list, and the theme button.
    ASSERT_TRUE(ui::dispatch_click(w->surface(), "nch-ops"));
    // The click on the other channel queued a fetch of its own; until it runs there is no list to
    // find.
    executor.run_all();
    EXPECT_TRUE(find_text(drawn(*w), "elsewhere"));
    EXPECT_TRUE(find_text(drawn(*w), "1 messages · Native Metal Markdown"));
    ASSERT_TRUE(ui::dispatch_click(w->surface(), "nch-theme"));
    EXPECT_TRUE(w->dark());
    EXPECT_TRUE(find_text(drawn(*w), "☾"));
}

// What a message's markdown leaves out is said in the language the person chose, which the window
// has no page of its own to take from.
TEST_F(NativeChat, WhatAMessageLeavesOutIsSaidInTheChosenLanguage) {
    // A table of 65 columns, c0 to c64, one more than the 64 that are drawn. The last heading
    // shown is therefore c63, and the note says 64 of 65.
    std::string wide = "|", rule = "|", row = "|";
    for (int c = 0; c < 65; ++c) {
        wide += " c" + std::to_string(c) + " |";
        rule += "---|";
        row += " v |";
    }
    write_identity(R"(["KelDesktop"])");
    const std::string text = wide + "\n" + rule + "\n" + row + "\n";
    // Serialised rather than pasted, because the line breaks between the table rows must be
    // escaped inside a JSON string.
    post("KelDesktop", core::JsonValue(core::JsonObject{{"text", text}}).to_string());
    // The choice is global to the process, so the destructor clears it even when an assertion ends
    // the test early.
    struct Choice {
        Choice(const std::filesystem::path& dir) {
            vop::set_language_choice(vop::LanguageChoice{dir, "zh-CN"});
        }
        ~Choice() { vop::set_language_choice(std::nullopt); }
    } choice(home.path() / "settings");

    auto w = open(daemon.port());
    executor.run_all();
    w->resize(900, 700);
    const ui::Element& root = drawn(*w);
    EXPECT_FALSE(find_text(root, "Showing the first 64 of 65 columns."));
    const ui::Element* note = find_text(root, "仅显示前 64 列，共 65 列。");
    ASSERT_TRUE(note);
    const ui::Element* last_head = find_text(root, "c63");
    ASSERT_TRUE(last_head);
    const ui::Rect& b = note->layout.bounds;
    EXPECT_GT(b.width, 0);
    // Y grows downwards: the note must start below the bottom edge of the heading row.
    EXPECT_GT(b.y, last_head->layout.bounds.y + last_head->layout.bounds.height);
    const auto feed = ui::find(w->surface().root(), "native-chat-feed");
    ASSERT_TRUE(feed);
    EXPECT_GE(b.x, feed->bounds.x);
}

TEST_F(NativeChat, WithoutAnIdentityTheDefaultsAndTheNotice) {
    auto w = open(daemon.port());
    EXPECT_FALSE(w->has_identity());
    EXPECT_EQ(w->channels(), (std::vector<std::string>{"KelDesktop", "Kel", "factory"}));
    EXPECT_EQ(w->active_channel(), "KelDesktop");
    const ui::Element& root = drawn(*w);
    EXPECT_TRUE(find_text(root,
                          "Local ~/.kel/agent-identity.json not found. Run `kel-linux-x64 "
                          "channel connect` (./dev run does) to authenticate."));
    EXPECT_TRUE(find_text(root, "↻ Refresh"));
    ASSERT_TRUE(ui::dispatch_click(w->surface(), "nch-refresh"));
    // Nothing has been run since the window opened, so an empty queue shows that neither opening
    // nor the click asked for anything.
    EXPECT_TRUE(executor.tasks.empty()) << "no request without an identity";
    EXPECT_FALSE(w->loading());
}

TEST_F(NativeChat, AFailedReadShowsTheEmptyNotice) {
    write_identity(R"(["KelDesktop"])");
    // The window opens while the daemon is up, so its read is already queued when the daemon
    // stops.
    auto w = open(daemon.port());
    daemon.stop();  // the queued read finds nobody
    executor.run_all();
    const ui::Element& root = drawn(*w);
    EXPECT_TRUE(find_text(
        root, "No messages loaded for #KelDesktop (daemon offline or empty — click ↻ Refresh)"));
    EXPECT_TRUE(find_text(root, "0 messages · Native Metal Markdown"));
}

TEST_F(NativeChat, SwitchingDuringAFetchKeepsLoadingUntilItsOwnResult) {
    write_identity(R"(["KelDesktop","ops"])");
    post("KelDesktop", R"({"text":"first"})");
    auto w = open(daemon.port());
    ASSERT_EQ(executor.tasks.size(), 1u);
    // Draws the tree first, so that the click has a channel row to land on.
    drawn(*w);
    ASSERT_TRUE(ui::dispatch_click(w->surface(), "nch-ops"));
    // The second fetch is queued although the first is still out: KelDesktop at index 0, ops at
    // index 1.
    ASSERT_EQ(executor.tasks.size(), 2u);
    executor.run(0);  // the older fetch lands under its own channel
    EXPECT_EQ(w->messages().at("KelDesktop").size(), 1u);
    EXPECT_TRUE(w->loading());
    EXPECT_TRUE(find_text(drawn(*w), "…"));
    EXPECT_TRUE(find_text(drawn(*w), "Loading #ops…"));
    // The first task was erased, so ops has moved to index 0. Its empty result ends the loading
    // too.
    executor.run(0);
    EXPECT_FALSE(w->loading());
    EXPECT_TRUE(find_text(drawn(*w), "↻ Refresh"));
}

TEST_F(NativeChat, ClosingMidFetchDropsTheResultAndFreesTheKeyOnce) {
    write_identity(R"(["KelDesktop"])");
    auto w = open(daemon.port());
    ASSERT_EQ(executor.tasks.size(), 1u);
    w.reset();
    // Destroying the window calls the hook at once, while the fetch is still queued; the late
    // result must not call it again.
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(hooked_key, "twin:native:chat");
    executor.run_all();  // the result finds no window and is dropped
    EXPECT_EQ(hook_calls, 1);
}

}  // namespace
