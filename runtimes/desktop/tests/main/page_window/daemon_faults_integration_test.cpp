// A page window against the development daemon while the daemon fails: for each kind of call a page
// makes (list, read, exec, upload, chat post) and each way a daemon can fail it (an error status, a
// body that is not JSON, a body cut short, a dropped connection, the daemon stopped and started
// again), what the page shows, that nothing the person typed or chose is lost, that nothing is
// written twice or in part, and that the page recovers once the fault is lifted.

#include <QTest>

#include <fstream>

#include "chat_dock_test_app.hpp"
#include "main/page_window/daemon_suite_fixture.hpp"
#include "main/page_window/scripted_open_panel.hpp"
#include "support/scoped_env.hpp"

namespace page_window_tests {
namespace {

constexpr const char* kToken = "control-token-for-daemon-fault-tests";

// A fault rule's answer (what follows its "match"); empty for the daemon stopped outright.
struct Fault {
    // Names must differ: they label the failing row, and the chat test builds its message text
    // from them to tell one row's message from another's.
    const char* name;
    // A JSON fragment without its outer braces, because apply splices it in behind the match.
    const char* answer;
};
// The second and third rows answer with status 200, so the status alone does not reveal the
// failure and the body has to be parsed. The third body ends in the middle of a string.
constexpr Fault kFaults[] = {
    {"error status",
     R"("status":500,"body":{"ok":false,"error":{"message":"daemon broke","code":"INTERNAL"}})"},
    {"body not JSON", R"("status":200,"rawBody":"<html>proxy error</html>")"},
    {"body cut short", R"("status":200,"rawBody":"{\"ok\":true,\"data\":[{\"id\":\"a.txt\",\"pa")"},
    {"dropped connection", R"("drop":true)"},
    {"daemon stopped", ""},
};

// All tests share one daemon, so each row has to lift its fault before the next begins, and SetUp
// clears the served files and the control state between tests.
class DaemonFaults : public DaemonSuite {
protected:
    static void SetUpTestSuite() { start_daemon({}, Access::Open, kToken); }
    void SetUp() override {
        DaemonSuite::SetUp();
        clear_served_files();
        reset_control();
    }

    // Every request `match` selects fails as `fault` says, until `lift`.
    static void apply(const Fault& fault, const std::string& match) {
        // A stopped daemon fails every request, so the match plays no part in this case.
        if (*fault.answer == '\0') {
            daemon->stop();
            return;
        }
        // For a dropped read the rule list becomes [{"match":{"rpcType":"read"},"drop":true}].
        faults("[{\"match\":" + match + "," + fault.answer + "}]");
    }
    static void lift(const Fault& fault) {
        if (*fault.answer == '\0') {
            // A failed ASSERT returns from this function only; the calling test goes on and fails
            // at its own checks.
            ASSERT_TRUE(daemon->restart()) << daemon->log_text();
            control("/_standin/requests", R"({"keep":true})");
            return;
        }
        // With an empty list no rule is left to match, so requests get their normal answers again.
        faults("[]");
    }

    static std::string typed(const NativeVopIrWindow& window, const std::string& node_id) {
        const auto& state = window.store()->node_state;
        auto it = state.find(node_id);
        const core::JsonValue* value = it == state.end() ? nullptr : it->second.find("value");
        return value && value->is_string() ? value->as_string() : std::string("<none>");
    }
    // What a node draws for a bound prop.
    static core::JsonValue shown(const NativeVopIrWindow& window, const std::string& node_id,
                                 const std::string& prop) {
        // Returns a copy, or a default value when the node or prop has no override, so the result
        // does not depend on later changes to the store.
        const auto& overrides = window.store()->prop_overrides;
        auto it = overrides.find(node_id);
        const core::JsonValue* value = it == overrides.end() ? nullptr : it->second.find(prop);
        return value ? *value : core::JsonValue();
    }
    // Gives the toast's intent, not its text, since the wording of an error may differ from fault
    // to fault.
    static std::optional<std::string> toast(const NativeVopIrWindow& window) {
        const auto& t = window.store()->toast;
        return t ? std::optional(t->intent) : std::nullopt;
    }
};

TEST_F(DaemonFaults, AFailedListingIsMarkedKeepsTheTypedTextAndLoadsOnceLifted) {
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/docs"}},
        {"id":"name","type":"input"}]})"}});
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        put("/docs/a.txt", "a");
        // The fault is in place before the window opens, so the page's very first listing fails
        // and there is no earlier result to fall back on.
        apply(fault, R"({"rpcType":"list","rpcPath":"/docs"})");
        auto& window = open(port());
        // Typed before the pending work runs, so the text has to survive both the failed listing
        // and the later reload.
        window.record_vop_field_manual_edit("name", "typed by hand");
        executor.run_pending();
        // This reference is used again after the reload, so it relies on the window keeping the
        // same store object.
        const VopRuntimeStore& store = *window.store();
        // Marked failed, not cached and no longer requested: together these tell a finished
        // failure from an empty folder and from a listing still under way.
        EXPECT_TRUE(store.list_fetch_failures.contains("/docs"));
        EXPECT_FALSE(store.list_cache.contains("/docs"));
        EXPECT_FALSE(store.fetch_requested.contains("/docs"));

