// A page window without a daemon: exec failures and confirmations, its timers, "open-window"
// steps, list navigation, prop-bind landings, closing while work runs, and what it draws.

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/state_keys.hpp"
#include "app/main/page_window/page_window_fixture.hpp"
#include "app/main/page_window/prop_binds.hpp"
#include "app/main/page_window/window_registry.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/markdown/mermaid.hpp"
#include "ui/image.hpp"
#include "ui/paint/paint.hpp"
#include "ui/svg/svg_raster.hpp"
#include "ui/text/text.hpp"
#include "ui/surface/testing.hpp"
#include "runtime/locations.hpp"
#include "runtime/resident_memory.hpp"
#include "runtime/store_fixture.hpp"
#include "support/process_maps.hpp"

namespace page_window_tests {
namespace {

using namespace std::chrono_literals;

constexpr const char* kListPage = R"({"id":"home","type":"view","children":[
    {"id":"files","type":"hox-list","props":{"src":"/docs","root":"/docs","urlSyncMode":"push"}},
    {"id":"plain","type":"hox-list","props":{"src":"/docs"}}]})";

using PageWindow = PageWindowFixture;

// A field that declares `v` and `value` in its state, and a text that declares nothing.
VopAppBundle store_tests_bundle() {
    return store_tests::bundle_from_text(R"({"appName":"t","manifest":{"defaultPage":"home"},
        "pages":{"home":{"id":"home","type":"view","children":[
            {"id":"decl","type":"input","state":{"v":0,"value":""}},
            {"id":"free","type":"text"}]}}})");
}

// What a person reads for a daemon that is not there (the window's, port 0: none is known); the
// client's own text is the detail.
std::string not_running() {
    return "the daemon is not running. Try again in a moment; if it stays down, start it with: " +
           runtime::daemon_start_command(0);
}

TEST_F(PageWindow, ExecWithoutADaemonFailsWithThePortOfflineToast) {
    write_app({{"home", R"({"id":"home","type":"view"})"}});
    auto& window = open(0);
    window.vop_exec_action("/dev/x/.actions/y", core::JsonObject{}, {}, {}, {},
                           json(R"({"__exec_state_key":"k"})").as_object());
    executor.run_pending();
    const VopRuntimeStore& store = *window.store();
    ASSERT_TRUE(store.page_chrome().toast());
    EXPECT_EQ(store.page_chrome().toast()->text,
              std::string("The action failed: ") + not_running());
    EXPECT_EQ(store.page_chrome().toast()->detail, "HOX daemon port is offline (0)");
    EXPECT_EQ(store.page_chrome().toast()->intent, "error");
    EXPECT_EQ(store.action_states().exec_states().at("k").kind, ActionExecState::Kind::Failed);
}

TEST_F(PageWindow, UnsafeExecPathsRunTheClickStepsOnly) {
    write_app(
        {{"home", R"({"id":"home","type":"view","children":[{"id":"flag","type":"text"}]})"}});
    auto& window = open(0);
    for (std::string path : {"/a/../b", "relative/.actions/x"}) {
        window.vop_exec_action(path, core::JsonObject{}, {}, {},
                               steps(R"([{"target":"flag","set":{"state":{"on":true}}}])"),
                               json(R"({"__exec_state_key":"k"})").as_object());
        executor.run_pending();
        const VopRuntimeStore& store = *window.store();
        EXPECT_EQ(*store.node_states().states().at("flag").find("on"), core::JsonValue(true))
            << path;
        EXPECT_FALSE(store.action_states().exec_states().contains("k")) << path;
        EXPECT_FALSE(store.page_chrome().toast()) << path;
    }
}

