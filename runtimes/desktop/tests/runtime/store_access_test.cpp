/*
 * Puts a store through the ways a page can be opened (plain, as a daemon page, as a peer's app)
 * and checks what it then answers about access, the wrapper, the file service scope, the user menu
 * and LAN origins. State enters through the page session, the bundle's manifest or the file cache,
 * and the answers are read back from the store, so the order of the session calls decides the
 * result. The sign-in test at the end also swaps a handler in the shared outside links and has to
 * put it back.
 */
#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "runtime/store_outside.hpp"

namespace {

using namespace store_tests;

VopRuntimeStore access_store(std::string_view page) {
    return VopRuntimeStore(bundle_fixture("access"), page);
}

// Blocking needs two things: a page whose entry asks for it, and a session context that has
// arrived. Until the first context is applied nothing is blocked, so a locked page is not shut
// before the answer is known.
TEST(PageAccess, BlocksOnlyAfterASessionSaysSignedOut) {
    struct Case {
        std::string page;
        bool blocked;
    };
    const std::vector<Case> cases = {
        {"open", false},      {"locked", true}, {"flagged", true},
        {"configured", true}, {"bare", false},  {"unlisted", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        auto store = access_store(c.page);
        EXPECT_FALSE(store.page_blocked_by_access()) << "no session context yet";
        store.page_session().apply_session_ctx(object(R"({"authenticated":false})"));
        EXPECT_EQ(store.page_blocked_by_access(), c.blocked);
        // Only the JSON boolean true counts as signed in; the string "true" leaves the page
        // blocked.
        store.page_session().apply_session_ctx(object(R"({"authenticated":"true"})"));
        EXPECT_EQ(store.page_blocked_by_access(), c.blocked);
        store.page_session().apply_session_ctx(object(R"({"authenticated":true})"));
        EXPECT_FALSE(store.page_blocked_by_access());
    }
}

// An empty context has no "authenticated" at all and still counts as signed out. The assertion in
// between proves the page was blocked, so it is the daemon opening that lifts the block.
TEST(PageAccess, DaemonPagesAndAppsWithoutPageEntriesAreNeverBlocked) {
    auto store = access_store("locked");
    store.page_session().apply_session_ctx(object(R"({})"));
    ASSERT_TRUE(store.page_blocked_by_access());
    store.page_session().open_as_daemon_page(DaemonPageSession{}, {}, false, std::nullopt,
                                             std::nullopt);
    EXPECT_FALSE(store.page_blocked_by_access());

    auto no_entries = make_store(one_page(R"({"id":"r"})"));
    no_entries.page_session().apply_session_ctx(object(R"({})"));
    EXPECT_FALSE(no_entries.page_blocked_by_access());
}

// A page is framed when the bundle has a wrapper and the page's entry does not refuse it. The last
// two stores separate these: "wrapper":true in an entry gives nothing without a wrapper in the
// bundle, and a bundle with one frames a page that has no entry.
TEST(PageAccess, WrapperFramesPagesUnlessTheirEntryTurnsItOff) {
    EXPECT_TRUE(access_store("open").active_page_uses_wrapper());
    EXPECT_FALSE(access_store("bare").active_page_uses_wrapper());
    EXPECT_TRUE(access_store("unlisted").active_page_uses_wrapper());

    auto no_wrapper = make_store(
        R"({"manifest":{"defaultPage":"a","pages":{"a":{"tree":"a","wrapper":true}}},"pages":{"a":{}}})");
    EXPECT_FALSE(no_wrapper.active_page_uses_wrapper());
    auto no_entries =
        make_store(R"({"manifest":{"defaultPage":"a"},"pages":{"a":{}},"wrapper":{}})");
    EXPECT_TRUE(no_entries.active_page_uses_wrapper());
}

// The window's locale wins over the one in the URL: "en" comes in, "zh-TW" comes out, and "q" is
// left alone. The session id reaches the scope, but the token does not.
TEST(PageOpening, ADaemonPageSeesTheWindowLocaleAmongItsUrlParameters) {
    auto store = access_store("open");
    store.page_session().set_locale("zh-TW");
    store.page_session().open_as_daemon_page(DaemonPageSession{"/apps/x?q=1", "sess-1", "tok"},
                                             object(R"({"q":"1","locale":"en"})"), true, "my",
                                             "shelf");
    EXPECT_EQ(store.page_session().url_params(), object(R"({"q":"1","locale":"zh-TW"})"));
    EXPECT_TRUE(store.page_session().is_daemon_page());
    EXPECT_TRUE(store.page_session().auth_capabilities());
    EXPECT_EQ(store.rpc_scope(), (RpcScope{"vault", "sess-1", std::nullopt}));
}

// No session context is applied to either store, so the only difference is the peer opening, which
// blocks the locked page without waiting for one.
TEST(PageOpening, APeersLockedPageAsksForItsSignInAtOnce) {
    auto own = access_store("locked");
    EXPECT_FALSE(own.page_blocked_by_access()) << "the daemon has not answered yet";
    auto peer = access_store("locked");
    peer.page_session().open_as_peer_app(PeerTarget{"192.168.1.5", 8080, "vault"});
    EXPECT_TRUE(peer.page_blocked_by_access());
}

// Before a daemon page is opened the path is "/" and the tinket is "vault". Afterwards both come
// from the request, and a request without a tinket gives none instead of falling back to "vault".
TEST(PageContext, UserMenuReadsTheDaemonPageQuery) {
    auto store = access_store("open");
    auto plain = store.user_menu_page_ctx("login.example");
    EXPECT_EQ(plain, (UserMenuPageCtx{"/", "login.example", std::nullopt, std::nullopt, "vault",
                                      std::nullopt}));

    struct Case {
        std::string request;
        UserMenuPageCtx expected;
    };
    // Query values are passed on undecoded ("zh%2DTW"), and the first of two tinkets wins. An
    // empty locale is an empty string, not an absent one, and "xlocale" is not mistaken for it.
    const std::vector<Case> cases = {
        {"/apps/x?locale=zh%2DTW&tinket=mail&tinket=second",
         {"/apps/x", "h", "off", "zh%2DTW", "mail", "shelf"}},
        {"/apps/y", {"/apps/y", "h", "off", std::nullopt, std::nullopt, "shelf"}},
        {"/z?flag&locale&xlocale=1&locale=", {"/z", "h", "off", "", std::nullopt, "shelf"}},
    };
    // One store is reopened for every case, so the second also shows that the first one's locale
    // and tinket do not linger.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        store.page_session().open_as_daemon_page(DaemonPageSession{c.request, std::nullopt, ""}, {},
                                                 false, "off", "shelf");
        EXPECT_EQ(store.user_menu_page_ctx("h"), c.expected);
    }
}

