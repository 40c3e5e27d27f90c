// A page window against the development daemon while the daemon fails: for each kind of call a page
// makes (stat, list, read, exec, write, upload, multipart upload, service call, session read, token
// refresh, chat post) and each way a daemon can fail it (an error status, a body that is not JSON,
// a body cut short, a dropped connection, an answer slower than the client waits, the daemon
// stopped and started again, and for writes the work done after the client gave up), what the page
// shows, that nothing the person typed or chose is lost, that nothing is written twice or in part,
// and that the page recovers once the fault is lifted.

#include <QTest>

#include <fstream>
#include <thread>

#include "net/auth/http_client.hpp"
#include "chat_dock_test_app.hpp"
#include "app/main/page_window/daemon_suite_fixture.hpp"
#include "app/main/page_window/scripted_open_panel.hpp"
#include "app/main/page_window/sign_in_fixture.hpp"
#include "support/scoped_env.hpp"
#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"

namespace page_window_tests {
namespace {


// While a stall is applied the client gives up after this long; the daemon holds the request far
// longer and then drops it, so nothing it asked for happens late.
constexpr long kShortClientTimeoutMs = 600;

enum class Kind { ErrorStatus, NotJson, CutShort, Dropped, Stalled, Stopped, Late };

// A fault rule's answer (what follows its "match"); none for the daemon stopped outright.
struct Fault {
    const char* name;
    Kind kind;
    const char* answer;
};
constexpr Fault kFaults[] = {
    {"error status", Kind::ErrorStatus,
     R"("status":500,"body":{"ok":false,"error":{"message":"daemon broke","code":"INTERNAL"}})"},
    {"body not JSON", Kind::NotJson, R"("status":200,"rawBody":"<html>proxy error</html>")"},
    {"body cut short", Kind::CutShort,
     R"("status":200,"rawBody":"{\"ok\":true,\"data\":[{\"id\":\"a.txt\",\"pa")"},
    {"dropped connection", Kind::Dropped, R"("drop":true)"},
    {"slower than the client waits", Kind::Stalled, R"("delayMs":4000,"drop":true)"},
    {"daemon stopped", Kind::Stopped, nullptr},
};
// The daemon holds the request past the client's timeout and then does it all the same: the page
// sees a failure while the work lands. Kept apart from the faults above, after which nothing may
// have been written.
constexpr Fault kLate{"done after the client gave up", Kind::Late, R"("delayMs":1500)"};

// The fault rules over one of the daemon suites: `apply` makes every request `match` selects fail
// as the fault says, `lift` ends it.
template <class Suite>
class WithFaults : public Suite {
protected:
    void TearDown() override {
        auth::set_daemon_client_timeout_ms(auth::kHttpTimeoutMs);
        Suite::TearDown();
    }

    // `first_rules` are matched before the fault's own rule.
    static void apply(const Fault& fault, const std::string& match,
                      const std::string& first_rules = {}) {
        if (fault.kind == Kind::Stopped) {
            Suite::daemon->stop();
            return;
        }
        if (fault.kind == Kind::Stalled || fault.kind == Kind::Late)
            auth::set_daemon_client_timeout_ms(kShortClientTimeoutMs);
        Suite::faults("[" + (first_rules.empty() ? "" : first_rules + ",") + "{\"match\":" + match +
                      "," + fault.answer + "}]");
    }
    static void lift(const Fault& fault) {
        auth::set_daemon_client_timeout_ms(auth::kHttpTimeoutMs);
        if (fault.kind == Kind::Stopped) {
            ASSERT_TRUE(Suite::daemon->restart()) << Suite::daemon->log_text();
            Suite::control("/_standin/requests", R"({"keep":true})");
            return;
        }
        Suite::faults("[]");
    }

    static std::string typed(const NativeVopIrWindow& window, const std::string& node_id) {
        const auto& state = window.store()->node_states().states();
        auto it = state.find(node_id);
        const core::JsonValue* value = it == state.end() ? nullptr : it->second.find("value");
        return value && value->is_string() ? value->as_string() : std::string("<none>");
    }
    static std::optional<std::string> toast(const NativeVopIrWindow& window) {
        const auto& t = window.store()->page_chrome().toast();
        return t ? std::optional(t->intent) : std::nullopt;
    }
    // Waits (bounded) for the daemon to finish a write the client gave up on.
    static bool landed_late(const fs::path& file) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return fs::exists(file);
    }
    static std::vector<std::string> served_names(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            names.push_back(fs::relative(entry.path(), dir).string());
        std::ranges::sort(names);
        return names;
    }
    static std::string bytes_of(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

class DaemonFaults : public WithFaults<DaemonSuite> {
protected:
    static void SetUpTestSuite() { start_daemon({}, Access::Open, true); }
    void SetUp() override {
        DaemonSuite::SetUp();
        clear_served_files();
        reset_control();
    }

    // What a node draws for a bound prop.
    static core::JsonValue shown(const NativeVopIrWindow& window, const std::string& node_id,
                                 const std::string& prop) {
        const auto& overrides = window.store()->node_states().prop_overrides();
        auto it = overrides.find(node_id);
        const core::JsonValue* value = it == overrides.end() ? nullptr : it->second.find(prop);
        return value ? *value : core::JsonValue();
    }
    // Lets the chat app's page load and returns the key of its room's surface.
    std::string load_chat_room(HostedPage& w) {
        executor.run_pending();
        w.frame();
        executor.run_pending();
        std::string room;
        for (const auto& s : w.store().collect_active_chat_surfaces())
            if (s.key.find("::chat::room::") != std::string::npos) room = s.key;
        return room;
    }
    // Every text the window's current frame draws.
    static std::string drawn_text(NativeVopIrWindow& window) {
        ui::Surface surface;
        surface.set_viewport({1280, 800});
        surface.set_root(window.render());
        return all_text(surface.root());
    }
    static std::string all_text(const ui::Element& e) {
        std::string out = e.has_text() ? e.text() + "|" : std::string();
        for (const auto& c : e.children) out += all_text(c);
        return out;
    }
};

TEST_F(DaemonFaults, AFailedListingIsMarkedKeepsTheTypedTextAndLoadsOnceLifted) {
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/docs"}},
        {"id":"name","type":"input"}]})"}});
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        put("/docs/a.txt", "a");
        apply(fault, R"({"rpcType":"list","rpcPath":"/docs"})");
        auto& window = open(port());
        window.text_inputs().record_manual_edit("name", "typed by hand");
        executor.run_pending();
        const VopRuntimeStore& store = *window.store();
        EXPECT_TRUE(store.file_cache().list_fetch_failures().contains("/docs"));
        EXPECT_FALSE(store.file_cache().list_cache().contains("/docs"));
        EXPECT_FALSE(store.file_cache().fetch_requested().contains("/docs"));