TEST_F(PageWindow, FailureToastSettings) {
    write_app({{"home", R"({"id":"home","type":"view"})"}});
    auto& window = open(0);
    struct Case {
        std::string setting;
        std::optional<std::string> toast;
    } cases[] = {
        {"", std::string("The action failed: ") + not_running()},
        {R"(,"__on_error_toast":false)", std::nullopt},
        {R"(,"__on_error_toast":{"message":"   "})", std::string("The action failed: ") + not_running()},
        {R"(,"__on_error_toast":{"message":"  Could not save  "})", "Could not save"},
        {R"(,"__on_error_toast":"plain")", std::string("The action failed: ") + not_running()},
    };
    for (const auto& c : cases) {
        // A failure's toast stays until it is dismissed.
        window.store()->node_states().apply_state_write(
            std::string(kToastNodeId), std::string(runtime::state_key::kDismissed), true);
        window.store()->expire_toast(std::chrono::milliseconds(0));
        window.vop_exec_action("/dev/x/.actions/y", core::JsonObject{}, {}, {}, {},
                               json("{\"n\":1" + c.setting + "}").as_object());
        executor.run_pending();
        const auto& toast = window.store()->page_chrome().toast();
        EXPECT_EQ(toast ? std::optional<std::string>(toast->text) : std::nullopt, c.toast)
            << c.setting;
    }
}

// The confirmation window is 6 s to the millisecond: a second click runs the exec only before
// it has run out, and the expiry itself disarms the key and re-renders.
TEST_F(PageWindow, ASecondClickWithinTheConfirmationWindowRunsTheExec) {
    write_app({{"home", R"({"id":"home","type":"view"})"}});
    struct Case {
        std::chrono::milliseconds second_click;
        bool runs;
    } cases[] = {{0ms, true}, {5999ms, true}, {6000ms, false}, {6001ms, false}};
    for (const auto& c : cases) {
        auto& window = open(0);
        const VopRuntimeStore& store = *window.store();
        auto click = [&] {
            window.vop_arm_or_confirm_action("del", "/dev/x/.actions/delete", core::JsonObject{},
                                             {}, {}, {},
                                             json(R"({"__exec_state_key":"del"})").as_object());
            executor.run_pending();
        };
        click();
        EXPECT_TRUE(store.action_states().armed_confirms().contains("del"));
        const std::uint64_t renders = window.render_requests();
        executor.advance(c.second_click);
        EXPECT_EQ(store.action_states().armed_confirms().contains("del"), c.runs) << c.second_click;
        // Expiry re-renders, so the button stops asking exactly when the arm runs out.
        EXPECT_EQ(window.render_requests() > renders, !c.runs) << c.second_click;
        click();
        EXPECT_EQ(store.action_states().exec_states().contains("del"), c.runs) << c.second_click;
        EXPECT_EQ(store.action_states().armed_confirms().contains("del"), !c.runs)
            << c.second_click;
        executor.advance(10s);
    }
}

// A timer that fires before the arm has run out (a re-arm moved the deadline, or the clock ran
// ahead of the timer) waits for the rest instead of leaving the button armed for good.
TEST_F(PageWindow, AConfirmationTimerThatFiresEarlyWaitsForTheRest) {
    write_app({{"home", R"({"id":"home","type":"view"})"}});
    auto& window = open(0);
    VopRuntimeStore& store = *window.store();
    auto click = [&] {
        window.vop_arm_or_confirm_action("del", "/dev/x/.actions/delete", core::JsonObject{}, {},
                                         {}, {}, core::JsonObject{});
        executor.run_pending();
    };
    // Armed, confirmed 700 ms later, and armed again at once: the first arm's timer comes due
    // 700 ms before the second arm runs out.
    click();
    executor.advance(700ms);
    click();
    ASSERT_FALSE(store.action_states().armed_confirms().contains("del"));
    click();
    executor.advance(5300ms);
    EXPECT_EQ(store.action_states().confirm_time_left("del", store.env().now()), 700ms);
    const std::uint64_t renders = window.render_requests();
    executor.advance(699ms);
    EXPECT_TRUE(store.action_states().armed_confirms().contains("del"));
    executor.advance(1ms);
    EXPECT_FALSE(store.action_states().armed_confirms().contains("del"));
    EXPECT_GT(window.render_requests(), renders);
}

