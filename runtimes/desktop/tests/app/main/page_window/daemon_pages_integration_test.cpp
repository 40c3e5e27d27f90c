// Daemon pages shown over the app page, their service calls and auth polls, sign-out and the
// order of session answers, against the development daemon with its real sign-in gate.

#include "app/main/page_window/sign_in_fixture.hpp"
#include "net/auth/session.hpp"
#include "render/session_header/user_menu_target.hpp"
#include "runtime/prop_reader.hpp"

namespace page_window_tests {
namespace {

using namespace std::chrono_literals;

// The tests look these paths up in the daemon's request log, while the page JSON spells the same
// paths out again inside raw strings. A path that changes has to change in both places, or a check
// for zero requests would pass without proving anything.
constexpr std::string_view kResolve = "/.well-known/service/api/invitations/resolve-code";
constexpr std::string_view kLoginConfig = "/.well-known/service/api/did/login-config";
constexpr std::string_view kSendCode = "/.well-known/service/api/email/sendCode";

// A daemon page granting auth capabilities, around the given nodes.
std::string capable_page(std::string_view children) {
    // The children go in as raw text between the brackets, so the caller passes comma-separated
    // node objects without brackets of their own. The capability is the JSON boolean true; the
    // string "true" leaves service calls off, as a test further down checks.
    return R"({"authCapabilities":true,"root":{"id":"page","type":"column","children":[)" +
           std::string(children) + "]}}";
}

// Nodes for capable_page(). "send" resolves the typed code, keeps the answer's id in its own state
// and puts "other", not itself, into a 60 s cooldown. "dotted" names a target with a dot and a
// fractional time. "limited" asks for no cooldown, so one that appears on it can only come from
// the daemon's answer.
constexpr const char* kCallNodes = R"(
    {"id":"code","type":"input"},
    {"id":"send","type":"action","props":{
        "serviceCall":{"path":"/.well-known/service/api/invitations/resolve-code",
                       "args":{"code":"$input.code"}},
        "cooldownTarget":"other","cooldownSeconds":60,
        "applyResult":[{"target":"send","set":{"state":{"invite":"$result.id"}}}]}},
    {"id":"other","type":"action","props":{"serviceCall":"/.well-known/service/api/did/login-config"}},
    {"id":"dotted","type":"action","props":{
        "serviceCall":{"path":"/.well-known/service/api/invitations/resolve-code","args":{"code":"x"}},
        "cooldownTarget":"a.b","cooldownSeconds":2.9}},
    {"id":"limited","type":"action","props":{
        "serviceCall":{"path":"/.well-known/service/api/email/sendCode","args":{"email":"a@b.c"}}}})";

// Fixture for windows that lay a daemon page over an app page. While the daemon page shows, the
// app page's store is stashed and the window's store() is the daemon page's. Requests and answers
// run through the executor, so a test acts, runs the pending work, then reads the store and the
// daemon's request log.
class DaemonPages : public SignInDaemon {
protected:
    // A signed-in window on an app with a listing, showing the daemon page at `href`.
    NativeVopIrWindow& open_on_daemon_page(std::string href) {
        // Signing in has to come before the daemon page is asked for: without a login the daemon
        // refuses it and the sign-in view opens instead.
        sign_in();
        // The list reads /docs, so each load of the app page leaves a "list" request in the log.
        // Tests count these to tell a reloaded page from one that was merely put back.
        write_app({{"home", R"({"id":"home","type":"view","children":[
            {"id":"files","type":"hox-list","props":{"src":"/docs"}}]})"}});
        auto& window = open(port());
        // Opening only starts the fetch; running the pending work finishes it. On return the page
        // is shown, or, when the daemon has no such page, the app page is still in place and
        // nothing is stashed.
        window.daemon_pages().open_daemon_page(std::move(href));
        executor.run_pending();
        return window;
    }
    // Gives null both when the node has no state at all and when it has state without this key.
    // The pointer leads into the store's own state, so read it before that state changes or the
    // store is replaced.
    static const core::JsonValue* state_of(const VopRuntimeStore& store, const std::string& node,
                                           std::string_view key) {
        auto it = store.node_states().states().find(node);
        return it == store.node_states().states().end() ? nullptr : it->second.find(key);
    }
};

TEST_F(DaemonPages, OpeningAnotherAndClosingBringsTheAppPageBackReloaded) {
    daemon_page("my-second", R"({"root":{"id":"second","type":"text","props":{"text":"2"}},
                                 "urlParams":{"locale":"xx","tab":"a"}})");
    auto& window = open_on_daemon_page("/my");
    // Kept to compare by address later: closing must bring back this same store object, not a new
    // one built for the same page.
    VopRuntimeStore* app = window.stashed_store();
    ASSERT_NE(app, nullptr);
    // This refers to the first daemon page's store, which the next open replaces, so every check
    // through it stands before that call.
    const VopRuntimeStore& first = *window.store();
    ASSERT_TRUE(first.page_session().daemon_session());
    // The window adds its locale to the address it was given: "/my" is requested as
    // "/my?locale=en".
    EXPECT_EQ(first.page_session().daemon_session()->page_request, "/my?locale=en");
    EXPECT_TRUE(first.page_session().daemon_session()->session_id.has_value());
    EXPECT_EQ(first.bundle().app_name, "identity");
    EXPECT_EQ(first.page_session().user_menu_mode(), std::optional<std::string>("/my"));
    EXPECT_FALSE(first.page_session().auth_capabilities());
    EXPECT_EQ(first.page_session().session().find("authenticated")->to_string(), "true");
    EXPECT_EQ(rpc_requests("list", "/docs", 1), 1);  // the app page's listing