        lift(fault);
        window.reload_page_data();
        executor.run_pending();
        ASSERT_TRUE(store.file_cache().list_cache().contains("/docs"));
        EXPECT_EQ(store.file_cache().list_cache().at("/docs").size(), 1u);
        EXPECT_FALSE(store.file_cache().list_fetch_failures().contains("/docs"));
        EXPECT_EQ(typed(window, "name"), "typed by hand");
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
        ASSERT_EQ(shown(window, "title", "content"), core::JsonValue("First"));
        window.text_inputs().record_manual_edit("name", "typed by hand");

        put("/data/title.txt", "Second");
        apply(fault, R"({"rpcType":"read"})");
        window.reload_page_data();
        executor.run_pending();
        EXPECT_EQ(shown(window, "title", "content"), core::JsonValue("First"));
        EXPECT_EQ(typed(window, "name"), "typed by hand");
        EXPECT_TRUE(store.file_cache().fetch_requested().empty());

        lift(fault);
        window.reload_page_data();
        executor.run_pending();
        EXPECT_EQ(shown(window, "title", "content"), core::JsonValue("Second"));
        EXPECT_EQ(typed(window, "name"), "typed by hand");
        close(window);
    }
}

TEST_F(DaemonFaults, AFailedExecIsMarkedFailedWithAnErrorToastAndRunsOnceLifted) {
    write_app(
        {{"home", R"({"id":"home","type":"view","children":[{"id":"go","type":"action"}]})"}});
    const core::JsonObject context = json(R"({"nodeId":"go","__exec_state_key":"go"})").as_object();
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        auto& window = open(port());
        const VopRuntimeStore& store = *window.store();
        apply(fault, R"({"rpcType":"exec"})");
        window.vop_exec_action("/dev/web/.actions/acquire-from", json(R"({"from":"x"})"), {}, {},
                               {}, context);
        executor.run_pending();
        ASSERT_TRUE(store.action_states().exec_states().contains("go"));
        EXPECT_EQ(store.action_states().exec_states().at("go").kind, ActionExecState::Kind::Failed);
        EXPECT_EQ(toast(window), std::optional<std::string>("error"));

        lift(fault);
        executor.advance(std::chrono::milliseconds(2450));
        window.vop_exec_action("/dev/web/.actions/acquire-from", json(R"({"from":"x"})"), {}, {},
                               {}, context);
        executor.run_pending();
        EXPECT_EQ(store.action_states().exec_states().at("go").kind, ActionExecState::Kind::Done);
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
        fs::remove_all(daemon->root() / "up");
        fs::create_directories(daemon->root() / "up");
        auto& window = open(port());
        // An upload probes each name and writes it through the file service.
        apply(fault, R"({"rpcType":"write"})");
        panel.answers = {std::vector<std::string>{picked.string()}};
        window.vop_explorer_upload_files("files", "/up");
        executor.run_pending();
        EXPECT_EQ(toast(window), std::optional<std::string>("error"));
        EXPECT_TRUE(fs::is_empty(daemon->root() / "up"));
        EXPECT_TRUE(fs::exists(picked));

        lift(fault);
        panel.answers = {std::vector<std::string>{picked.string()}};
        window.vop_explorer_upload_files("files", "/up");
        executor.run_pending();
        ASSERT_TRUE(window.store()->page_chrome().toast());
        EXPECT_EQ(window.store()->page_chrome().toast()->text, "1 added");
        // One file, whole, under its own name: the failed attempt left nothing to collide with.
        std::vector<std::string> written;
        for (const auto& entry : fs::directory_iterator(daemon->root() / "up"))
            written.push_back(entry.path().filename().string());
        EXPECT_EQ(written, std::vector<std::string>{"report.txt"});
        std::ifstream in(daemon->root() / "up" / "report.txt", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "twelve bytes");
        close(window);
    }
    page_window::install_open_panel(nullptr);
}