TEST_F(PageWindow, AToastReplacedAfterOneSecondOutlivesTheFirstTimer) {
    write_app({{"home", R"({"id":"home","type":"view"})"}});
    auto& window = open(0);
    const VopRuntimeStore& store = *window.store();
    auto fail = [&](const char* message) {
        window.vop_exec_action(
            "/dev/x/.actions/y", core::JsonObject{}, {}, {}, {},
            json(std::string(R"({"__on_error_toast":{"message":")") + message + "\"}}")
                .as_object());
        executor.run_pending();
    };
    fail("first");
    executor.advance(1s);
    fail("second");
    executor.advance(2300ms);  // the first toast's timer: only a redraw
    ASSERT_TRUE(store.page_chrome().toast());
    EXPECT_EQ(store.page_chrome().toast()->text, "second");
    executor.advance(999ms);
    EXPECT_TRUE(store.page_chrome().toast());
    // A failure stays past its own timer until it is dismissed; the timer that follows takes it.
    executor.advance(10s);
    ASSERT_TRUE(store.page_chrome().toast());
    window.vop_set_node_state(std::string(kToastNodeId), std::string(runtime::state_key::kDismissed),
                              core::JsonValue(true));
    executor.advance(3300ms);
    EXPECT_FALSE(store.page_chrome().toast());
}

TEST_F(PageWindow, OnlyTheNewestSlideshowAdvances) {
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"pics","type":"hox-list","props":{"src":"/pics"}},
        {"id":"lb","type":"lightbox","props":{"source":"pics","open":true}}]})"}});
    auto& window = open(0);
    VopRuntimeStore& store = *window.store();
    store.file_cache().receive_listing(
        "/pics", {HoxEntry{"a", "/pics/a.png", {}, {}}, HoxEntry{"b", "/pics/b.png", {}, {}},
                  HoxEntry{"c", "/pics/c.png", {}, {}}});
    window.vop_set_node_state("lb", "__lb_playing", true);
    executor.advance(1s);
    window.vop_set_node_state("lb", "__lb_playing", true);
    executor.advance(2s);  // the first loop's tick: superseded, it stops
    EXPECT_FALSE(store.list_controls().selections().contains("pics"));
    executor.advance(1s);
    EXPECT_EQ(store.list_controls().selections().at("pics"), "/pics/b.png");
    executor.advance(3s);
    EXPECT_EQ(store.list_controls().selections().at("pics"), "/pics/c.png");
    executor.advance(3s);
    EXPECT_EQ(store.list_controls().selections().at("pics"), "/pics/a.png");  // wraps to the first

    window.vop_set_node_state("lb", "open", false);  // closing stops it and clears playing
    EXPECT_EQ(*store.node_states().states().at("lb").find("__lb_playing"), core::JsonValue(false));
    executor.advance(6s);
    EXPECT_EQ(store.list_controls().selections().at("pics"), "/pics/a.png");
}

class RecordingOpener final : public AppWindowOpener {
public:
    std::vector<std::pair<std::string, std::string>> opened;
    void open_or_focus_app_window_with_bounds(const std::string& key, std::uint16_t,
                                              const std::string& address,
                                              const WindowBounds& bounds) override {
        EXPECT_EQ(bounds.width, 1200);
        EXPECT_EQ(bounds.height, 780);
        opened.emplace_back(key, address);
    }
};

TEST_F(PageWindow, OpenWindowStepsOpenPackagePages) {
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"first","type":"text"},{"id":"second","type":"text"}]})"}});
    RecordingOpener opener;
    install_app_window_opener(&opener);
    auto& window = open(4999);
    VopRuntimeStore& store = *window.store();
    store.node_states().apply_state_write("second", "pick", "photos");
    store.node_states().apply_state_write("first", "pick", "notes");
    store.node_states().apply_state_write("first", "blank", "");
    using Opened = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string steps;
        Opened opened;
    } cases[] = {
        {R"([{"action":"open-window","args":{"tinket":"ostrivel"}}])",
         {{"app:vaultrin?page=space", "http://127.0.0.1:4999/?tinket=vaultrin&page=space"}}},
        {R"([{"action":"open-window","args":{"tinket":"agent"}},{"action":"open-window","args":{"tinket":"photos"}}])",
         {{"app:agent-surface", "http://127.0.0.1:4999/?tinket=agent-surface"},
          {"app:kel-photos", "http://127.0.0.1:4999/?tinket=kel-photos"}}},
        // The first node in tree order that holds the key gives the target.
        {R"([{"action":"open-window","args":{"tinket":"$state.pick"}}])",
         {{"app:notes", "http://127.0.0.1:4999/?tinket=notes"}}},
        {R"([{"action":"open-window","args":{"tinket":"$state.blank"}}])", {}},
        {R"([{"action":"open-window","args":{"tinket":"$state.none"}}])", {}},
        {R"([{"action":"open-window","when":"false","args":{"tinket":"notes"}}])", {}},
        {R"([{"action":"open-window","args":{"tinket":"../etc"}}])", {}},
        {R"([{"action":"open-window","args":{"tinket":"notes?page=a b"}}])", {}},
        {R"([{"action":"open-window","args":{"tinket":7}}])", {}},
    };
    for (const auto& c : cases) {
        opener.opened.clear();
        window.vop_dispatch_events({}, steps(c.steps), {});
        EXPECT_EQ(opener.opened, c.opened) << c.steps;
    }
    install_app_window_opener(nullptr);
}