    const std::uint64_t generation = window.store_generation();
    window.daemon_pages().open_daemon_page("/my/second");
    executor.run_pending();
    // The stash still holds the app page and not the first daemon page. Daemon pages do not pile
    // up, so one close is enough to get back to the app.
    EXPECT_EQ(window.stashed_store(), app);
    EXPECT_EQ(window.store()->page_session().daemon_session()->page_request,
              "/my/second?locale=en");
    EXPECT_GT(window.store_generation(), generation);

    window.daemon_pages().close_daemon_page();
    executor.run_pending();
    // The same store returns, yet its listing is fetched anew: the count of "list" requests for
    // /docs goes from 1 to 2.
    EXPECT_EQ(window.store(), app);
    EXPECT_EQ(window.stashed_store(), nullptr);
    EXPECT_EQ(rpc_requests("list", "/docs", 2), 2);  // reloaded
    // Closing again, with the app page shown, changes nothing.
    const std::uint64_t after = window.store_generation();
    window.daemon_pages().close_daemon_page();
    EXPECT_EQ(window.store_generation(), after);
}

TEST_F(DaemonPages, UrlParametersKeepTheirOrderAndTakeTheStoresLocale) {
    daemon_page("my-params", R"({"root":{"id":"p","type":"text"},"locale":"de"})");
    auto& window = open_on_daemon_page("/my/params?tab=a&locale=xx");
    // Three locales could apply here: the window's, "xx" in the address and "de" in the page's
    // answer. The answer wins, and the URL parameters are brought in line with it, so "xx" becomes
    // "de" while "tab" is carried through.
    EXPECT_EQ(window.store()->page_session().locale(), "de");
    EXPECT_EQ(core::JsonValue(window.store()->page_session().url_params()).to_string(),
              R"({"locale":"de","tab":"a"})");
}

// The daemon words its own pages: a language chosen while one is shown asks for it again in that
// language, and the page it goes back to is in that language too.
TEST_F(DaemonPages, AChosenLanguageAsksTheDaemonForTheShownPageInIt) {
    auto& window = open_on_daemon_page("/my");
    // Looks the node up through window.store() on each call, because asking for the page in
    // another language can replace the store. A missing node reads "(none)" and a node without
    // content reads as empty, so a failure tells the two apart.
    auto heading = [&] {
        const VopJsonNode* node = window.store()->find_node_by_id("my-title");
        return node ? std::string(runtime::PropReader(*node).raw_text("content").value_or(""))
                    : std::string("(none)");
    };
    ASSERT_EQ(heading(), "My account");
    window.vop_set_locale("zh");
    executor.run_pending();
    ASSERT_TRUE(window.store()->page_session().daemon_session());
    EXPECT_EQ(window.store()->page_session().daemon_session()->page_request, "/my?locale=zh");
    EXPECT_EQ(heading(), "我的账户");
    EXPECT_EQ(window.store()->page_session().locale(), "zh");
    // The app page was stashed when the language changed, so this checks that the choice also
    // reaches the page that comes back.
    window.daemon_pages().close_daemon_page();
    executor.run_pending();
    EXPECT_EQ(window.store()->page_session().locale(), "zh");
}