// Opening as a peer's app replaces the scope's name and drops the session id, even though "sess-1"
// was set by the daemon opening just before.
TEST(PageContext, FileServiceScopePrefersThePeer) {
    auto store = access_store("open");
    EXPECT_EQ(store.rpc_scope(), (RpcScope{"vault", std::nullopt, std::nullopt}));
    store.page_session().open_as_daemon_page(DaemonPageSession{"/p", "sess-1", "tok"}, {}, false,
                                             std::nullopt, std::nullopt);
    EXPECT_EQ(store.rpc_scope(), (RpcScope{"vault", "sess-1", std::nullopt}));
    PeerTarget peer{"0m-box-0123456789abcdef.localhost", 4100, "photos"};
    store.page_session().open_as_peer_app(peer);
    EXPECT_EQ(store.rpc_scope(), (RpcScope{"photos", std::nullopt, peer}));
}

// Just "a" and "b" yield new origins. A port may be a padded, signed string (" +9090 " is 9090)
// but must be a whole number from 1 to 65535; did-tls entries, other scopes, a public address and
// an entry without meta are passed over. "k" repeats "a" and disappears in the set.
TEST(PageContext, LanOriginsComeFromCheckedInstanceEntries) {
    auto store = access_store("open");
    EXPECT_TRUE(store.verified_lan_origins().empty());
    auto entries = core::JsonValue::parse(R"([
        {"id":"a","path":"/dev/instances/a","meta":{"scope":"lan","lanHost":"192.168.1.5","port":8080}},
        {"id":"b","path":"/b","meta":{"scope":"lan","lanHost":"192.168.1.6","port":" +9090 "}},
        {"id":"c","path":"/c","meta":{"scope":"lan","lanHost":"192.168.1.7","port":0}},
        {"id":"d","path":"/d","meta":{"scope":"lan","lanHost":"192.168.1.8","port":65536}},
        {"id":"e","path":"/e","meta":{"scope":"lan","lanHost":"192.168.1.9","port":-1}},
        {"id":"f","path":"/f","meta":{"scope":"lan","lanHost":"192.168.1.10","port":80.5}},
        {"id":"g","path":"/g","meta":{"scope":"lan","lanHost":"192.168.1.11","port":81,"role":"did-tls"}},
        {"id":"h","path":"/h","meta":{"scope":"lan","lanHost":"192.168.1.12","port":82,"didTls":true}},
        {"id":"i","path":"/i","meta":{"scope":"wan","lanHost":"192.168.1.13","port":83}},
        {"id":"j","path":"/j","meta":{"scope":"lan","lanHost":"8.8.8.8","port":84}},
        {"id":"k","path":"/k","meta":{"scope":"lan","lanHost":"192.168.1.5","port":8080}},
        {"id":"l","path":"/l"}
    ])");
    ASSERT_TRUE(entries.has_value());
    // The origins are read from the cached listing of this folder, so they appear only once it has
    // been received.
    store.file_cache().receive_listing("/dev/instances", *runtime::hox_entries_from_json(*entries));
    EXPECT_EQ(store.verified_lan_origins(),
              (std::set<std::string>{"http://192.168.1.5:8080", "http://192.168.1.6:9090"}));
}

}  // namespace