TEST_F(PageWindow, OpenWindowStepsOpenNothingWithoutADaemon) {
    write_app({{"home", R"({"id":"home","type":"view"})"}});
    RecordingOpener opener;
    install_app_window_opener(&opener);
    auto& window = open(0);
    window.vop_dispatch_events({}, steps(R"([{"action":"open-window","args":{"tinket":"notes"}}])"),
                               {});
    EXPECT_TRUE(opener.opened.empty());
    install_app_window_opener(nullptr);
}

TEST_F(PageWindow, SelectingAnItemStartsItsExecStepsInOrder) {
    write_app({{"home", kListPage}});
    auto& window = open(0);
    const VopRuntimeStore& store = *window.store();
    window.vop_select_item(
        "files", "/docs/a",
        steps(R"([{"exec":"/x/.actions/one","args":{"p":"$args.path"}},{"exec":"   "},
                 {"exec":"/x/.actions/two","applyResult":3}])"),
        json(R"({"path":"/docs/a","__exec_state_key":"sel"})").as_object());
    EXPECT_EQ(store.list_controls().selections().at("files"), "/docs/a");
    EXPECT_EQ(store.action_states().exec_states().at("sel").kind,
              ActionExecState::Kind::Connecting);
    executor.run_pending();
    EXPECT_EQ(store.action_states().exec_states().at("sel").kind, ActionExecState::Kind::Failed);
}

TEST_F(PageWindow, ListNavigationStaysInsideTheListRoot) {
    write_app({{"home", kListPage}});
    auto& window = open(0);
    const VopRuntimeStore& store = *window.store();
    struct Case {
        std::string list, target, recorded;
    } cases[] = {
        {"files", "/etc", "/docs"},    {"files", "/docs/a", "/docs/a"},
        {"files", "/docs/", "/docs/"}, {"files", "/docsx", "/docs"},
        {"plain", "/etc", "/etc"},     {"ghost", "/etc", "/etc"},
    };
    for (const auto& c : cases) {
        window.vop_navigate_list(c.list, c.target, {});
        EXPECT_EQ(store.node_states().src_overrides().at(c.list), c.recorded)
            << c.list << " " << c.target;
        const VopJsonNode* node = store.find_node_by_id(c.list);
        const std::string key = node ? store.list_cache_key(*node).value() : c.recorded;
        EXPECT_TRUE(store.file_cache().fetch_requested().contains(key))
            << c.list << " " << c.target;
        executor.run_pending();
    }
}