TEST_F(DaemonPages, ASignedOutDaemonPageOpensTheSignInView) {
    // Nothing signs in before this, so the daemon answers /my with a demand to sign in. The shown
    // store must stay the same object, with the sign-in view opened as a window of its own.
    auto& window = open_plain();
    VopRuntimeStore* app = window.store();
    testing::internal::CaptureStderr();
    window.daemon_pages().open_daemon_page("/my");
    executor.run_pending();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("kel-desktop: daemon page /my: sign-in required"), std::string::npos) << err;
    EXPECT_NE(err.find("; opening the login view"), std::string::npos) << err;
    EXPECT_NE(login_window(window), nullptr);
    EXPECT_EQ(window.store(), app);
}

TEST_F(DaemonPages, AnUnavailablePageLeavesTheShownPageAndSaysWhy) {
    // Capturing starts before the helper, since the helper itself runs the fetch that writes the
    // message.
    testing::internal::CaptureStderr();
    auto& window = open_on_daemon_page("/.well-known/service/nothing");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("kel-desktop: daemon page /.well-known/service/nothing unavailable: "),
              std::string::npos)
        << err;
    EXPECT_TRUE(
        window.store()->page_chrome().status().starts_with("/.well-known/service/nothing: "))
        << window.store()->page_chrome().status();
    // A failed fetch must not have swapped stores: a stash left here would mean the app page had
    // been put aside for a page that never came. The load must also count as finished.
    EXPECT_EQ(window.stashed_store(), nullptr);
    EXPECT_FALSE(window.page_load_in_flight());
}

TEST_F(DaemonPages, AStringAuthCapabilitiesKeepsCallsOff) {
    daemon_page("my-string", R"({"authCapabilities":"true","root":{"id":"p","type":"column",
        "children":[{"id":"go","type":"action","props":{"serviceCall":"/.well-known/service/api/did/login-config"}}]}})");
    auto& window = open_on_daemon_page("/my/string");
    EXPECT_FALSE(window.store()->page_session().auth_capabilities());
    // The node has a valid service call, so the missing boolean capability is the only thing that
    // holds the request back.
    window.vop_run_service_call("go");
    executor.run_pending();
    EXPECT_EQ(requests("POST", kLoginConfig), 0);
}

TEST_F(DaemonPages, AStoreWithoutAuthCapabilitiesRefusesServiceCalls) {
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"go","type":"action","props":{"serviceCall":"/.well-known/service/api/did/login-config"}}]})"}});
    auto& window = open(port());
    // Taken before the click, so the equal count afterwards shows that a refused call does not
    // even ask for a redraw.
    const std::uint64_t renders = window.render_requests();
    window.vop_run_service_call("go");
    executor.run_pending();
    EXPECT_TRUE(window.store()->action_states().service_calls_busy().empty());
    EXPECT_EQ(window.render_requests(), renders);
    EXPECT_EQ(requests("POST", kLoginConfig), 0);
}