        lift(fault);
        window.reload_page_data();
        executor.run_pending();
        // Checked with ASSERT because at() below throws when the key is absent.
        ASSERT_TRUE(store.list_cache.contains("/docs"));
        EXPECT_EQ(store.list_cache.at("/docs").size(), 1u);
        EXPECT_FALSE(store.list_fetch_failures.contains("/docs"));
        EXPECT_EQ(typed(window, "name"), "typed by hand");
        // The store reference belongs to this window and must not be used past this point; the
        // next row opens a new one.
        close(window);
    }
}

// A reload drops the read values, so what a node shows is its last drawn value.
TEST_F(DaemonFaults, AFailedReadKeepsTheShownValueAndTheTypedTextAndReadsAgainOnceLifted) {
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"title","type":"text","propBind":{"content":"/data/title.txt"}},
        {"id":"name","type":"input","propBind":{"value":"/data/name.txt"}}]})"}});
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        put("/data/title.txt", "First");
        put("/data/name.txt", "from the daemon");
        auto& window = open(port());
        const VopRuntimeStore& store = *window.store();
        // Without this starting value, seeing "First" after the failure would prove nothing.
        ASSERT_EQ(shown(window, "title", "content"), core::JsonValue("First"));
        window.record_vop_field_manual_edit("name", "typed by hand");

        // The file changes before the fault is applied, so "First" after the reload is the old
        // value kept, and "Second" after the lift can only come from a new read.
        put("/data/title.txt", "Second");
        // The match names no path, so the reads behind both the title and the input fail.
        apply(fault, R"({"rpcType":"read"})");
        window.reload_page_data();
        executor.run_pending();
        EXPECT_EQ(shown(window, "title", "content"), core::JsonValue("First"));
        EXPECT_EQ(typed(window, "name"), "typed by hand");
        EXPECT_TRUE(store.fetch_requested.empty());

        lift(fault);
        window.reload_page_data();
        executor.run_pending();
        EXPECT_EQ(shown(window, "title", "content"), core::JsonValue("Second"));
        // This reload succeeds and name.txt still says "from the daemon", yet the hand edit wins
        // over the bound value.
        EXPECT_EQ(typed(window, "name"), "typed by hand");
        close(window);
    }
}

TEST_F(DaemonFaults, AFailedExecIsMarkedFailedWithAnErrorToastAndRunsOnceLifted) {
    write_app(
        {{"home", R"({"id":"home","type":"view","children":[{"id":"go","type":"action"}]})"}});
    // The state key given here is the one the results are looked up under in exec_states. The
    // object is copied out, so it outlives the parsed temporary.
    const core::JsonObject context = json(R"({"nodeId":"go","__exec_state_key":"go"})").as_object();
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        auto& window = open(port());
        const VopRuntimeStore& store = *window.store();
        // Applied after the window has opened, so only the action is affected and not the loading
        // of the page.
        apply(fault, R"({"rpcType":"exec"})");
        window.vop_exec_action("/dev/web/.actions/acquire-from", json(R"({"from":"x"})"), {}, {},
                               {}, context);
        executor.run_pending();
        ASSERT_TRUE(store.exec_states.contains("go"));
        EXPECT_EQ(store.exec_states.at("go").kind, ActionExecState::Kind::Failed);
        EXPECT_EQ(toast(window), std::optional<std::string>("error"));

        lift(fault);
        executor.advance(std::chrono::milliseconds(2450));
        window.vop_exec_action("/dev/web/.actions/acquire-from", json(R"({"from":"x"})"), {}, {},
                               {}, context);
        executor.run_pending();
        // The second run reports under the same key, so Done replaces the earlier Failed.
        EXPECT_EQ(store.exec_states.at("go").kind, ActionExecState::Kind::Done);
        close(window);
    }
}