TEST_F(PageWindow, OnlyAPushListKeepsHistoryAndOnlyWhenSomethingChanged) {
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/docs","urlSyncMode":"push"}},
        {"id":"plain","type":"hox-list","props":{"src":"/docs"}},
        {"id":"flag","type":"text"}]})"}});
    auto& window = open(0);
    const VopRuntimeStore& store = *window.store();
    const auto set_flag = steps(R"([{"target":"flag","set":{"state":{"on":true}}}])");

    window.vop_navigate_list("plain", "/docs/a", set_flag);
    EXPECT_TRUE(store.page_session().history().empty());
    EXPECT_EQ(*store.node_states().states().at("flag").find("on"), core::JsonValue(true));

    window.vop_navigate_list("files", "/docs/a", {});
    ASSERT_EQ(store.page_session().history().size(), 1u);
    EXPECT_FALSE(store.page_session().history().back().src_overrides.contains("files"));

    window.vop_navigate_list("files", "/docs/a", {});
    EXPECT_EQ(store.page_session().history().size(), 1u);

    window.vop_navigate_list("files", "/docs/b", {});
    ASSERT_EQ(store.page_session().history().size(), 2u);
    EXPECT_EQ(store.page_session().history().back().src_overrides.at("files"), "/docs/a");
}

TEST_F(PageWindow, ListModesPagesAndSearch) {
    write_app({{"home", kListPage}});
    auto& window = open(0);
    const VopRuntimeStore& store = *window.store();
    window.vop_set_list_mode("files", "grid");
    EXPECT_EQ(store.list_controls().modes().at("files"), "grid");
    window.vop_set_list_page("files", "/docs", 2);
    EXPECT_EQ(store.list_controls().pages().at("files"), 2u);
    EXPECT_TRUE(store.file_cache().fetch_requested().contains("/docs"));
    executor.run_pending();
    window.vop_clear_list_search("files", nullptr);
    EXPECT_EQ(store.list_search_query("files"), "");
    EXPECT_TRUE(store.node_states().states().contains("__list_search::files"));
}

// ---- prop-bind landings ----