TEST_F(DaemonPages, ACallStartsTheCooldownOfItsTargetWhichTicksEverySecond) {
    daemon_page("my-calls", capable_page(kCallNodes));
    auto& window = open_on_daemon_page("/my/calls");
    VopRuntimeStore& store = *window.store();
    ASSERT_TRUE(store.page_session().auth_capabilities());
    // The daemon's answer has the id "inv-" followed by the code it was sent. Finding "inv-abc-1"
    // in the state of "send" therefore proves that $input.code was filled from this field and
    // $result.id from the answer.
    window.vop_set_node_state("code", "value", core::JsonValue("abc-1"));
    window.vop_run_service_call("send");
    window.vop_run_service_call("send");  // refused while the first runs
    // The call is still queued at this point, which is the only moment the busy mark can be seen;
    // running the pending work clears it.
    EXPECT_TRUE(store.action_states().service_calls_busy().contains("send"));
    executor.run_pending();
    EXPECT_EQ(requests("POST", kResolve), 1);
    EXPECT_FALSE(store.action_states().service_calls_busy().contains("send"));
    ASSERT_NE(state_of(store, "send", "invite"), nullptr);
    EXPECT_EQ(state_of(store, "send", "invite")->to_string(), R"("inv-abc-1")");
    EXPECT_EQ(store.action_states().cooldown_remaining("other", store.env().now()), 60u);
    EXPECT_EQ(store.action_states().cooldown_remaining("send", store.env().now()), 0u);
    EXPECT_TRUE(window.timers().cooldown_ticker_running());

    // The named node is in cooldown: its clicks are refused until the time is up.
    window.vop_run_service_call("other");
    EXPECT_TRUE(store.action_states().service_calls_busy().empty());
    // The remaining time follows the program's clock: 60 s, then 59 after one second, then 0 after
    // 59 more. At zero the ticker must stop too, so that no timer keeps running without a cooldown
    // to count.
    executor.advance(1s);
    EXPECT_EQ(store.action_states().cooldown_remaining("other", store.env().now()), 59u);
    executor.advance(59s);
    EXPECT_EQ(store.action_states().cooldown_remaining("other", store.env().now()), 0u);
    EXPECT_FALSE(window.timers().cooldown_ticker_running());
    // The same click now goes through. One request in total also proves that the click during the
    // cooldown sent none.
    window.vop_run_service_call("other");
    executor.run_pending();
    EXPECT_EQ(requests("POST", kLoginConfig, 1), 1);
}

TEST_F(DaemonPages, AnInvalidCooldownTargetFallsBackToTheNode) {
    daemon_page("my-calls", capable_page(kCallNodes));
    auto& window = open_on_daemon_page("/my/calls");
    // "a.b" is not accepted as a cooldown target, so the clicked node takes the cooldown itself
    // and nothing is recorded under the dotted name.
    window.vop_run_service_call("dotted");
    executor.run_pending();
    EXPECT_EQ(
        window.store()->action_states().cooldown_remaining("dotted", window.store()->env().now()),
        2u);  // 2.9 floored
    EXPECT_EQ(
        window.store()->action_states().cooldown_remaining("a.b", window.store()->env().now()), 0u);
}

TEST_F(DaemonPages, AFailureWithRetryAfterShowsItsMessageAndCoolsDown) {
    daemon_page("my-calls", capable_page(kCallNodes));
    // The prepared answer is a 429 with both a wait time and a message. The 30 s on "limited" can
    // only come from the Retry-After header, and the status text comes from the error's message.
    faults(R"([{"match":{"path":"/.well-known/service/api/email/sendCode"},"status":429,
                "headers":{"Retry-After":"30"},
                "body":{"ok":false,"error":{"code":"RATE_LIMITED","message":"Too many requests"}}}])");
    auto& window = open_on_daemon_page("/my/calls");
    window.vop_run_service_call("limited");
    executor.run_pending();
    const VopRuntimeStore& store = *window.store();
    EXPECT_EQ(store.page_chrome().status(), "Too many requests");
    EXPECT_EQ(store.action_states().cooldown_remaining("limited", store.env().now()), 30u);
    EXPECT_FALSE(store.node_states().states().contains("limited"));
    EXPECT_NE(window.store()->page_session().daemon_session()->page_request.find("/my/calls"),
              std::string::npos);
}

TEST_F(DaemonPages, AResultArrivingAfterAStoreSwapChangesNothing) {
    daemon_page("my-calls", capable_page(kCallNodes));
    // The second page has a node with the same id, "send", on purpose: a late result matched by id
    // alone would find a target here and leave its mark.
    daemon_page("my-other", capable_page(R"({"id":"send","type":"action"})"));
    auto& window = open_on_daemon_page("/my/calls");
    // Work started while hold is set is kept back until release(). Clearing hold right after the
    // click keeps back just this call, so the next page can load ahead of its answer.
    executor.hold = true;
    window.vop_run_service_call("send");
    executor.hold = false;
    window.daemon_pages().open_daemon_page("/my/other");
    executor.run_pending();  // the new page is shown
    // Read after the new page is shown, so that any later difference can only come from the late
    // answer.
    const std::uint64_t renders = window.render_requests();
    const std::string status = window.store()->page_chrome().status();
    executor.release();
    executor.run_pending();
    const VopRuntimeStore& shown = *window.store();
    EXPECT_NE(shown.page_session().daemon_session()->page_request.find("/my/other"),
              std::string::npos);
    EXPECT_FALSE(shown.node_states().states().contains("send"));
    EXPECT_TRUE(shown.action_states().cooldowns().empty());
    EXPECT_EQ(shown.page_chrome().status(), status);
    EXPECT_EQ(window.render_requests(), renders);
}