TEST_F(DaemonFaults, AFailedUploadWritesNothingKeepsThePickAndWritesOnceWhenRetried) {
    ScriptedPanel panel;
    page_window::install_open_panel(&panel);
    test_support::TempDir picks;
    const fs::path picked = picks.path() / "report.txt";
    std::ofstream(picked, std::ios::binary) << "twelve bytes";
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/up","root":"/up"}}]})"}});
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        // The folder is emptied for each row; otherwise the previous row's report.txt would break
        // both the empty check and the single-name check.
        fs::remove_all(daemon->root() / "up");
        fs::create_directories(daemon->root() / "up");
        auto& window = open(port());
        // An upload probes each name and writes it through the file service.
        apply(fault, R"({"rpcType":"write"})");
        panel.answers = {std::vector<std::string>{picked.string()}};
        window.vop_explorer_upload_files("files", "/up");
        executor.run_pending();
        EXPECT_EQ(toast(window), std::optional<std::string>("error"));
        // An empty folder also rules out a partial or temporary file left by the failed write.
        EXPECT_TRUE(fs::is_empty(daemon->root() / "up"));
        EXPECT_TRUE(fs::exists(picked));

        lift(fault);
        // Each upload call asks the panel again, so the pick is supplied once per attempt.
        panel.answers = {std::vector<std::string>{picked.string()}};
        window.vop_explorer_upload_files("files", "/up");
        executor.run_pending();
        ASSERT_TRUE(window.store()->toast);
        EXPECT_EQ(window.store()->toast->text, "1 added");
        // One file, whole, under its own name: the failed attempt left nothing to collide with.
        std::vector<std::string> written;
        for (const auto& entry : fs::directory_iterator(daemon->root() / "up"))
            written.push_back(entry.path().filename().string());
        // A second entry of any kind, such as a renamed copy, makes the vectors differ.
        EXPECT_EQ(written, std::vector<std::string>{"report.txt"});
        std::ifstream in(daemon->root() / "up" / "report.txt", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "twelve bytes");
        close(window);
    }
    page_window::install_open_panel(nullptr);
}

TEST_F(DaemonFaults, AFailedChatPostKeepsTheDraftMarksTheLineAndSendsOnceLifted) {
    // Points chat at the same daemon. It is set before any page is created and stays in force for
    // all rows.
    test_support::ScopedEnv chat_port{"KEL_CHAT_PORT", std::to_string(port())};
    write_chat_app(app_dir());
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        HostedPage w(port());
        // Pending work runs on both sides of the frame, so that work queued by drawing is also
        // finished before the room is looked up.
        executor.run_pending();
        w.frame();
        executor.run_pending();
        std::string room;
        // Several chat surfaces can be active; the one whose key contains the room marker is
        // wanted, and an empty result is caught below.
        for (const auto& s : w.store().collect_active_chat_surfaces())
            if (s.key.find("::chat::room::") != std::string::npos) room = s.key;
        ASSERT_FALSE(room.empty());
        ASSERT_TRUE(w.composer(room));
        // Earlier rows may have left messages in the channel, so the test compares with this count
        // instead of a fixed number.
        const std::size_t before = w.store().chat_messages["general"].size();

        apply(fault, R"({"rpcType":"exec","rpcPath":"/tinkets/channel-chat/*"})");
        // The composer is looked up anew for each use, so no widget pointer is held across a
        // frame.
        w.composer(room)->setText(
            QString::fromStdString(std::string("draft during ") + fault.name));
        QTest::keyClick(w.composer(room), Qt::Key_Return);
        executor.run_pending();
        w.frame();
        const auto& lines = w.store().chat_messages["general"];
        // Exactly one line was added, which also makes back() valid below.
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_TRUE(lines.back().undelivered);
        EXPECT_EQ(w.composer(room)->text().toStdString(),
                  std::string("draft during ") + fault.name);
        EXPECT_EQ(toast(*w.page), std::optional<std::string>("error"));

        lift(fault);
        // Only Return is pressed and the text is not set again, so what gets sent is the draft
        // that survived the failure.
        QTest::keyClick(w.composer(room), Qt::Key_Return);
        executor.run_pending();
        w.frame();
        EXPECT_EQ(w.composer(room)->text().toStdString(), "");
        // The daemon holds the message once: the failed attempt stored nothing.
        int stored = 0;
        // The fault's name makes the text unique to this row, and lines still marked undelivered
        // are left out of the count.
        for (const auto& line : w.store().chat_messages["general"])
            if (line.text == std::string("draft during ") + fault.name && !line.undelivered)
                ++stored;
        EXPECT_EQ(stored, 1);
    }
}

}  // namespace
}  // namespace page_window_tests