TEST(PropBinds, ValuesNormaliseAndLandByKind) {
    struct Case {
        std::string read;
        std::string read_value;  // the read-value map
        std::string prop;        // the prop override
        std::string declared;    // node state when the node declares the key
        std::string undeclared;  // node state when it does not ("-" for untouched)
    } cases[] = {
        {"null", "null", R"("")", "null", "-"},
        {"true", "true", R"("true")", "true", "-"},
        {"4.5", "4.5", R"("4.5")", "4.5", "-"},
        {R"("  {\"a\":1}  ")", R"({"a":1})", R"({"a":1})", R"({"a":1})", R"({"a":1})"},
        {R"("[1, 2]")", "[1,2]", "[1,2]", "[1,2]", "[1,2]"},
        {R"(" [oops ")", R"(" [oops ")", R"(" [oops ")", R"(" [oops ")", "-"},
        {R"("plain")", R"("plain")", R"("plain")", R"("plain")", "-"},
        {R"({"k":[1]})", R"({"k":[1]})", R"({"k":[1]})", R"({"k":[1]})", R"({"k":[1]})"},
    };
    for (const auto& c : cases) {
        VopRuntimeStore store(store_tests_bundle());
        const std::vector<PropBindSpec> specs = {
            {"decl", "v", "/p"}, {"free", "v", "/p"}, {"decl", "__src_text", "/p"}};
        page_window::land_bound_value(store, specs, "/p",
                                      page_window::normalise_bound_value(json(c.read)));
        EXPECT_EQ(store.action_states().prop_bind_values().at("/p").to_string(), c.read_value)
            << c.read;
        EXPECT_EQ(store.node_states().prop_overrides().at("decl").find("v")->to_string(), c.prop)
            << c.read;
        EXPECT_FALSE(store.node_states().prop_overrides().at("decl").contains("__src_text"));
        EXPECT_EQ(store.node_states().states().at("decl").find("v")->to_string(), c.declared)
            << c.read;
        auto free = store.node_states().states().find("free");
        EXPECT_EQ(
            free == store.node_states().states().end() ? "-" : free->second.find("v")->to_string(),
            c.undeclared)
            << c.read;
    }
}

TEST(PropBinds, ALandingLeavesAFieldBeingEditedAlone) {
    VopRuntimeStore store(store_tests_bundle());
    const std::vector<PropBindSpec> specs = {{"decl", "value", "/p"}};
    store.record_manual_field_edit("decl", "typed");
    page_window::land_bound_value(store, specs, "/p", core::JsonValue("from file"));
    EXPECT_EQ(store.node_states().states().at("decl").find("value")->as_string(), "typed");
    // Once the typed text is sent and cleared, the bound value returns with the next landing.
    ASSERT_TRUE(store.settle_input_send_clear("decl", "typed", true, true, std::nullopt));
    page_window::land_bound_value(store, specs, "/p", core::JsonValue("from file"));
    EXPECT_EQ(store.node_states().states().at("decl").find("value")->as_string(), "from file");
}

// ---- closing and drawing ----

TEST_F(PageWindow, ClosingMidCompileDropsTheResultAndFreesTheKey) {
    write_app({{"home", R"({"id":"home","type":"view"})"}});
    const auto before = window_registry::OPEN_WINDOWS.load();
    {
        auto* parent = new QObject;
        new NativeVopIrWindow("vop-ir:closing", 0, "my-kel-computer", "notes", parent);
        {
            std::lock_guard lock(window_registry::REG().mutex);
            window_registry::REG().windows.insert_or_assign("vop-ir:closing",
                                                            QPointer<QObject>(parent));
        }
        EXPECT_EQ(window_registry::OPEN_WINDOWS.load(), before + 1);
        delete parent;
    }
    EXPECT_EQ(window_registry::OPEN_WINDOWS.load(), before);
    EXPECT_FALSE(window_registry::is_registered("vop-ir:closing"));
    EXPECT_GT(executor.run_pending(), 0);  // the compile still runs; its result goes nowhere
}

TEST_F(PageWindow, ClosingMidFetchDropsTheResults) {
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/docs"}},
        {"id":"t","type":"text","propBind":{"content":"/data/t.txt"}}]})"}});
    auto& window = open_holding_fetches(0);
    ASSERT_GE(executor.held(), 2u);
    close(window);
    executor.release();
    EXPECT_GT(executor.run_pending(), 0);
}

TEST_F(PageWindow, AFailedLoadDrawsItsMessage) {
    auto& window = open(0, "vop-app:..");
    ASSERT_FALSE(window.store());
    ASSERT_TRUE(window.load_error());
    auto surface_root = window.render();
    auto found = ui::find(surface_root, "vop-load-error");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, "VOP IR load error: VOP app dir must stay inside repo root: ..");
    window.vop_dispatch_events({}, steps(R"([{"target":"x","set":{"state":{"a":1}}}])"), {});
    EXPECT_FALSE(window.store());
}

TEST_F(PageWindow, AStartHrefNavigatesTheNewStore) {
    write_app(
        {{"home", R"({"id":"home","type":"view"})"}, {"other", R"({"id":"other","type":"view"})"}});
    auto& window = open(0, "my-kel-computer:/other?tab=2");
    ASSERT_TRUE(window.store());
    EXPECT_EQ(window.store()->page_session().current_page(), "other");
    EXPECT_EQ(window.store()->page_session().url_params().find("tab")->as_string(), "2");
}

// A page switch frees the page left: the heap pages it held go back to the system once the next
// build has drawn, not only when the window closes.
TEST_F(PageWindow, ThePageLeftGivesTheHeapPagesItFreedBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator replaces the C library's";
#endif
    write_app(
        {{"home", R"({"id":"home","type":"view"})"}, {"next", R"({"id":"next","type":"view"})"}});
    auto& window = open(0);
    ASSERT_TRUE(window.store());
    window.render();
    QApplication::processEvents();
    // What the page left held: 64 MiB of small blocks, freed below the highest of them, kept in
    // use, so the heap's top cannot shrink on its own. The heap starts with no free pages
    // resident, so the blocks take new ones whatever earlier tests of the process left.
    runtime::return_free_memory();
    const long before = runtime::resident_memory_kib();
    std::vector<char*> blocks;
    for (int i = 0; i < 2048; ++i) {
        blocks.push_back(static_cast<char*>(std::malloc(32 * 1024)));
        std::memset(blocks.back(), 0x5a, 32 * 1024);
        asm volatile("" : : "r"(blocks.back()) : "memory");  // the writes stay
    }
    std::ranges::sort(blocks);
    char* pin = blocks.back();
    blocks.pop_back();
    for (char* block : blocks) std::free(block);
    const long held = runtime::resident_memory_kib();

    window.vop_switch_page("next");
    executor.run_pending();
    window.render();
    QApplication::processEvents();
    const long after = runtime::resident_memory_kib();
    std::free(pin);
    EXPECT_EQ(window.store()->page_session().current_page(), "next");
    ASSERT_GT(held, before + 16 * 1024) << "the freed blocks were not kept resident";
    EXPECT_LE(after, before + 8 * 1024) << "64 MiB freed: resident " << before << " KiB before, "
                                        << held << " with them freed, " << after << " after";
}

// A long page's text answers go once the window has settled on a short page after it; the short
// page's own stay, and the long page keeps its own while it is the one shown.
TEST_F(PageWindow, ASettledShortPageLetsTheTextAnswersOfALongPageLeftGo) {
    write_app({{"home", R"({"id":"home","type":"view","children":[
                   {"id":"a","type":"text","props":{"content":"A long page"}}]})"},
               {"next", R"({"id":"next","type":"view","children":[
                   {"id":"b","type":"text","props":{"content":"A short page"}}]})"}});
    auto& window = open(0);
    ASSERT_TRUE(window.store());
    ui::QtTextMeasurer& measurer = ui::shared_text_measurer();
    // Laid out and drawn as the window's surface would, measured by the same measurer; the rows
    // a long page builds as it scrolls are measured as its own.
    ui::render_offscreen(window.render(), {800, 600});
    const std::vector<ui::TextRun> row{{"a row of a long list", {}}};
    for (int i = 0; i < 100000; ++i) measurer.measure(row, {}, 1000 + float(i));
    ASSERT_GT(measurer.cache_bytes(), ui::QtTextMeasurer::kKeptPastPageBytes);
    const std::size_t long_page = measurer.cache_size();
    window.render();
    executor.advance(1500ms);
    executor.run_pending();
    EXPECT_EQ(measurer.cache_size(), long_page) << "the long page shown keeps its answers";

    window.vop_switch_page("next");
    executor.run_pending();
    const QImage shown = ui::render_offscreen(window.render(), {800, 600});
    EXPECT_EQ(measurer.cache_size(), long_page) << "not before the window settles";
    executor.advance(1500ms);
    executor.run_pending();
    EXPECT_LT(measurer.cache_size(), 100u);
    EXPECT_LE(measurer.cache_bytes(), ui::QtTextMeasurer::kKeptPastPageBytes);
    // The short page's own answers stayed: drawing it again measures nothing new.
    const std::size_t kept = measurer.cache_size();
    EXPECT_EQ(ui::render_offscreen(window.render(), {800, 600}), shown);
    EXPECT_EQ(measurer.cache_size(), kept);
}