// ---- auth polls ----

std::string poll_node(std::string_view id, std::string_view poll, std::string_view extra = "") {
    // The poll argument is a complete JSON object, while extra is pasted after it among the props
    // and so has to begin with a comma. The closing braces end the props and then the node.
    return R"({"id":")" + std::string(id) + R"(","type":"auto-fire","props":{"poll":)" +
           std::string(poll) + std::string(extra) + "}}";
}

TEST_F(DaemonPages, APollBacksOffOnFailuresAndStopsAfterMaxAttempts) {
    // Only the first two requests fail; the third gets the daemon's real answer. That gives two
    // growing waits and one result to apply.
    faults(R"([{"match":{"path":"/.well-known/service/api/did/login-config"},"status":500,
                "body":{"ok":false},"times":2}])");
    daemon_page(
        "my-poll",
        capable_page(poll_node(
            "p", R"({"serviceCall":"/.well-known/service/api/did/login-config","intervalMs":1000,
                 "maxAttempts":3,"until":{"path":"claimed","equals":"never"}})",
            R"(,"applyResult":[{"target":"p","set":{"state":{"seen":"$result.methods"}}}])")));
    auto& window = open_on_daemon_page("/my/poll");
    // The first request goes out as the page opens, without waiting for the interval. Each failure
    // then doubles the wait: 1000 ms becomes 2 s, then 4 s. The pairs of advances stop 1 ms short
    // of each limit and then reach it.
    EXPECT_EQ(requests("POST", kLoginConfig, 1), 1);
    executor.advance(1999ms);  // the first failure waits 2 s
    EXPECT_EQ(requests("POST", kLoginConfig), 1);
    executor.advance(1ms);
    EXPECT_EQ(requests("POST", kLoginConfig, 2), 2);
    executor.advance(3999ms);  // the second 4 s
    EXPECT_EQ(requests("POST", kLoginConfig), 2);
    executor.advance(1ms);
    EXPECT_EQ(requests("POST", kLoginConfig, 3), 3);
    EXPECT_NE(state_of(*window.store(), "p", "seen"), nullptr);  // a good answer applied
    // Failed requests count as attempts, so two failures and one success use up the three allowed,
    // and a further minute brings no more.
    executor.advance(60s);
    EXPECT_EQ(requests("POST", kLoginConfig), 3);
}

TEST_F(DaemonPages, OfFourPollsTheFirstThreeRun) {
    std::string nodes;
    // Each poll may try once, so the number of requests equals the number of polls that ran.
    for (int i = 0; i < 4; ++i) {
        if (i) nodes += ',';
        nodes += poll_node("p" + std::to_string(i),
                           R"({"serviceCall":"/.well-known/service/api/did/login-config",
                               "intervalMs":1000,"maxAttempts":1})");
    }
    daemon_page("my-polls", capable_page(nodes));
    open_on_daemon_page("/my/polls");
    // Long enough for a fourth poll to show itself if it were merely put off until the others had
    // finished.
    executor.advance(10s);
    EXPECT_EQ(requests("POST", kLoginConfig, 3), 3);
}

TEST_F(DaemonPages, APollWaitsForItsArgumentAndDropsAnswersForAnOldOne) {
    // The poll ends when the id equals "never", but the ids are "inv-" plus the code, so an answer
    // does not end it and the second request can be observed.
    daemon_page(
        "my-arg",
        capable_page(
            R"({"id":"code","type":"input"},)" +
            poll_node("p", R"({"serviceCall":"/.well-known/service/api/invitations/resolve-code",
                 "intervalMs":1000,"maxAttempts":5,"requireArg":"code",
                 "until":{"path":"id","equals":"never"}})",
                      R"(,"args":{"code":"$input.code"},
            "applyResult":[{"target":"p","set":{"state":{"id":"$result.id"}}}])")));
    auto& window = open_on_daemon_page("/my/arg");
    EXPECT_EQ(requests("POST", kResolve), 0);
    window.vop_set_node_state("code", "value", core::JsonValue("first"));
    // With hold set, a poll that fires is counted by held() and does not reach the daemon yet.
    // This shows the exact moment of the 250 ms check and leaves time to change the field before
    // the answer comes.
    executor.hold = true;
    executor.advance(249ms);
    EXPECT_EQ(executor.held(), 0u);
    executor.advance(1ms);  // the argument is looked for every 250 ms
    EXPECT_EQ(executor.held(), 1u);
    // The held call was made for "first". The request still reaches the daemon and is counted, but
    // its answer no longer matches the field and must not be applied.
    window.vop_set_node_state("code", "value", core::JsonValue("second"));
    executor.release();
    executor.run_pending();
    EXPECT_EQ(requests("POST", kResolve, 1), 1);
    EXPECT_EQ(state_of(*window.store(), "p", "id"), nullptr);  // dropped
    // Dropping the answer does not end the poll: it asks again after its usual 1000 ms, now with
    // "second".
    executor.advance(1000ms);
    EXPECT_EQ(requests("POST", kResolve, 2), 2);
    ASSERT_NE(state_of(*window.store(), "p", "id"), nullptr);
    EXPECT_EQ(state_of(*window.store(), "p", "id")->to_string(), R"("inv-second")");
}