namespace {

using namespace store_tests;

// Owns copies of what the handler was given, because the view, pointer and reference it receives
// need not outlive the call.
struct SignInCall {
    std::string locale;
    std::optional<std::string> title;
    std::vector<std::string> locales;
    bool in_wrapper = false;
};
SignInCall last_sign_in_call;

// A null title pointer is recorded as nullopt, which keeps "no title" apart from an empty one. The
// second store has no locale set, so the first in its manifest, "fr", is passed, and " Vault "
// arrives with its padding.
TEST(PageAccess, SignInTreePassesLocaleTitleAndFlagThrough) {
    runtime::outside_links().sign_in_card = [](std::string_view locale, const std::string* title,
                                               const std::vector<std::string>& locales,
                                               bool in_wrapper) {
        last_sign_in_call = {std::string(locale), title ? std::optional(*title) : std::nullopt,
                             locales, in_wrapper};
        VopJsonNode node;
        node.id = "sign-in";
        return node;
    };
    auto blank_title = access_store("locked");
    EXPECT_EQ(blank_title.build_peer_page_sign_in_tree(true).id, "sign-in");
    EXPECT_EQ(last_sign_in_call.title, std::nullopt);
    EXPECT_TRUE(last_sign_in_call.in_wrapper);

    auto titled =
        make_store(R"({"manifest":{"defaultPage":"a","title":" Vault ","locales":["fr","en"]}})");
    titled.build_peer_page_sign_in_tree(false);
    EXPECT_EQ(last_sign_in_call.title, " Vault ");
    EXPECT_EQ(last_sign_in_call.locale, "fr");
    EXPECT_EQ(last_sign_in_call.locales, (std::vector<std::string>{"fr", "en"}));
    EXPECT_FALSE(last_sign_in_call.in_wrapper);
    // The links outlive this test, so the handler is taken out again before another test can reach
    // it.
    runtime::outside_links().sign_in_card = nullptr;
}

}  // namespace