// The code of a library opened by soname for one page (the QR code encoder) stays while the page
// shown calls it, is let go once the window has settled on a page that does not, and is read again
// when the page comes back, drawing the same.
TEST_F(PageWindow, ASettledWindowLetsGoTheCodeOfALibraryNoPageShownCalls) {
    app_modules::register_all_renderers();
    write_app({{"home", R"({"id":"home","type":"view","children":[
                   {"id":"code","type":"media","props":{"type":"qr","value":"https://example.com"}}]})"},
               {"next", R"({"id":"next","type":"view"})"}});
    auto& window = open(0);
    ASSERT_TRUE(window.store());
    const QImage first = ui::render_offscreen(window.render(), {800, 600});
    executor.advance(1500ms);
    executor.run_pending();
    const long called = test_support::resident_code_kib("libqrencode");
    EXPECT_GT(called, 0) << "the page shown calls it";

    window.vop_switch_page("next");
    executor.run_pending();
    ui::render_offscreen(window.render(), {800, 600});
    EXPECT_EQ(test_support::resident_code_kib("libqrencode"), called)
        << "not before the window settles";
    executor.advance(1500ms);
    executor.run_pending();
    EXPECT_EQ(test_support::resident_code_kib("libqrencode"), 0);

    window.vop_switch_page("home");
    executor.run_pending();
    EXPECT_EQ(ui::render_offscreen(window.render(), {800, 600}), first);
    EXPECT_GT(test_support::resident_code_kib("libqrencode"), 0);
}