TEST_F(DaemonPages, ASuccessfulPollNavigatesAfterItsDelay) {
    // In the sign-in view a success navigation closes the view: the closing shows when it came.
    struct Row {
        const char* poll_extra;
        std::chrono::milliseconds delay;
    };
    // Each extra is pasted into the poll object. Without a delay of its own, a poll that has
    // results to apply waits 300 ms; a delay of 10000 is cut to 5000; a delay of 0 navigates at
    // once.
    const Row rows[] = {
        {R"(,"successApplyResult":[{"target":"p","set":{"state":{"done":true}}}])", 300ms},
        {R"(,"redirectDelayMs":10000)", 5000ms},
        {R"(,"successApplyResult":[],"redirectDelayMs":0)", 0ms},
    };
    write_app({{"home", R"({"id":"home","type":"view"})"}});
    for (const Row& row : rows) {
        daemon_page(
            "login",
            capable_page(poll_node(
                "p",
                R"({"serviceCall":"/.well-known/service/api/did/login-config","intervalMs":1000,
                     "maxAttempts":3,"until":{"path":"methods"},"hrefOnSuccess":"/")" +
                    std::string(row.poll_extra) + "}")));
        auto& window = open(port());
        // The request log carries on from row to row, so the expected number is counted from here.
        const int fetched = requests("GET", kLoginBoot);
        window.open_login(false);
        executor.run_pending();
        EXPECT_EQ(requests("GET", kLoginBoot, fetched + 1), fetched + 1);
        NativeVopIrWindow* login = login_window(window);
        // With no delay the view has already closed while the pending work ran, so there is no
        // window left to look at. The other rows check 1 ms before the limit and again on it.
        if (row.delay == 0ms) {
            EXPECT_EQ(login, nullptr);  // closed and unregistered at once
        } else {
            ASSERT_NE(login, nullptr) << row.poll_extra;
            EXPECT_FALSE(login->closed()) << row.poll_extra;
            executor.advance(row.delay - 1ms);
            EXPECT_FALSE(login->closed()) << row.poll_extra;
            executor.advance(1ms);
            EXPECT_TRUE(login->closed()) << row.poll_extra;
        }
        // The sign-in view must go before the next row, or login_window() could find the old one.
        close_login_windows();
        close(window);
    }
}