TEST_F(DaemonFaults, AFailedChatPostKeepsTheDraftMarksTheLineAndSendsOnceLifted) {
    test_support::ScopedEnv chat_port{"KEL_CHAT_PORT", std::to_string(port())};
    write_chat_app(app_dir());
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        HostedPage w(port());
        const std::string room = load_chat_room(w);
        ASSERT_FALSE(room.empty());
        ASSERT_TRUE(w.composer(room));
        const std::size_t before = w.store().chat_dock().messages().at("general").size();

        apply(fault, R"({"rpcType":"exec","rpcPath":"/tinkets/channel-chat/*"})");
        w.composer(room)->setText(
            QString::fromStdString(std::string("draft during ") + fault.name));
        QTest::keyClick(w.composer(room), Qt::Key_Return);
        executor.run_pending();
        w.frame();
        const auto& lines = w.store().chat_dock().messages().at("general");
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_TRUE(lines.back().undelivered);
        EXPECT_EQ(w.composer(room)->text().toStdString(),
                  std::string("draft during ") + fault.name);
        EXPECT_EQ(toast(*w.page), std::optional<std::string>("error"));

        lift(fault);
        QTest::keyClick(w.composer(room), Qt::Key_Return);
        executor.run_pending();
        w.frame();
        EXPECT_EQ(w.composer(room)->text().toStdString(), "");
        // The daemon holds the message once: the failed attempt stored nothing.
        int stored = 0;
        for (const auto& line : w.store().chat_dock().messages().at("general"))
            if (line.text == std::string("draft during ") + fault.name && !line.undelivered)
                ++stored;
        EXPECT_EQ(stored, 1);
    }
}

// The daemon stores a chat post after the client stopped waiting: the line is marked undelivered
// and the draft kept; sending the draft again finds the stored message instead of posting it a
// second time.
TEST_F(DaemonFaults, AChatPostTheDaemonStoresAfterTheClientGaveUpIsStoredOnce) {
    test_support::ScopedEnv chat_port{"KEL_CHAT_PORT", std::to_string(port())};
    write_chat_app(app_dir());
    HostedPage w(port());
    const std::string room = load_chat_room(w);
    ASSERT_FALSE(room.empty());
    ASSERT_TRUE(w.composer(room));
    const auto enter = [&] {
        QTest::keyClick(w.composer(room), Qt::Key_Return);
        executor.run_pending();
        w.frame();
    };
    const auto stored = [&](const std::string& text) {
        return std::ranges::count_if(
            w.store().chat_dock().messages().at("general"),
            [&](const ChatMessage& m) { return m.text == text && !m.undelivered; });
    };
    const auto posts_of = [&](const std::string& text, int at_least) {
        return count_logged(
            [&](const core::JsonValue& entry) {
                const auto* body = entry.find("body");
                return body && body->is_string() &&
                       body->as_string().find("\"text\":\"" + text + "\"") != std::string::npos;
            },
            at_least);
    };
    w.composer(room)->setText("seen before");
    enter();
    ASSERT_EQ(stored("seen before"), 1);

    // Longer than the post's own deadline.
    faults(R"([{"match":{"rpcType":"exec","rpcPath":"/tinkets/channel-chat/*"},"delayMs":3500}])");
    w.composer(room)->setText("sent late");
    enter();
    ASSERT_TRUE(w.store().chat_dock().messages().at("general").back().undelivered);
    EXPECT_EQ(w.composer(room)->text().toStdString(), "sent late");
    EXPECT_EQ(toast(*w.page), std::optional<std::string>("error"));
    ASSERT_EQ(posts_of("sent late", 1), 1);

    faults("[]");
    enter();
    EXPECT_EQ(w.composer(room)->text().toStdString(), "");
    EXPECT_EQ(stored("sent late"), 1);
    EXPECT_EQ(posts_of("sent late", 0), 1);
}

// A failed stat leaves the card with what the path alone says; the typed text stays.
TEST_F(DaemonFaults, AFailedStatSaysWhyAndShowsTheDetailsOnceLifted) {
    app_modules::register_all_renderers();
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"info","type":"hox-stat","props":{"src":"/docs/a.txt"}},
        {"id":"name","type":"input"}]})"}});
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        put("/docs/a.txt", "hello");
        apply(fault, R"({"rpcType":"stat","rpcPath":"/docs/a.txt"})");
        auto& window = open(port());
        window.text_inputs().record_manual_edit("name", "typed by hand");
        executor.run_pending();
        const VopRuntimeStore& store = *window.store();
        ASSERT_TRUE(store.file_cache().stat_cache().contains("/docs/a.txt"));
        EXPECT_FALSE(store.file_cache().stat_cache().at("/docs/a.txt").meta);
        EXPECT_FALSE(store.file_cache().fetch_requested().contains("/docs/a.txt"));
        // The card says why, in words, and offers Retry.
        EXPECT_TRUE(store.file_cache().stat_failure_reasons().contains("/docs/a.txt"));
        const std::string failed = drawn_text(window);
        const std::string why = fault.kind == Kind::Stopped ? "The daemon is not running on port "
                                                             : "/docs/a.txt";
        EXPECT_NE(failed.find(why), std::string::npos) << failed;
        EXPECT_NE(failed.find("|Retry"), std::string::npos) << failed;
        EXPECT_EQ(failed.find("5 B"), std::string::npos) << failed;

        lift(fault);
        window.reload_page_data();
        executor.run_pending();
        ASSERT_TRUE(store.file_cache().stat_cache().at("/docs/a.txt").meta);
        EXPECT_FALSE(store.file_cache().stat_failure_reasons().contains("/docs/a.txt"));
        const std::string lifted = drawn_text(window);
        EXPECT_NE(lifted.find(" · 5 B|"), std::string::npos) << lifted;
        EXPECT_EQ(typed(window, "name"), "typed by hand");
        close(window);
    }
}

// The new-folder write: a failure shows its error, writes nothing and gives the typed name back
// in the open row; the next submit creates the folder once.
TEST_F(DaemonFaults, AFailedFolderWriteKeepsTheTypedNameAndCreatesItOnceLifted) {
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/up","root":"/up"}}]})"}});
    const std::string row = "__list_mkdir::files";
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        fs::remove_all(daemon->root() / "up");
        fs::create_directories(daemon->root() / "up");
        auto& window = open(port());
        const VopRuntimeStore& store = *window.store();
        window.vop_explorer_open_mkdir("files", nullptr);
        window.vop_set_node_state(row, "value", core::JsonValue("Reports"));

        apply(fault, R"({"rpcType":"write"})");
        window.vop_explorer_submit_mkdir("files", "/up", nullptr);
        executor.run_pending();
        EXPECT_EQ(toast(window), std::optional<std::string>("error"));
        EXPECT_TRUE(fs::is_empty(daemon->root() / "up"));
        EXPECT_EQ(typed(window, row), "Reports");
        EXPECT_EQ(store.node_states().states().at("files").find("__mkdir_open")->as_bool(), true);

        lift(fault);
        window.vop_explorer_submit_mkdir("files", "/up", nullptr);
        executor.run_pending();
        ASSERT_TRUE(store.page_chrome().toast());
        EXPECT_EQ(store.page_chrome().toast()->text, "Created folder 'Reports'");
        EXPECT_EQ(served_names(daemon->root() / "up"),
                  (std::vector<std::string>{"Reports", "Reports/.keep"}));
        EXPECT_EQ(typed(window, row), "");
        ASSERT_TRUE(store.file_cache().list_cache().contains("/up"));
        EXPECT_EQ(store.file_cache().list_cache().at("/up").size(), 1u);
        close(window);
    }
}

// The daemon makes the new folder after the client gave up: the page shows the failure and keeps
// the typed name; the next submit finds the folder that attempt made and counts it as created,
// once. After that the name clashes as any existing folder's does.
TEST_F(DaemonFaults, AFolderTheDaemonMakesAfterTheClientGaveUpIsCreatedOnce) {
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/up","root":"/up"}}]})"}});
    const std::string row = "__list_mkdir::files";
    const fs::path up = daemon->root() / "up";
    fs::remove_all(up);
    fs::create_directories(up);
    auto& window = open(port());
    const VopRuntimeStore& store = *window.store();
    const auto submit = [&] {
        window.vop_explorer_open_mkdir("files", nullptr);
        window.vop_set_node_state(row, "value", core::JsonValue("Reports"));
        window.vop_explorer_submit_mkdir("files", "/up", nullptr);
        executor.run_pending();
    };

    apply(kLate, R"({"rpcType":"write"})");
    submit();
    EXPECT_EQ(toast(window), std::optional<std::string>("error"));
    EXPECT_EQ(typed(window, row), "Reports");
    ASSERT_TRUE(landed_late(up / "Reports" / ".keep"));

    lift(kLate);
    window.vop_explorer_submit_mkdir("files", "/up", nullptr);
    executor.run_pending();
    ASSERT_TRUE(store.page_chrome().toast());
    EXPECT_EQ(store.page_chrome().toast()->text, "Created folder 'Reports'");
    EXPECT_EQ(served_names(up), (std::vector<std::string>{"Reports", "Reports/.keep"}));
    EXPECT_EQ(typed(window, row), "");
    ASSERT_TRUE(store.file_cache().list_cache().contains("/up"));
    EXPECT_EQ(store.file_cache().list_cache().at("/up").size(), 1u);

    submit();
    EXPECT_EQ(toast(window), std::optional<std::string>("error"));
    EXPECT_NE(store.page_chrome().toast()->text.find("already exists"), std::string::npos)
        << store.page_chrome().toast()->text;
    close(window);
}

// The daemon writes an upload after the client gave up: uploading the same pick again finds its
// bytes under its name and counts them, so the file is there once. Another file of that name
// still lands beside it, never over it.
TEST_F(DaemonFaults, AnUploadTheDaemonWritesAfterTheClientGaveUpIsWrittenOnce) {
    ScriptedPanel panel;
    page_window::install_open_panel(&panel);
    test_support::TempDir picks, others;
    const fs::path picked = picks.path() / "report.txt";
    const fs::path other = others.path() / "report.txt";
    std::ofstream(picked, std::ios::binary) << "twelve bytes";
    std::ofstream(other, std::ios::binary) << "another file";
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/up","root":"/up"}}]})"}});
    const fs::path up = daemon->root() / "up";
    fs::remove_all(up);
    fs::create_directories(up);
    auto& window = open(port());
    const VopRuntimeStore& store = *window.store();
    const auto upload = [&](const fs::path& file) {
        panel.answers = {std::vector<std::string>{file.string()}};
        window.vop_explorer_upload_files("files", "/up");
        executor.run_pending();
    };

    apply(kLate, R"({"rpcType":"write"})");
    upload(picked);
    EXPECT_EQ(toast(window), std::optional<std::string>("error"));
    EXPECT_TRUE(fs::exists(picked));
    ASSERT_TRUE(landed_late(up / "report.txt"));

    lift(kLate);
    upload(picked);
    ASSERT_TRUE(store.page_chrome().toast());
    EXPECT_EQ(store.page_chrome().toast()->text, "1 added");
    EXPECT_EQ(served_names(up), std::vector<std::string>{"report.txt"});
    EXPECT_EQ(bytes_of(up / "report.txt"), "twelve bytes");
    EXPECT_EQ(rpc_requests("write", "/up/report.txt", 1), 1);

    upload(other);
    ASSERT_TRUE(store.page_chrome().toast());
    EXPECT_EQ(store.page_chrome().toast()->text, "1 added");
    EXPECT_EQ(served_names(up), (std::vector<std::string>{"report-1.txt", "report.txt"}));
    EXPECT_EQ(bytes_of(up / "report-1.txt"), "another file");
    EXPECT_EQ(bytes_of(up / "report.txt"), "twelve bytes");
    close(window);
    page_window::install_open_panel(nullptr);
}

// Calls that need the real sign-in gate: the sign-in view's service call and the session read.
class SignedInFaults : public WithFaults<SignInDaemon> {
protected:
    // The daemon limits code sends per address, so each row signs in with its own address, which
    // the script sets up for sign-in.
    static std::string email_for(const Fault& fault) {
        return "owner" + std::to_string(&fault - kFaults) + "@example.org";
    }
    static std::string code_script() {
        std::string allowed;
        for (const Fault& fault : kFaults)
            allowed += (allowed.empty() ? "\"" : ",\"") + email_for(fault) + "\":{\"role\":\"owner\"}";
        return R"({"email":{"code":"424242","allowed":{)" + allowed + "}}}";
    }
    void SetUp() override {
        SignInDaemon::SetUp();
        control("/_standin/script", code_script());
    }
    static bool authenticated(const NativeVopIrWindow& window) {
        const core::JsonValue* flag =
            window.store()->page_session().session().find("authenticated");
        return flag && flag->is_bool() && flag->as_bool();
    }
};

// The sign-in view's "Sign in" call: a failure shows its message in the view's status line, keeps
// both typed fields and stores no login; once lifted, the same fields sign in. A success status
// over plain text is a text answer, so the view closes as after a sign-in, and opens again at once
// since the page still needs one.
TEST_F(SignedInFaults, AFailedServiceCallShowsItsErrorKeepsTheFieldsAndSignsInOnceLifted) {
    write_app_with_access({{"home", R"({"id":"home","type":"view"})"}}, {"home"});
    std::string email;
    const auto fill_in = [&](NativeVopIrWindow& login, bool send_code) {
        login.vop_set_node_state("login-email", "value", core::JsonValue(email));
        if (send_code) {
            // Only a failure writes the status line.
            const std::string status = login.store()->page_chrome().status();
            login.vop_run_service_call("login-send-code");
            executor.run_pending();
            EXPECT_EQ(login.store()->page_chrome().status(), status);
            EXPECT_EQ(login.store()->action_states().cooldown_remaining("login-send-code",
                                                                        login.store()->env().now()),
                      30u);
        }
        login.vop_set_node_state("login-code", "value", core::JsonValue("424242"));
    };
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        email = email_for(fault);
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        auto& window = open(port());
        NativeVopIrWindow* login = login_window(window);
        ASSERT_NE(login, nullptr);
        fill_in(*login, true);

        apply(fault, R"({"method":"POST","path":"/.well-known/service/api/email/login"})");
        login->vop_run_service_call("login-submit");
        executor.run_pending();
        EXPECT_FALSE(auth::credentials(auth::login_origin(port())));
        if (fault.kind == Kind::NotJson) {
            flush_deletes();
            login = login_window(window);
            ASSERT_NE(login, nullptr);
            EXPECT_FALSE(authenticated(window));
            fill_in(*login, false);
        } else {
            ASSERT_EQ(login_window(window), login);
            EXPECT_FALSE(login->store()->page_chrome().status().empty());
            // The view shows why in an error toast: a daemon that is gone says how to start it.
            ASSERT_TRUE(login->store()->page_chrome().toast());
            EXPECT_EQ(login->store()->page_chrome().toast()->intent, "error");
            if (fault.kind == Kind::Stopped) {
                EXPECT_TRUE(login->store()->page_chrome().toast()->text.starts_with(
                    "The daemon is not running on port " + std::to_string(port())))
                    << login->store()->page_chrome().toast()->text;
            } else if (fault.kind == Kind::ErrorStatus) {
                EXPECT_EQ(login->store()->page_chrome().toast()->text, "daemon broke");
            }
            EXPECT_FALSE(
                login->store()->action_states().service_calls_busy().contains("login-submit"));
            EXPECT_EQ(typed(*login, "login-email"), email);
            EXPECT_EQ(typed(*login, "login-code"), "424242");
        }

        lift(fault);
        if (fault.kind == Kind::Stopped) {
            // A restarted daemon forgot its script and the code it sent: send another.
            control("/_standin/script", code_script());
            executor.advance(std::chrono::seconds(30));
            login->vop_run_service_call("login-send-code");
            executor.run_pending();
        }
        login->vop_run_service_call("login-submit");
        executor.run_pending();
        flush_deletes();
        EXPECT_EQ(login_window(window), nullptr);
        EXPECT_TRUE(auth::credentials(auth::login_origin(port())));
        EXPECT_TRUE(authenticated(window));
        close(window);
    }
}

// A failed session read leaves the page as it was; a success status over a body that is not the
// answer reads as signed out. Once lifted, the next read shows the login again.
TEST_F(SignedInFaults, AFailedSessionReadKeepsThePageAsItWasAndReadsAgainOnceLifted) {
    write_app(
        {{"home", R"({"id":"home","type":"view","children":[{"id":"name","type":"input"}]})"}});
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        sign_in();
        auto& window = open(port());
        ASSERT_TRUE(authenticated(window));
        window.text_inputs().record_manual_edit("name", "typed by hand");

        apply(fault, R"({"method":"GET","path":"/.well-known/service/api/did/session"})");
        window.refresh_session();
        executor.run_pending();
        const bool garbled = fault.kind == Kind::NotJson || fault.kind == Kind::CutShort;
        EXPECT_EQ(authenticated(window), !garbled);
        EXPECT_EQ(login_window(window), nullptr);
        EXPECT_EQ(typed(window, "name"), "typed by hand");

        lift(fault);
        // A restarted daemon holds no logins: sign in again, as the person would.
        if (fault.kind == Kind::Stopped) sign_in();
        window.refresh_session();
        executor.run_pending();
        EXPECT_TRUE(authenticated(window));
        EXPECT_EQ(typed(window, "name"), "typed by hand");
        close(window);
    }
}

// A signed-in page uploads through one multipart request. Each fault on it shows an error and
// writes nothing; the late one writes, and uploading the pick again counts what it wrote. The
// pick stays, and once lifted one whole file lands, through the multipart request alone.
TEST_F(SignedInFaults, AFailedMultipartUploadKeepsThePickAndWritesTheFileOnce) {
    ScriptedPanel panel;
    page_window::install_open_panel(&panel);
    test_support::TempDir picks;
    const fs::path picked = picks.path() / "report.txt";
    std::ofstream(picked, std::ios::binary) << "twelve bytes";
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/up","root":"/up"}}]})"}});
    const fs::path up = daemon->root() / "up";
    std::vector<Fault> rows(std::begin(kFaults), std::end(kFaults));
    rows.push_back(kLate);
    for (const Fault& fault : rows) {
        SCOPED_TRACE(fault.name);
        fs::remove_all(up);
        fs::create_directories(up);
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        sign_in();
        auto& window = open(port());
        const VopRuntimeStore& store = *window.store();
        apply(fault, R"({"method":"POST","path":"/api/hox/upload"})");
        panel.answers = {std::vector<std::string>{picked.string()}};
        window.vop_explorer_upload_files("files", "/up");
        executor.run_pending();
        EXPECT_EQ(toast(window), std::optional<std::string>("error"));
        EXPECT_TRUE(fs::exists(picked));
        if (fault.kind == Kind::Late) {
            ASSERT_TRUE(landed_late(up / "report.txt"));
        } else {
            EXPECT_TRUE(fs::is_empty(up));
        }

        lift(fault);
        // A restarted daemon holds no logins: sign in again, as the person would.
        if (fault.kind == Kind::Stopped) sign_in();
        panel.answers = {std::vector<std::string>{picked.string()}};
        window.vop_explorer_upload_files("files", "/up");
        executor.run_pending();
        ASSERT_TRUE(store.page_chrome().toast());
        EXPECT_EQ(store.page_chrome().toast()->text, "1 added");
        EXPECT_EQ(served_names(up), std::vector<std::string>{"report.txt"});
        EXPECT_EQ(bytes_of(up / "report.txt"), "twelve bytes");
        EXPECT_EQ(rpc_requests("write", "/up/report.txt"), 0);
        close(window);
    }
    page_window::install_open_panel(nullptr);
}

// A page call answered 401 refreshes the login once and asks again. A refresh that fails leaves
// the call failed and the page as it was, with the login kept, unless the refresh answered
// success without new tokens: that clears the login, as a refused refresh does. Once lifted, the
// next 401 refreshes once and the page reads with the renewed login.
TEST_F(SignedInFaults, AFailedTokenRefreshKeepsThePageAndTheLoginAndRefreshesOnceLifted) {
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/docs"}},
        {"id":"name","type":"input"}]})"}});
    put("/docs/a.txt", "a");
    const std::string unauthorized_once =
        R"({"match":{"rpcType":"list","rpcPath":"/docs"},"times":1,"status":401,)"
        R"("body":{"ok":false,"error":{"message":"authentication required","code":"UNAUTHORIZED"}}})";
    constexpr std::string_view kRefresh = "/.well-known/service/api/did/refreshSession";
    const std::string origin = auth::login_origin(port());
    for (const Fault& fault : kFaults) {
        // A stopped daemon answers no call, so no 401 asks for a refresh.
        if (fault.kind == Kind::Stopped) continue;
        SCOPED_TRACE(fault.name);
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        sign_in();
        const auto signed_in = auth::credentials(origin);
        auto& window = open(port());
        const VopRuntimeStore& store = *window.store();
        executor.run_pending();
        ASSERT_TRUE(store.file_cache().list_cache().contains("/docs"));
        window.text_inputs().record_manual_edit("name", "typed by hand");

        apply(fault, R"({"method":"POST","path":")" + std::string(kRefresh) + R"("})",
              unauthorized_once);
        window.reload_page_data();
        executor.run_pending();
        EXPECT_TRUE(store.file_cache().list_fetch_failures().contains("/docs"));
        EXPECT_EQ(typed(window, "name"), "typed by hand");
        const bool success_without_tokens =
            fault.kind == Kind::NotJson || fault.kind == Kind::CutShort;
        if (success_without_tokens) {
            EXPECT_FALSE(auth::credentials(origin));
        } else {
            EXPECT_EQ(auth::credentials(origin), signed_in);
        }

        lift(fault);
        if (success_without_tokens) sign_in();
        const auto before = auth::credentials(origin);
        ASSERT_TRUE(before);
        const int refreshes = requests("POST", kRefresh);
        faults("[" + unauthorized_once + "]");
        window.reload_page_data();
        executor.run_pending();
        ASSERT_TRUE(store.file_cache().list_cache().contains("/docs"));
        EXPECT_FALSE(store.file_cache().list_fetch_failures().contains("/docs"));
        EXPECT_EQ(typed(window, "name"), "typed by hand");
        EXPECT_EQ(requests("POST", kRefresh, refreshes + 1), refreshes + 1);
        const auto renewed = auth::credentials(origin);
        ASSERT_TRUE(renewed);
        EXPECT_NE(renewed->token, before->token);
        close(window);
    }
}

}  // namespace
}  // namespace page_window_tests