// A view switched by state changes no page, yet the pictures of the view left are packed once
// the window has settled: a second after its last build, not while builds keep coming. The
// pictures kept for repeated fills go then too, and at the settle after, the paths and laid-out
// texts that no frame drew in between.
TEST_F(PageWindow, ASettledWindowPacksThePicturesNoViewShows) {
    write_app({{"home", R"({"id":"home","type":"view"})"}});
    auto& window = open(0);
    ASSERT_TRUE(window.store());
    // A globe of the view left: drawn at its box's size, now held by the shared cache alone.
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='600' height='400'>";
    for (int i = 0; i < 40; ++i)
        svg += "<circle cx='" + std::to_string(15 * i) + "' cy='200' r='90' fill='#" +
               (i % 2 ? std::string("2a6f97") : std::string("61a5c2")) + "'/>";
    svg += "</svg>";
    const ui::Image* left = nullptr;
    {
        auto picture = ui::render_svg_trusted(svg);
        ASSERT_TRUE(picture && picture->image);
        picture->image->raster_for(QSize(600, 400), 1.0);
        left = picture->image.get();
    }
    const std::size_t drawn = std::size_t(600 * 400) * 4;
    ASSERT_EQ(left->held_bytes(), drawn);

    // Cards filled twice, as two frames of a page draw them: their fills are kept.
    auto cards = [] {
        auto row = ui::div().flex_row().gap(12).p(10);
        for (int i = 0; i < 4; ++i)
            row.child(ui::div().w(120).h(80).rounded(9).bg(ui::Color::rgb(0xeef2ff)).border(1, ui::Color::rgb(0xc7d2fe)));
        return row.child(ui::text("Four cards"));
    };
    ui::render_offscreen(cards(), {600, 120});
    ui::render_offscreen(cards(), {600, 120});
    ASSERT_GT(ui::kept_fill_bytes(), 0u);

    window.render();
    executor.advance(600ms);
    window.render();  // a build before the window settled puts the packing off
    executor.advance(600ms);
    executor.run_pending();
    EXPECT_EQ(left->held_bytes(), drawn);
    EXPECT_GT(ui::kept_fill_bytes(), 0u);
    executor.advance(400ms);
    executor.run_pending();
    EXPECT_LT(left->held_bytes(), drawn / 10);
    EXPECT_EQ(ui::kept_fill_bytes(), 0u);

    // The cards were drawn before that settle, so their paths and text stay through it; nothing
    // draws them before the next.
    const std::size_t paths = ui::kept_path_count(), layouts = ui::kept_text().layouts;
    window.render();
    executor.advance(1000ms);
    executor.run_pending();
    EXPECT_LT(ui::kept_path_count(), paths);
    EXPECT_LT(ui::kept_text().layouts, layouts);
}

// A diagram of a view left, kept in the diagrams' own picture cache, is packed once the window
// has settled, as the page's other pictures are, and draws the same when shown again.
TEST_F(PageWindow, ASettledWindowPacksTheDiagramsNoViewShows) {
    write_app({{"home", R"({"id":"home","type":"view"})"}});
    auto& window = open(0);
    ASSERT_TRUE(window.store());
    const std::string source = "graph TD\n  Start --> Middle\n  Middle --> Finish\n  Start --> Finish\n";
    const ui::Image* left = nullptr;
    QImage shown;
    {
        auto diagram = markdown::render_mermaid_to_image(source);
        ASSERT_TRUE(diagram && diagram->image);
        left = diagram->image.get();
        shown = diagram->image->qimage().copy();
    }
    const std::size_t drawn = left->held_bytes();
    ASSERT_GE(drawn, ui::SvgRasterCache::kPackBytes);

    window.render();
    executor.advance(1100ms);
    executor.run_pending();
    EXPECT_LT(left->held_bytes(), drawn / 10);
    auto again = markdown::render_mermaid_to_image(source);
    ASSERT_TRUE(again && again->image);
    EXPECT_EQ(again->image.get(), left);
    EXPECT_EQ(again->image->qimage(), shown);
}

}  // namespace
}  // namespace page_window_tests
