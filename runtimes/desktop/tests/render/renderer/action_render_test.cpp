/*
 * Draws action nodes against a runtime store and checks what they look like and what a click on
 * them does. The usual path is JSON to node, node to element through renderer::render_action,
 * element to a laid-out surface, then a click by element id such as "vop-action-go". The outcome
 * is read from the recording host's calls, the clipboard list, the store, or the element's text
 * and style. The host records requests without carrying them out, so a test that needs an armed,
 * running or cooling action sets that state on the store itself. State changes show up after a new
 * draw, not on an element drawn before. The last test renders a whole page offscreen and samples a
 * pixel.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <list>

#include "render_fixture.hpp"
#include "support/test_paths.hpp"
#include "ui/image.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/action.hpp"
#include "render/renderer/action_presets.hpp"
#include "render/renderer/enclosing_shell.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/chrome/page_frame.hpp"
#include "render/renderer/page_render_memo.hpp"
#include "runtime/file_text.hpp"
#include "runtime/store.hpp"

namespace {

using render_tests::Call;
using render_tests::node;
using namespace std::chrono_literals;

// Keeps the steps of each dispatch, which the recording host reduces to a count.
class StepHost : public render_tests::RecordingHost {
public:
    // One entry per dispatch, in call order, so the outer index picks the click and the inner one
    // the step.
    std::vector<std::vector<VopEventStep>> dispatched;
    void vop_dispatch_events(std::string origin, renderer::EventSteps steps,
                             core::JsonObject args) override {
        // The copy has to come first: the next statement moves the steps into the base class, and
        // copying after that would read a moved-from list.
        dispatched.push_back(steps);
        RecordingHost::vop_dispatch_events(std::move(origin), std::move(steps), std::move(args));
    }
};

// The place of "faq" matters: it sits two levels down inside "s2", the root's third child, so a
// scroll to it must resolve to top-level item 2. "home" is the page shown at the start, and
// "about" is there for in-app navigation.
constexpr std::string_view kBundle = R"({
  "appName": "demo",
  "manifest": {"defaultPage": "home"},
  "pages": {
    "home": {"id": "root", "type": "view", "children": [
      {"id": "s0", "type": "view"},
      {"id": "s1", "type": "view"},
      {"id": "s2", "type": "view", "children": [{"id": "s2-inner", "type": "view", "children": [{"id": "faq", "type": "text"}]}]}
    ]},
    "about": {"id": "about-root", "type": "view"}
  }
})";

// Holds one store, one recording host and the surface of the latest draw. Every draw replaces the
// surface, so the element reference returned by an earlier draw must not be used after the next
// one. Host calls and clipboard entries pile up across draws, which is why a test wanting a clean
// record builds a second world.
struct ActionWorld {
    render_tests::StoreWorld w;
    std::shared_ptr<StepHost> host = std::make_shared<StepHost>();
    std::unique_ptr<ui::Surface> surface;
    std::vector<std::string> clipboard;

    explicit ActionWorld(std::string_view bundle = kBundle) : w(bundle) {}
    VopRuntimeStore& store() { return *w.store; }
    VopTheme theme() const { return renderer::page_theme(*w.store); }

    // Draws the action (inside `wrap` when given) and lays it out.
    const ui::Element& draw(std::string_view json, core::JsonObject ctx = {},
                            core::JsonObject scope = {}) {
        auto n = node(json);
        // The list is used for its stable addresses: appending another node does not move the ones
        // that were drawn before, as growing a vector could.
        nodes.push_back(std::move(n));
        return draw_node(nodes.back(), std::move(ctx), std::move(scope));
    }
    // Takes a node the caller owns and passes that very object to the renderer. Tests use it when
    // the identity of the node counts, as with nodes that have no id, or when the node lives
    // inside the store's own page tree.
    const ui::Element& draw_node(const VopJsonNode& n, core::JsonObject ctx = {},
                                 core::JsonObject scope = {}) {
        renderer::UiCx cx{host};
        auto e = renderer::render_action(n, *w.store, theme(), scope, ctx, cx);
        // The column wrapper with items_start lets the action keep its own width instead of being
        // stretched over the 900 px window. It also makes the action the root's first child, which
        // is what the return statement hands out.
        surface = render_tests::lay_out(ui::div().flex_col().items_start().child(std::move(e)),
                                        {900, 400});
        // The hook is set again on each draw because the surface is new each time. It captures
        // this, so the world must stay where it is while the surface is in use.
        surface->on_clipboard = [this](const std::string& text) { clipboard.push_back(text); };
        return surface->root().children.front();
    }
    bool click(std::string_view id) { return ui::dispatch_click(*surface, id); }
    std::optional<ui::Found> find(std::string_view id) const {
        return ui::find(surface->root(), id);
    }
    std::list<VopJsonNode> nodes;  // the drawn nodes outlive their elements
};

// Walks the tree depth first, an element's own text before that of its children, and joins the
// pieces with nothing between them. A label "Hi" with a badge "New" therefore reads "HiNew".
std::string text_of(const ui::Element& e) {
    std::string out;
    if (e.has_text()) out += e.text();
    for (const auto& c : e.children) out += text_of(c);
    return out;
}

// Looks at the element itself and then down through its children, stopping at the first image.
// Icons drawn as text glyphs do not count.
bool has_image(const ui::Element& e) {
    if (e.image().image) return true;
    for (const auto& c : e.children)
        if (has_image(c)) return true;
    return false;
}

// ---- clicks ----

TEST(ActionClick, StepsWinOverTheHref) {
    ActionWorld a;
    a.draw(
        R"({"id": "go", "type": "action", "props": {"label": "Go", "href": "https://example.org"},
               "events": {"click": {"target": "x", "set": {"a": 1}}}})");
    ASSERT_TRUE(a.click("vop-action-go"));
    EXPECT_EQ(a.host->calls, (std::vector<Call>{{"vop_dispatch_events", {"go", "1", "{}"}}}));
    EXPECT_TRUE(a.clipboard.empty());
}

TEST(ActionClick, HrefRoutesAnchorsAndCopies) {
    struct Row {
        std::string_view props;
        std::vector<Call> calls;
        std::vector<std::string> clipboard;
        std::optional<std::size_t> scroll_item;
    };
    const Row rows[] = {
        {R"({"href": "/.well-known/service/login"})", {{"vop_open_login", {}}}, {}, std::nullopt},
        {R"({"href": " /join?code=1 "})", {{"vop_open_href", {"/join?code=1"}}}, {}, std::nullopt},
        {R"({"href": "/my/profile"})",
         {{"vop_open_daemon_page", {"/my/profile"}}},
         {},
         std::nullopt},
        {R"({"href": "#faq"})", {}, {}, 2},
        {R"({"href": "#faq", "copyToClipboard": "  did:key:${$state.k}  "})",
         {},
         {"did:key:z6"},
         std::nullopt},
        {R"({"href": "#faq", "copyToClipboard": "line\n"})", {}, {}, 2},
        {R"({"href": " https://example.org/a?b=1 "})",
         {},
         {"https://example.org/a?b=1"},
         std::nullopt},
        {R"({"href": "HTTPS://example.org"})", {}, {}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.props));
        ActionWorld a;
        core::JsonObject scope;
        // Fills ${$state.k}, so the padded copy text becomes "did:key:z6" after expansion and
        // trimming. The other rows do not refer to it.
        scope.insert_or_assign("k", core::JsonValue("z6"));
        a.draw(R"({"id": "b", "type": "action", "props": )" + std::string(row.props) + "}", {},
               scope);
        a.click("vop-action-b");
        EXPECT_EQ(a.host->calls, row.calls);
        EXPECT_EQ(a.clipboard, row.clipboard);
        // An anchor click makes no host call; it leaves an item index waiting on the store's page
        // scroll. For "#faq" that is 2, the index of the root child that contains the target, not
        // of the target itself.
        EXPECT_EQ(a.store().view_tables().page_scroll()->pending_item(), row.scroll_item);
    }
}

// "/about" names a page of the bundle, so the click is turned into a single step that navigates,
// aimed at "_root", and goes through the same dispatch as written steps.
TEST(ActionClick, InAppHrefNavigatesByStep) {
    // An empty click list names nothing to run, so the href decides.
    for (std::string_view events : {"", R"(, "events": {"click": []})"}) {
        ActionWorld a;
        a.draw(R"({"id": "b", "type": "action", "props": {"label": "About", "href": "/about"})" +
               std::string(events) + "}");
        a.click("vop-action-b");
        // A fatal check, because the lines below index into the list and would read out of bounds
        // if nothing had been dispatched.
        ASSERT_EQ(a.host->dispatched.size(), 1u) << events;
        ASSERT_EQ(a.host->dispatched[0].size(), 1u);
        EXPECT_EQ(a.host->dispatched[0][0].navigate, "/about");
        EXPECT_EQ(a.host->dispatched[0][0].target, "_root");
    }
}

// The lists from the props and from the exec step are merged without duplicates: ["files",
// "notes"] with ["notes", "more"] gives 3 names, not 4. A list on one side alone counts as it is,
// and none at all gives 0.
TEST(ActionClick, TheExecStepsReloadListsJoinTheNodes) {
    struct Case {
        const char* props;
        const char* step_reload;
        const char* extras;
    };
    const Case cases[] = {
        {R"({"label": "Go"})", R"(, "reloadOnSuccess": ["notes"])", "1"},
        {R"({"label": "Go", "reloadOnSuccess": ["files", "notes"]})", R"(, "reloadOnSuccess": ["notes", "more"])", "3"},
        {R"({"label": "Go", "reloadOnSuccess": ["files"]})", "", "1"},
        {R"({"label": "Go"})", "", "0"},
    };
    for (const Case& c : cases) {
        ActionWorld a;
        a.draw(std::string(R"({"id": "go", "type": "action", "props": )") + c.props +
               R"(, "events": {"click": {"exec": "/x/.actions/go")" + c.step_reload + "}}}");
        a.click("vop-action-go");
        ASSERT_EQ(a.host->exec_extras.size(), 1u) << c.props;
        // The count is the part of the recorded text before the first space. Without a space, find
        // returns npos and substr keeps the whole string, so the comparison still works.
        EXPECT_EQ(a.host->exec_extras[0].substr(0, a.host->exec_extras[0].find(' ')), c.extras)
            << c.props << c.step_reload;
    }
}

// With "confirm": true the first click already sends the exec. With an object, the click sends an
// arm-or-confirm request instead, keyed by the node id and "root" because the action is not drawn
// inside a row.
TEST(ActionClick, ConfirmTrueRunsAtOnceAndAnObjectArms) {
    ActionWorld a;
    a.draw(R"({"id": "rm", "type": "action", "props": {"label": "Remove", "confirm": true},
               "events": {"click": {"exec": "/tinkets/x/rm", "args": {"p": 1}}}})");
    a.click("vop-action-rm");
    EXPECT_EQ(a.host->calls,
              (std::vector<Call>{{"vop_exec_action", {"/tinkets/x/rm", R"({"p":1})"}}}));

    ActionWorld b;
    const std::string json = R"({"id": "rm", "type": "action", "props": {"label": "Remove",
        "confirm": {"confirmLabel": "delete ${$state.n}"}},
        "events": {"click": {"exec": "/tinkets/x/rm"}}})";
    core::JsonObject scope;
    scope.insert_or_assign("n", core::JsonValue("3 files"));
    // The idle button shows its plain label; the confirm text, with ${$state.n} filled from the
    // scope, appears once the action is armed.
    const auto& idle = b.draw(json, {}, scope);
    EXPECT_EQ(text_of(idle), "Remove");
    b.click("vop-action-rm");
    EXPECT_EQ(
        b.host->calls,
        (std::vector<Call>{{"vop_arm_or_confirm_action", {"rm:root", "/tinkets/x/rm", "{}"}}}));

    // The host armed it: the button asks for confirmation for 6 s to the millisecond.
    ASSERT_FALSE(b.store().action_states().arm_or_confirm("rm:root", b.store().env().now()));
    // Moves the test clock to the last millisecond of the window. The 1 ms added further down
    // brings the total to 6000 ms, where the label must be "Remove" again, so the end of the
    // window is exclusive.
    b.w.world.now += 5999ms;
    const auto& armed = b.draw(json, {}, scope);
    EXPECT_EQ(text_of(armed), "Confirm delete 3 files?");
    EXPECT_EQ(armed.style.background, ui::Color::rgb(0xdc2626));
    EXPECT_EQ(armed.style.border_color.top, ui::Color::rgb(0xb91c1c));
    EXPECT_EQ(armed.style.text.color, ui::Color::rgb(0xffffff));
    // A click on the armed button sends exactly the same request as the first one. Telling an
    // arming click from a confirming one is left to the receiver, which holds the state for the
    // key.
    b.click("vop-action-rm");
    EXPECT_EQ(b.host->calls.back(),
              (Call{"vop_arm_or_confirm_action", {"rm:root", "/tinkets/x/rm", "{}"}}));
    b.w.world.now += 1ms;
    EXPECT_EQ(text_of(b.draw(json, {}, scope)), "Remove");
}

// The row context is passed on as the dispatch arguments, with the toast settings added under
// "__on_success_toast" and "__on_error_toast". The string "false" arrives as the boolean false,
// and a success toast without a message gets an empty one while keeping its intent.
TEST(ActionClick, EventArgumentsCarryToastsContextAndTheExecKey) {
    ActionWorld a;
    core::JsonObject ctx;
    ctx.insert_or_assign("id", core::JsonValue("row-1"));
    a.draw(R"({"id": "t", "type": "action", "props": {"label": "T", "onErrorToast": "false",
               "onSuccessToast": {"intent": "success"}}, "events": {"click": {"target": "x", "set": {"a": 1}}}})",
           ctx);
    a.click("vop-action-t");
    EXPECT_EQ(a.host->calls,
              (std::vector<Call>{{"vop_dispatch_events",
                                  {"t", "1",
                                   R"({"id":"row-1","__on_success_toast":{"message":"",)"
                                   R"("intent":"success"},"__on_error_toast":false})"}}}));
}

// The first action wants a service call while the store has no daemon page open, and the second
// wants a file picked. Both are drawn at 0.45 opacity with the default cursor. The second also has
// a valid step, which must not run on its own.
TEST(ActionClick, UnavailableActionsAreDimmedAndInert) {
    for (
        std::string_view json : {
            R"({"id": "u", "type": "action", "props": {"label": "Call", "serviceCall": {"path": "/x"}}})",
            R"({"id": "u", "type": "action", "props": {"label": "Pick", "pickFile": true},
                 "events": {"click": {"target": "x", "set": {"a": 1}}}})",
        }) {
        ActionWorld a;
        const auto& e = a.draw(json);
        EXPECT_FLOAT_EQ(e.style.opacity, 0.45f);
        EXPECT_EQ(e.style.cursor, ui::Cursor::Default);
        a.click("vop-action-u");
        EXPECT_TRUE(a.host->calls.empty()) << json;
    }
}

// Disabling stops click steps but not a link: the login link still reaches the host.
TEST(ActionClick, DisabledActionRoutesButDoesNotRunSteps) {
    ActionWorld a;
    a.draw(R"({"id": "d", "type": "action", "props": {"label": "Sign in", "disabled": true,
               "href": "/.well-known/service/login"}})");
    a.click("vop-action-d");
    EXPECT_EQ(a.host->calls, (std::vector<Call>{{"vop_open_login", {}}}));

    ActionWorld b;
    const auto& e =
        b.draw(R"({"id": "d", "type": "action", "props": {"label": "Run", "disabled": "$state.off"},
                                "events": {"click": {"target": "x", "set": {"a": 1}}}})",
               {}, [] {
                   // The lambda is called on the spot to build the scope inside the argument list.
                   // It makes "$state.off" resolve to true, so the flag is read through the scope
                   // and not just as a literal.
                   core::JsonObject s;
                   s.insert_or_assign("off", core::JsonValue(true));
                   return s;
               }());
    EXPECT_FLOAT_EQ(e.style.opacity, 0.45f);
    b.click("vop-action-d");
    EXPECT_TRUE(b.host->calls.empty());
}

// During a cooldown the seconds left are put into the text. A cooldownLabel has each {seconds}
// replaced, so 30 appears twice in its row; otherwise " (30s)" follows the resendLabel if there is
// one, or else the label. With no label at all, "30s" stands alone. The cooldownLabel row needs
// the j delimiter because its text contains a closing bracket followed by a quote, which would end
// a plain raw string.
TEST(ActionClick, ServiceCallCooldownTexts) {
    struct Row {
        std::string_view props;
        std::string text;
    };
    const Row rows[] = {
        {R"({"serviceCall": {"path": "/x"}})", "30s"},
        {R"({"serviceCall": {"path": "/x"}, "label": "Label"})", "Label (30s)"},
        {R"j({"serviceCall": {"path": "/x"}, "label": "Label", "cooldownLabel": "Again in {seconds} s ({seconds})"})j",
         "Again in 30 s (30)"},
        {R"({"serviceCall": {"path": "/x"}, "label": "Label", "resendLabel": "Resend"})",
         "Resend (30s)"},
    };
    for (const auto& row : rows) {
        ActionWorld a;
        // A service call is unavailable until a daemon page is open, so without this the action
        // would be dimmed for that reason and the cooldown would not be what is tested.
        a.store().page_session().open_as_daemon_page(DaemonPageSession{}, {}, true, std::nullopt,
                                                     std::nullopt);
        // Started at the same clock value the draw uses, so the full 30 seconds remain and the
        // expected texts are exact.
        a.store().action_states().start_cooldown("sc", 30, a.store().env().now());
        const auto& e =
            a.draw(R"({"id": "sc", "type": "action", "props": )" + std::string(row.props) + "}");
        EXPECT_EQ(text_of(e), row.text) << row.props;
        // A cooling action is dimmed less than an unavailable one, 0.6 against 0.45, but its click
        // is just as inert.
        EXPECT_FLOAT_EQ(e.style.opacity, 0.6f);
        a.click("vop-action-sc");
        EXPECT_TRUE(a.host->calls.empty());
    }
    // The counterpart without a cooldown: the click now sends the service call, and the request
    // names the action by its id.
    ActionWorld ready;
    ready.store().page_session().open_as_daemon_page(DaemonPageSession{}, {}, true, std::nullopt,
                                                     std::nullopt);
    ready.draw(
        R"({"id": "sc", "type": "action", "props": {"label": "Send", "serviceCall": {"path": "/x"}}})");
    ready.click("vop-action-sc");
    EXPECT_EQ(ready.host->calls, (std::vector<Call>{{"vop_run_service_call", {"sc"}}}));
}

// A click on the action must be used up there and not travel on to the clickable row that contains
// it. The final click on the row proves that the row's handler works, so the zero before it is not
// due to a dead handler.
TEST(ActionClick, NeverClicksTheRowAroundIt) {
    ActionWorld a;
    auto n = node(R"({"id": "in-row", "type": "action", "props": {"label": "Open"},
                     "events": {"click": {"target": "x", "set": {"a": 1}}}})");
    int row_clicks = 0;
    // The action is rendered directly rather than through draw, because it has to be placed inside
    // the row before the layout is done. The world supplies the host and the store.
    renderer::UiCx cx{a.host};
    auto action = renderer::render_action(n, a.store(), a.theme(), {}, {}, cx);
    // A tall row: its centre lies below the action.
    auto row = ui::div().with_id("row").flex_col().items_start().h(200).p(20).on_click(
        [&](const ui::MouseEvent&, ui::EventContext&) { ++row_clicks; });
    auto surface = render_tests::lay_out(
        ui::div().flex_col().items_start().child(std::move(row).child(std::move(action))));
    ui::dispatch_click(*surface, "vop-action-in-row");
    EXPECT_EQ(row_clicks, 0);
    EXPECT_EQ(a.host->calls.size(), 1u);
    ui::dispatch_click(*surface, "row");  // the row itself still reacts
    EXPECT_EQ(row_clicks, 1);
}

// The same node drawn for different rows must not share state. The row's id becomes part of both
// the state key, "run:a", and the element id, "vop-action-run-a", so one row can be connecting
// while another is done.
TEST(ActionClick, RowsKeepTheirOwnExecStates) {
    ActionWorld a;
    const std::string json = R"({"id": "run", "type": "action", "props": {"label": "Run"},
                                 "events": {"click": {"exec": "/tinkets/x/run"}}})";
    auto row_ctx = [](std::string_view id) {
        // The id is given both at the top of the context and inside "entry", so the context has
        // the shape of a row and its record.
        core::JsonObject ctx, entry;
        entry.insert_or_assign("id", core::JsonValue(std::string(id)));
        ctx.insert_or_assign("id", core::JsonValue(std::string(id)));
        ctx.insert_or_assign("entry", core::JsonValue(std::move(entry)));
        return ctx;
    };
    a.store().action_states().set_exec_state("run:a", ActionExecState::connecting());
    a.store().action_states().set_exec_state("run:b", ActionExecState::done(a.w.world.now));
    const auto& row_a = a.draw(json, row_ctx("a"));
    EXPECT_EQ(row_a.id, "vop-action-run-a");
    EXPECT_EQ(text_of(row_a), "Connecting...");
    // While the row's action is connecting, a click sends nothing, which keeps it from being
    // started twice.
    a.click("vop-action-run-a");
    EXPECT_TRUE(a.host->calls.empty());
    const auto& row_b = a.draw(json, row_ctx("b"));
    EXPECT_EQ(row_b.id, "vop-action-run-b");
    EXPECT_EQ(text_of(row_b), "Done");
    // No state was set for "run:c", so it shows the plain label and can be run in spite of the
    // other two. The recorded exec arguments stay "{}": the row context is not mixed into them.
    const auto& row_c = a.draw(json, row_ctx("c"));
    EXPECT_EQ(text_of(row_c), "Run");
    a.click("vop-action-run-c");
    EXPECT_EQ(a.host->calls, (std::vector<Call>{{"vop_exec_action", {"/tinkets/x/run", "{}"}}}));
}

// Id-less actions used to share one key (":root"): arming one let the other run at once.
TEST(ActionClick, IdLessActionsHaveKeysOfTheirOwn) {
    ActionWorld a;
    auto first = node(R"({"type": "action", "props": {"label": "One", "confirm": {}},
                         "events": {"click": {"exec": "/tinkets/x/one"}}})");
    // Equal in content but a separate object, so the two keys cannot be told apart by what the
    // nodes say.
    auto second = first;
    a.draw_node(first);
    // With no id the element id is just the prefix. Both actions have it, which causes no clash
    // because each is drawn on a surface of its own.
    a.click("vop-action-");
    a.draw_node(second);
    a.click("vop-action-");
    ASSERT_EQ(a.host->calls.size(), 2u);
    const std::string key_one = a.host->calls[0].args[0], key_two = a.host->calls[1].args[0];
    EXPECT_NE(key_one, key_two);
    EXPECT_NE(key_one, ":root");
    EXPECT_TRUE(key_one.ends_with(":root"));
    // Arms the first key alone. The redraws then show two things: the first node gets the same key
    // again on a later draw, or it would not appear armed, and the second is left untouched.
    ASSERT_FALSE(a.store().action_states().arm_or_confirm(key_one, a.store().env().now()));
    EXPECT_EQ(text_of(a.draw_node(first)), "Confirm One?");
    EXPECT_EQ(text_of(a.draw_node(second)), "One");
}

// An armed button asks one sentence in the page's language, never English words around a
// translated label.
TEST(ActionClick, AnArmedButtonAsksInThePagesLanguage) {
    struct Row {
        std::string locale, label, asked;
    };
    for (const Row& row : std::vector<Row>{{"zh", "删除", "确认删除？"},
                                           {"zh-CN", "删除", "确认删除？"},
                                           {"en", "Delete", "Confirm Delete?"}}) {
        SCOPED_TRACE(row.locale);
        ActionWorld a;
        a.store().page_session().set_locale(row.locale);
        const std::string json = R"({"id": "rm", "type": "action", "props": {"label": ")" +
                                 row.label + R"(", "confirm": {}},
            "events": {"click": {"exec": "/tinkets/x/rm"}}})";
        a.draw(json);
        a.click("vop-action-rm");
        // Arms the action on the store, since the recorded click did not; the next draw then shows
        // the question.
        ASSERT_FALSE(a.store().action_states().arm_or_confirm("rm:root", a.store().env().now()));
        EXPECT_EQ(text_of(a.draw(json)), row.asked);
    }
}

// The label is left out of the drawn text even though the node has one. The click is a request to
// the host, with no steps or link needed on the node.
TEST(ActionClick, ThemeToggleShowsOnlyItsIcon) {
    ActionWorld a;
    a.store().page_chrome().set_dark(false);
    const auto& e = a.draw(
        R"({"id": "tt", "type": "action", "props": {"label": "Theme", "actionKind": "theme-toggle"}})");
    EXPECT_EQ(text_of(e), "");
    EXPECT_TRUE(has_image(e));
    a.click("vop-action-tt");
    EXPECT_EQ(a.host->calls, (std::vector<Call>{{"vop_toggle_theme", {}}}));
}

// ---- looks ----

TEST(ActionLook, LabelsIconsAndGlyphs) {
    struct Row {
        std::string_view props;
        std::string text;
        bool image;
    };
    const Row rows[] = {
        {R"({"icon": "photos", "label": "Label"})", "▣  Label", false},
        {R"({"icon": "mail", "label": "Label"})", "Label", true},
        {R"({"icon": " mail", "label": "Label"})", "•  Label", false},
        {R"({})", "Action", false},
        {R"({"icon": "mail"})", "", true},
        {R"({"icon": "nope"})", "•", false},
        {R"({"label": "Hi", "badge": "   "})", "Hi", false},
        {R"({"label": "Hi", "badge": "New"})", "HiNew", false},
    };
    for (const auto& row : rows) {
        ActionWorld a;
        const auto& e =
            a.draw(R"({"id": "l", "type": "action", "props": )" + std::string(row.props) + "}");
        EXPECT_EQ(text_of(e), row.text) << row.props;
        EXPECT_EQ(has_image(e), row.image) << row.props;
    }
}

// A label set in the node's props is expanded, but one stored as an override is shown letter for
// letter. Although the scope holds "name", the overridden label and badge keep their
// ${$state.name}, and the two run together because text_of adds no separator.
TEST(ActionLook, OverridesShowAsStoredAndPropsExpand) {
    ActionWorld a;
    core::JsonObject scope;
    scope.insert_or_assign("name", core::JsonValue("Ada"));
    a.store().node_states().override_prop("o", "label", core::JsonValue("${$state.name}"));
    a.store().node_states().override_prop("o", "badge", core::JsonValue("${$state.name}!"));
    const auto& shown = a.draw(R"({"id": "o", "type": "action", "props": {"label": "x"}})", {}, scope);
    EXPECT_EQ(text_of(shown), "${$state.name}${$state.name}!");
    EXPECT_EQ(
        text_of(a.draw(R"({"id": "p", "type": "action", "props": {"label": "Hi ${$state.name}"}})",
                       {}, scope)),
        "Hi Ada");
    // A blank override shows no label, not the prop's.
    a.store().node_states().override_prop("q", "label", core::JsonValue("  "));
    EXPECT_EQ(text_of(a.draw(R"({"id": "q", "type": "action", "props": {"label": "x", "icon": "plus"}})")), "");
}

// Unknown or malformed values fall back to the defaults of 13 px text and 7.5 by 15 px padding:
// "large" is not a size name, and a padding of three values is ignored. Font sizes are clamped to
// 9 to 96, so 200px becomes 96 and 4px becomes 9, without changing the padding.
TEST(ActionLook, SizesAndStyleOverrides) {
    struct Row {
        std::string_view props;
        float text_size;
        ui::Edges<ui::Length> padding;
    };
    // The order is top, right, bottom, left, as in CSS, so "6px 12px" is expected as 6, 12, 6, 12.
    auto px = [](float t, float r, float b, float l) {
        return ui::Edges<ui::Length>{ui::Length::px(t), ui::Length::px(r), ui::Length::px(b),
                                     ui::Length::px(l)};
    };
    const Row rows[] = {
        {R"({"size": "xs"})", 11.5f, px(4.5f, 10, 4.5f, 10)},
        {R"({"size": "lg"})", 14.5f, px(10, 20, 10, 20)},
        {R"({"size": "large"})", 13, px(7.5f, 15, 7.5f, 15)},
        {R"({"style": {"fontSize": "200px"}})", 96, px(7.5f, 15, 7.5f, 15)},
        {R"({"style": {"fontSize": "4px"}})", 9, px(7.5f, 15, 7.5f, 15)},
        {R"({"style": {"padding": "6px 12px"}})", 13, px(6, 12, 6, 12)},
        {R"({"style": {"padding": "1px 2px 3px"}})", 13, px(7.5f, 15, 7.5f, 15)},
    };
    for (const auto& row : rows) {
        ActionWorld a;
        const auto& e =
            a.draw(R"({"id": "s", "type": "action", "props": )" + std::string(row.props) + "}");
        // Exact comparison is fine here, as sizes such as 11.5 and 14.5 have an exact binary form.
        EXPECT_EQ(e.style.text.size, row.text_size) << row.props;
        EXPECT_EQ(e.style.padding, row.padding) << row.props;
    }
    // A gradient background replaces the flat look, and the border goes with it.
    ActionWorld g;
    const auto& gradient = g.draw(
        R"j({"id": "g", "type": "action", "props": {"style": {"background": "linear-gradient(90deg, #000, #fff)"}}})j");
    EXPECT_TRUE(gradient.style.gradient().has_value());
    EXPECT_EQ(gradient.style.border_width.top, 0);
}

// A plain primary button swaps the theme's text and background colours. An intent brings its own
// fill, and the text colour then has to suit that fill: dark on the amber and on the light green
// 0x22c55e, white on the dark green 0x14532d.
TEST(ActionLook, PrimaryIntentsAndContrast) {
    ActionWorld a;
    const VopTheme t = a.theme();
    const auto& plain =
        a.draw(R"({"id": "p", "type": "action", "props": {"label": "Go", "variant": "primary"}})");
    EXPECT_EQ(plain.style.background, ui::Color::rgb(t.text));
    EXPECT_EQ(plain.style.text.color, ui::Color::rgb(t.bg));
    const auto& warn =
        a.draw(R"({"id": "p", "type": "action", "props": {"label": "Go", "variant": "primary",
                                  "intent": "warning"}})");
    EXPECT_EQ(warn.style.background, ui::Color::rgb(0xd97706));
    EXPECT_EQ(warn.style.text.color, ui::Color::rgb(0x0a0a0f));
    EXPECT_EQ(renderer::contrast_text(0x22c55e), 0x0a0a0fu);
    EXPECT_EQ(renderer::contrast_text(0x14532d), 0xffffffu);
}

// The tint is picked out of the words of the variant, wherever they stand. The second row names
// two tints and the photos one decides; with none, the tile takes the theme's accent. The
// registration must come before the draws because that tint is supplied by an app module.
TEST(ActionLook, LauncherTileTints) {
    app_modules::register_all_renderers();  // the photos tint is the photo studios'
    struct Row {
        std::string_view variant;
        std::uint32_t tile;
    };
    ActionWorld a;
    const Row rows[] = {
        {"secondary app-squircle-tile app-tint-agent", 0x8b5cf6},
        {"app-tint-channels secondary app-squircle-tile app-tint-photos", 0xff6b6b},
        {"secondary app-squircle-tile", a.theme().accent},
    };
    for (const auto& row : rows) {
        const auto& e =
            a.draw(R"({"id": "t", "type": "action", "props": {"label": "Photos", "icon": "image",
                                   "variant": ")" +
                   std::string(row.variant) + R"("}})");
        ASSERT_FALSE(e.children.empty());
        // The tile is the first child and the column direction puts the label under it, so the
        // colour is checked on the tile and not on the action's outer element.
        const auto& tile = e.children.front();
        EXPECT_EQ(tile.style.background, ui::Color::rgb(row.tile)) << row.variant;
        EXPECT_EQ(tile.style.width, ui::Length::px(50));
        EXPECT_EQ(e.style.direction, ui::FlexDirection::Column);
        EXPECT_EQ(text_of(e), "Photos");
    }
}

// Having an activeOnPage list is enough to make an action a full-width navigation entry, even when
// the list is empty; it is highlighted when the list names the current page. The bundle starts on
// "home", so the first entry is active, and the number 3 in its list is passed over.
TEST(ActionLook, NavItemsMenusAndChips) {
    ActionWorld a;
    const VopTheme t = a.theme();
    const auto& nav =
        a.draw(R"({"id": "n", "type": "action", "props": {"label": "Home", "icon": "home",
                                 "activeOnPage": [3, "files", "home"]}})");
    EXPECT_EQ(nav.style.background, ui::Color::rgb(t.accent_bg));
    EXPECT_EQ(nav.style.text.color, ui::Color::rgb(t.accent));
    EXPECT_EQ(nav.style.text.weight, 600);
    EXPECT_EQ(nav.style.width, ui::Length::pct(100));
    const auto& empty_nav =
        a.draw(R"({"id": "n", "type": "action", "props": {"label": "X", "activeOnPage": []}})");
    EXPECT_EQ(empty_nav.style.text.weight, 500);
    EXPECT_EQ(empty_nav.style.width, ui::Length::pct(100));
    const auto& menu = a.draw(
        R"({"id": "m", "type": "action", "props": {"label": "M", "variant": "app-shell-menu-item"}})");
    EXPECT_FALSE(menu.style.background.visible());
    ASSERT_TRUE(menu.handlers && menu.handlers->hover_style);
    // The hover style is a function that edits a style, so it is applied to a copy. This shows the
    // hovered look without moving a pointer and leaves the drawn element as it was.
    ui::Style hovered = menu.style;
    menu.handlers->hover_style(hovered);
    EXPECT_EQ(hovered.background, ui::Color::rgb(t.surface));
    const auto& shouting = a.draw(
        R"({"id": "z", "type": "action", "props": {"label": "Z", "variant": "APP-ZOOM-BTN"}})");
    EXPECT_EQ(shouting.style.background,
              ui::Color::rgb(t.surface));  // not a pill: the catch-all colours
}

// Draws the same entry once as active and once as idle and compares the sizes. If the highlight
// changed the box, through heavier text or a border, the entries around it would shift whenever
// the page changes.
TEST(ActionLook, AnEntryKeepsItsBoxWhenItsPageIsShown) {
    ActionWorld a;
    const std::string shown = a.store().page_session().current_page();
    for (const std::string_view variant : {"ghost", "", "outline", "primary", "danger-ghost"}) {
        auto entry = [&](std::string_view page) {
            a.draw(R"({"id": "n", "type": "action", "props": {"label": "Files", "icon": "folder",
                       "variant": ")" + std::string(variant) + R"(", "activeOnPage": [")" +
                   std::string(page) + R"("]}})");
            // The bounds are copied out of the lookup before the next draw replaces the surface.
            const auto found = a.find("vop-action-n");
            // A non-fatal check, because the fatal kind needs a function returning void. The line
            // after it therefore has to cope with a missing element and returns an empty
            // rectangle.
            EXPECT_TRUE(found) << variant;
            return found ? found->bounds : ui::Rect{};
        };
        const ui::Rect active = entry(shown);
        const ui::Rect idle = entry("elsewhere");
        EXPECT_EQ(active.width, idle.width) << variant;
        EXPECT_EQ(active.height, idle.height) << variant;
    }
}

TEST(ActionLook, ShellTogglesTargetTheInnerShell) {
    // A page without a shell targets its root; one whose root has no id sends nothing.
    app_modules::register_all_renderers();
    const std::string_view bundle = R"({
      "manifest": {"defaultPage": "nested"},
      "pages": {
        "nested": {"id": "outer", "type": "app-shell", "children": [
          {"id": "inner", "type": "app-shell", "children": [
            {"id": "side", "type": "action", "props": {"shellAction": "toggle-sidebar"}}]}]},
        "plain": {"id": "plain-root", "type": "view", "children": [
          {"id": "insp", "type": "action", "props": {"shellAction": "toggle-inspector"}}]},
        "anon": {"type": "view", "children": [
          {"id": "insp", "type": "action", "props": {"shellAction": "toggle-inspector"}}]}
      }
    })";
    struct Row {
        std::string_view page, action_id, target, key;
    };
    // An empty target means that no dispatch is expected. The nested page has two shells around
    // the action, and the nearer one has to win.
    const Row rows[] = {
        {"nested", "side", "inner", "__sidebar_collapsed"},
        {"plain", "insp", "plain-root", "__inspector_collapsed"},
        {"anon", "insp", "", ""},
    };
    for (const auto& row : rows) {
        // Each case runs with and without a PageRenderMemo alive. The memo is not passed to any
        // call; it takes effect by existing during the draw, and the target found must be the same
        // both ways.
        for (bool in_page_render : {false, true}) {
            ActionWorld a(bundle);
            // Navigating comes before the lookup because the id "insp" occurs on two pages, and
            // the expected target depends on which of them is shown.
            ASSERT_TRUE(a.store().navigate_to_page(row.page));
            const VopJsonNode* n = a.store().find_node_by_id(row.action_id);
            ASSERT_TRUE(n);
            std::optional<renderer::PageRenderMemo> memo;
            if (in_page_render) memo.emplace();
            // The node comes from the store's tree rather than from fresh JSON, so the search for
            // the shell around it has a real parent chain to follow.
            a.draw_node(*n);
            a.click("vop-action-" + std::string(row.action_id));
            if (row.target.empty()) {
                EXPECT_TRUE(a.host->dispatched.empty()) << row.page;
                continue;
            }
            ASSERT_EQ(a.host->dispatched.size(), 1u) << row.page;
            const auto& step = a.host->dispatched[0].at(0);
            EXPECT_EQ(step.target, row.target) << row.page;
            // The step asks for the flag to be flipped by name,
            // {"toggle":["__sidebar_collapsed"]}, and does not write a value computed at draw
            // time.
            EXPECT_EQ(core::JsonValue(*step.set).to_string(),
                      R"({"toggle":[")" + std::string(row.key) + R"("]})");
        }
    }
    // In a narrow window the shell with no flag shows its sidebar collapsed: the toggle opens it.
    {
        ActionWorld narrow(bundle);
        // The size is set before the draw because the drawn action decides which step to send.
        // Here that step writes an explicit false: flipping an unset flag would give true and
        // leave the sidebar collapsed.
        narrow.store().page_chrome().set_viewport(560, 420);
        narrow.draw_node(*narrow.store().find_node_by_id("side"));
        narrow.click("vop-action-side");
        ASSERT_EQ(narrow.host->dispatched.size(), 1u);
        const auto& step = narrow.host->dispatched[0].at(0);
        EXPECT_EQ(step.target, "inner");
        EXPECT_EQ(core::JsonValue(*step.set).to_string(), R"({"__sidebar_collapsed":false})");
    }
    ActionWorld a(bundle);
    const auto& root = a.store().bundle().pages.at("nested");
    // The search includes the node itself, so a shell's own id gives that shell: "inner" yields
    // "inner" and not "outer". An id that is not in the tree gives no result.
    EXPECT_EQ(renderer::find_enclosing_app_shell_id(root, "side"), "inner");
    EXPECT_EQ(renderer::find_enclosing_app_shell_id(root, "inner"), "inner");
    EXPECT_EQ(renderer::find_enclosing_app_shell_id(root, "outer"), "outer");
    EXPECT_EQ(renderer::find_enclosing_app_shell_id(root, "nowhere"), std::nullopt);
    const auto& drawer = a.draw(
        R"({"id": "d", "type": "action", "props": {"label": "x", "shellAction": "toggle-mobile-drawer"}})");
    // The mobile drawer toggle takes up no room here; it is drawn as an empty element in spite of
    // its label.
    EXPECT_TRUE(render_tests::is_empty_element(drawer));
}

// An empty label returns the element without a child, so no blank text node takes part in the
// layout. Any other text is added as one text child.
TEST(ActionLook, AttachLabelSkipsEmptyText) {
    auto e = render_action::attach_label(ui::div(), "");
    EXPECT_TRUE(e.children.empty());
    e = render_action::attach_label(std::move(e), "Hi");
    ASSERT_EQ(e.children.size(), 1u);
    EXPECT_EQ(e.children[0].text(), "Hi");
}

TEST(ActionGallery, RendersThePresetGalleryOffscreen) {
    // Must run before the page is rendered: a node type without a renderer would show up as a
    // "vop-fallback-" element, and the count below allows none.
    app_modules::register_all_renderers();
    auto text = runtime::read_utf8_file(test_support::fixture("render/action_gallery.json"));
    ASSERT_TRUE(text.has_value());
    // The fixture holds just the page's node tree, so it is wrapped in a manifest and a page entry
    // to make a bundle the store can load.
    std::string bundle =
        R"({"manifest": {"defaultPage": "gallery"}, "pages": {"gallery": )" + *text + "}}";
    render_tests::StoreWorld w(bundle);
    w.store->page_chrome().set_dark(false);
    ui::Surface surface;
    surface.set_viewport({1000, 520});
    surface.set_root(renderer::render_vop_page(*w.store, w.cx()));
    EXPECT_EQ(render_tests::count_ids_with_prefix(surface.root(), "vop-fallback-"), 0);
    // The number is tied to the fixture: adding or removing an action whose id starts with "g-"
    // means changing it here too.
    EXPECT_EQ(render_tests::count_ids_with_prefix(surface.root(), "vop-action-g-"), 23);
    QImage image = ui::render_offscreen(surface);
    ASSERT_FALSE(image.isNull());
    // Kept beside the test binary for a look by eye.
    image.save("action_gallery.png", "PNG");
    // The warning button paints its amber in the middle of its box.
    auto warning = ui::find(surface.root(), "vop-action-g-warning");
    ASSERT_TRUE(warning);
    // Samples 6 px in from the left edge at half the height. That is past the border but still
    // within the side padding, so the point shows the fill and not a letter of the label. Layout
    // coordinates are used directly as image pixels.
    QColor mid = image.pixelColor(int(warning->bounds.x + 6),
                                  int(warning->bounds.y + warning->bounds.height / 2));
    // QColor::rgb() carries the alpha in its top byte, so the mask is needed to compare the colour
    // alone.
    EXPECT_EQ(mid.rgb() & 0xffffff, 0xd97706u);
}

}  // namespace