TEST_F(DaemonPages, ADelayedNavigationIsSkippedOnceTheViewIsGone) {
    write_app({{"home", R"({"id":"home","type":"view"})"}});
    daemon_page(
        "login",
        capable_page(poll_node(
            "p", R"({"serviceCall":"/.well-known/service/api/did/login-config","intervalMs":1000,
                 "maxAttempts":3,"until":{"path":"methods"},"hrefOnSuccess":"/",
                 "redirectDelayMs":2000})")));
    auto& window = open(port());
    window.open_login(false);
    executor.run_pending();
    NativeVopIrWindow* login = login_window(window);
    ASSERT_NE(login, nullptr);
    login->open_login(true);  // a new sign-in store replaces the one the poll ran in
    // Changed before the pending work runs, so the replacing view loads a page without a poll.
    // With the polling page again, a navigation of the new view's own could close it and hide what
    // is being tested.
    daemon_page("login", capable_page(R"({"id":"plain","type":"text"})"));
    executor.run_pending();
    // This is the whole delay of the first store's navigation, which now comes due in a view that
    // shows another store.
    executor.advance(2s);
    EXPECT_FALSE(login->closed());
}

TEST_F(DaemonPages, UserMenuEntriesRunTheirTargets) {
    using Target = session_header::UserMenuTarget;
    auto& window = open_on_daemon_page("/my");
    window.daemon_pages().close_daemon_page();
    executor.run_pending();
    const std::uint64_t renders = window.render_requests();
    window.vop_user_menu_item(std::make_shared<Target>(Target{Target::NoAction{}}));
    // An entry without an action must not even cause a redraw.
    EXPECT_EQ(window.render_requests(), renders);
    window.vop_user_menu_item(
        std::make_shared<Target>(Target{Target::Exec{"/dev/web/.actions/acquire-from", {}, "x"}}));
    executor.run_pending();
    EXPECT_EQ(rpc_requests("exec", "/dev/web/.actions/acquire-from", 1), 1);
    EXPECT_TRUE(window.store()->action_states().exec_states().empty());  // no exec-state key
}

// ---- sign-out and sessions ----

TEST_F(DaemonPages, SignOutWhileADaemonPageShowsBringsThePageBackSignedOut) {
    auto& window = open_on_daemon_page("/my");
    VopRuntimeStore* app = window.stashed_store();
    auto target = std::make_shared<session_header::UserMenuTarget>(
        session_header::UserMenuTarget{session_header::UserMenuTarget::SignOut{}});
    window.vop_user_menu_item(target);
    // Checked before any pending work runs: the app page returns within the click itself and does
    // not wait for the daemon to answer the sign-out.
    EXPECT_EQ(window.store(), app);  // at once
    executor.run_pending();
    EXPECT_FALSE(auth::credentials(auth::login_origin(port())));
    EXPECT_EQ(app->page_session().session().find("authenticated")->to_string(), "false");
    EXPECT_EQ(requests("GET", "/.well-known/service/api/did/logout", 1), 1);
    // Leaving the daemon page reloads the page data, and so does the end of the sign-out: that
    // last load goes without a login, so the daemon refuses it from its head, body unread.
    EXPECT_EQ(rpc_requests("list", "/docs", 2), 2);
    EXPECT_GE(count_logged(
                  [](const core::JsonValue& entry) {
                      // The status is compared as JSON text, so the number 401 matches, while a
                      // string would carry its quotes and not match. Entries without a target or
                      // status are passed over.
                      const auto* target = entry.find("target");
                      const auto* status = entry.find("status");
                      return target && status && target->is_string() &&
                             target->as_string() == "/api/hox/rpc" && status->to_string() == "401";
                  },
                  1),
              1);
}

TEST_F(DaemonPages, SignOutWithoutADaemonDoesNothing) {
    write_app({{"home", R"({"id":"home","type":"view"})"}});
    // Port 0 opens the window without a daemon, so there is no session to end and signing out must
    // not ask for a redraw.
    auto& window = open(0);
    const std::uint64_t renders = window.render_requests();
    window.vop_logout();
    executor.run_pending();
    EXPECT_EQ(window.render_requests(), renders);
}

TEST_F(DaemonPages, OnlyTheNewestSessionRefreshApplies) {
    sign_in();
    auto& window = open_plain();
    ASSERT_EQ(window.store()->page_session().session().find("authenticated")->to_string(), "true");

    // Runs requests and the delivery of their answers separately, so both requests can be finished
    // before either answer reaches the window.
    ReorderingExecutor reordering(executor);
    ui::Executor::install(&reordering);
    window.refresh_session();  // answers signed in...
    reordering.run_background();
    // Signing out between the two refreshes is what makes their answers differ; otherwise the
    // final check could not tell which one was applied.
    auth::logout(port());
    window.refresh_session();  // ...and this one signed out
    reordering.run_background();
    // The signed-out answer is delivered first and the signed-in one after it. If the last to
    // arrive won, the session would read as signed in again.
    reordering.run_posts_newest_first();  // the older answer arrives last
    // The suite's executor has to be put back before the local one goes out of scope, or the
    // installed pointer would outlive its object.
    ui::Executor::install(&executor);
    EXPECT_EQ(window.store()->page_session().session().find("authenticated")->to_string(), "false");
}

}  // namespace
}  // namespace page_window_tests
