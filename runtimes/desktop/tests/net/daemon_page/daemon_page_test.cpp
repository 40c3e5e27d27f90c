/*
 * Checks how a page address is admitted, given a language, fetched through redirects and joined as
 * a session, and how an upload session is opened by a similar route. The first tests call the text
 * and JSON functions directly; the fixture tests run the full path against a loopback server.
 * There a GET fetches the shell page, its boot payload supplies the join request, and the join
 * answer supplies the session and, for a page, its frame. Routes and credentials must be in place
 * before the call, and the requests the server recorded are examined after it.
 */
#include "net/daemon_page/daemon_page.hpp"

#include <gtest/gtest.h>

#include "net/auth/credentials.hpp"
#include "net/auth/secret_backend.hpp"
#include "net/hox/upload_session.hpp"
#include "support/loopback_server.hpp"
#include "support/json_text.hpp"

namespace {

using test_support::json;

TEST(DaemonPage, Hrefs) {
    // "my" may stand behind a locale such as "en" or "zh-Hans", and outer spaces are trimmed.
    // Under /.well-known/service only the exact names `login` and `api` pass here.
    for (const char* yes : {"/my", "/my/files?x=1", "/en/my", "/zh-Hans/my/a", "/.well-known/service/login",
                            "/.well-known/service/api", " /my "})
        EXPECT_TRUE(daemon_page::is_daemon_page_href(yes)) << yes;
    // "my" must be a whole segment, so "/myself" and "/en/mything" fail, and so do the locales "e"
    // and "en_US". "//my" would name a host, and ".." could climb out of the admitted paths.
    // Spaces, backslashes and control characters are refused anywhere inside.
    for (const char* no : {"/.well-known/service/", "/.well-known/service/api/x", "/.well-known/service/oauth/authorize",
                           "//my", "/my/../x", "/en/mything", "/e/my", "/en_US/my", "/myself", "my", "/my/a b",
                           "/my\\x", "/my/\x7f", ""})
        EXPECT_FALSE(daemon_page::is_daemon_page_href(no)) << no;
}

// A `locale` already in the query wins, even an empty one, and the name is case-sensitive, so
// "Locale" does not count. The parameter goes before the fragment: "/my?a=1#top" becomes
// "/my?a=1&locale=en#top". A "?locale=" behind "#" is not a query and is ignored. An empty locale
// leaves the address alone.
TEST(DaemonPage, WithLocale) {
    struct Case {
        const char* href;
        const char* locale;
        const char* expected;
    } cases[] = {{"/my?locale=fr", "en", "/my?locale=fr"},   {"/my?x=1&locale=", "en", "/my?x=1&locale="},
                 {"/my", "en", "/my?locale=en"},             {"/my?a=1#top", "en", "/my?a=1&locale=en#top"},
                 {"/my?Locale=fr", "en", "/my?Locale=fr&locale=en"}, {"/my", "", "/my"},
                 {"/my#a?locale=x", "zh Hans", "/my?locale=zh%20Hans#a?locale=x"}};
    for (auto c : cases) EXPECT_EQ(daemon_page::with_locale(c.href, c.locale), c.expected) << c.href;
}

// A page asked for again in another language drops the language it was asked in.
TEST(DaemonPage, WithoutLocale) {
    // Repeated parameters all go, and the "?" goes with them when nothing else is left. Only the
    // exact name matches, so `Locale` and `localex` stay, and text after "#" is not touched.
    for (const auto& [href, expected] : std::vector<std::pair<const char*, const char*>>{
             {"/my?locale=en", "/my"},
             {"/my?tab=a&locale=en&x=1", "/my?tab=a&x=1"},
             {"/my?locale=en&locale=fr#top", "/my#top"},
             {"/my?Locale=fr&localex=1", "/my?Locale=fr&localex=1"},
             {"/my#a?locale=x", "/my#a?locale=x"},
             {"/my", "/my"}}) {
        EXPECT_EQ(daemon_page::without_locale(href), expected) << href;
        // The two functions are meant to be chained. "/my?locale=en" loses its old language and
        // then gains "zh"; without the first step `with_locale` would keep "en".
        EXPECT_EQ(daemon_page::with_locale(daemon_page::without_locale(href), "zh"),
                  daemon_page::with_locale(expected, "zh"));
    }
}

TEST(DaemonPage, BootPayload) {
    // The payload ends at the first closing script tag, so the second script on the page is not
    // taken into the JSON.
    EXPECT_EQ(daemon_page::extract_boot_payload(
                  R"(<p><script id="__vop_boot__" type="application/json">{"page":"a"}</script><script>x</script>)"),
              json(R"({"page":"a"})"));
    // The opening tag is matched as exact text: single quotes or the attributes in the other order
    // find nothing. A payload that is not valid JSON, or has no closing tag, also gives no result.
    EXPECT_FALSE(daemon_page::extract_boot_payload(R"(<script id='__vop_boot__' type='application/json'>{}</script>)"));
    EXPECT_FALSE(daemon_page::extract_boot_payload(R"(<script type="application/json" id="__vop_boot__">{}</script>)"));
    EXPECT_FALSE(daemon_page::extract_boot_payload(R"(<script id="__vop_boot__" type="application/json">{</script>)"));
    EXPECT_FALSE(daemon_page::extract_boot_payload(R"(<script id="__vop_boot__" type="application/json">{})"));
}

TEST(DaemonPage, JoinMessages) {
    // Entries that are not objects and other `vop` actions are skipped. The first "stage" or
    // "render" becomes the frame, so n=1 is kept and n=2 ignored. Session data is gathered
    // separately, and an empty token counts as none.
    auto ok = daemon_page::parse_join_messages(json(
        R"({"messages":[3,{"type":"vop","action":"patch"},{"type":"session","sessionId":"s1","sessionToken":""},
            {"type":"vop","action":"stage","n":1},{"type":"vop","action":"render","n":2}]})"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->frame, json(R"({"type":"vop","action":"stage","n":1})"));
    EXPECT_EQ(ok->session_id, "s1");
    EXPECT_EQ(ok->session_token, std::nullopt);

    // The reason from a `session_error` is appended to the general sentence. A present `error`
    // hides `message` even when it is not a string, so the number 5 leaves the reason empty and
    // the text ends in a space.
    struct Case {
        const char* answer;
        const char* error;
    } cases[] = {{R"({"messages":{}})", "join answered no messages"},
                 {R"(null)", "join answered no messages"},
                 {R"({"messages":[{"type":"session_error","message":"gone"}]})", "join produced no VOP render frame gone"},
                 {R"({"messages":[{"type":"session_error","error":5,"message":"gone"}]})", "join produced no VOP render frame "},
                 {R"({"messages":[{"type":"session","sessionId":"s"}]})", "join produced no VOP render frame "}};
    for (auto c : cases) {
        auto r = daemon_page::parse_join_messages(json(c.answer));
        ASSERT_FALSE(r) << c.answer;
        EXPECT_EQ(r.error(), c.error);
    }
}

// A daemon on loopback whose pages redirect as each test sets up.
class DaemonPageFetch : public ::testing::Test {
protected:
    // Each test starts with an empty credential store held in memory, so no sign-in carries over
    // from another test or from the machine's own store.
    void SetUp() override { auth::auth_store().reset(std::make_shared<auth::MemoryBackend>()); }
    // Spelled with "localhost", because this is the origin the tests store credentials under for
    // the client to find.
    std::string origin() const { return "http://localhost:" + std::to_string(server.port()); }
    void redirect(const std::string& from, const std::string& to, int status = 302) {
        // Values are captured by copy since the handler runs later, when this helper's arguments
        // no longer exist.
        server.on("GET", from, [to, status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_header("Location", to);
        });
    }
    // Writes the script tag in the one form `extract_boot_payload` accepts; `payload` goes in
    // unescaped.
    void shell(const std::string& path, const std::string& payload) {
        server.on("GET", path, [payload](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"(<html><script id="__vop_boot__" type="application/json">)" + payload + "</script></html>",
                            "text/html");
        });
    }
    void join(const std::string& answer, int status = 200) {
        server.on("POST", "/api/vop/join", [answer, status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(answer, "application/json");
        });
    }
    // Compares the path without its query, so "/my" finds "/my?locale=en" but not "/my/a". The
    // returned records keep the full path for the tests to check.
    std::vector<test_support::RecordedRequest> requests_to(const std::string& path) const {
        std::vector<test_support::RecordedRequest> out;
        for (auto& r : server.requests()) {
            if (r.path.substr(0, r.path.find('?')) == path) out.push_back(r);
        }
        return out;
    }
    test_support::LoopbackServer server;
};

TEST_F(DaemonPageFetch, FollowsRedirectsWithinTheDaemonPages) {
    // The chain covers the forms a redirect may take: an absolute address on the same origin, a
    // path with a query, a path with a locale prefix, and one with a fragment. With four hops it
    // also uses up the allowed number.
    redirect("/my", origin() + "/my/a");
    redirect("/my/a", "/my/b?q=1");
    redirect("/my/b", "/en/my/c");
    redirect("/en/my/c", "/my/d#x");
    shell("/my/d", R"({"page":"files","bootToken":"bt","urlParams":null,"params":{"p":1}})");
    join(R"({"messages":[{"type":"session","sessionId":"s1","sessionToken":"t1"},{"type":"vop","action":"render"}]})");
    auto page = daemon_page::fetch_daemon_page(server.port(), "/my", "en");
    ASSERT_TRUE(page) << page.error();
    // The page reports where it ended up, not where it was asked for, and without the fragment.
    EXPECT_EQ(page->path, "/my/d");
    // A null `urlParams` is treated like a missing one and gives an empty set, not an error.
    EXPECT_TRUE(page->url_params.empty());
    EXPECT_EQ(page->session_id, "s1");
    EXPECT_EQ(page->session_token, "t1");
    EXPECT_EQ(page->frame, json(R"({"type":"vop","action":"render"})"));
    auto joins = requests_to("/api/vop/join");
    ASSERT_EQ(joins.size(), 1u);
    // The join takes the token and page name from the boot payload and the language from the
    // caller. The null `urlParams` and the payload's `params` are left out.
    EXPECT_EQ(joins[0].body, R"({"bootToken":"bt","page":"files","locale":"en"})");
    EXPECT_EQ(requests_to("/my").at(0).path, "/my?locale=en");
    EXPECT_EQ(requests_to("/my").at(0).header("Accept"), "text/html");
}

TEST_F(DaemonPageFetch, RedirectFailures) {
    // Five redirects lead from /my/0 to /my/5. The fifth is one too many and ends the fetch; the
    // error names the address first asked for, not the hop where it stopped.
    for (int i = 0; i < 5; ++i) redirect("/my/" + std::to_string(i), "/my/" + std::to_string(i + 1));
    // A redirect to the login page is reported as a missing sign-in and not followed, even with a
    // trailing slash and a query on it.
    redirect("/my/login", "/.well-known/service/login/?next=/my");
    redirect("/my/away", "http://example.com/my");
    // Being on the same origin is not enough: the target must itself be a daemon page, and the
    // join endpoint is none.
    redirect("/my/api", "/api/vop/join");
    // A redirect status without a Location header is reported like one that leads off the pages.
    server.on("GET", "/my/nowhere", [](const httplib::Request&, httplib::Response& res) { res.status = 303; });
    struct Case {
        const char* href;
        std::string error;
    } cases[] = {{"/my/0", "/my/0: too many redirects"},
                 {"/my/login", "sign-in required: /my/login"},
                 {"/my/away", "/my/away redirected off the daemon's pages (HTTP 302)"},
                 {"/my/api", "/my/api redirected off the daemon's pages (HTTP 302)"},
                 {"/my/nowhere", "/my/nowhere redirected off the daemon's pages (HTTP 303)"},
                 {"/files", "not a daemon page: /files"},
                 {"/my/missing", R"(/my/missing answered HTTP 404 {"ok":false})"}};
    // An empty locale keeps the addresses free of a `locale` parameter.
    for (const auto& c : cases) {
        auto page = daemon_page::fetch_daemon_page(server.port(), c.href, "");
        ASSERT_FALSE(page) << c.href;
        EXPECT_EQ(page.error(), c.error);
    }
}

// The other side of the limit: four hops still arrive. The join answer has a frame but no session
// message, which is enough for a page, so the session id is simply absent.
TEST_F(DaemonPageFetch, FourRedirectsAreFollowed) {
    for (int i = 0; i < 4; ++i) redirect("/my/" + std::to_string(i), "/my/" + std::to_string(i + 1));
    shell("/my/4", R"({"page":"p","bootToken":"b"})");
    join(R"({"messages":[{"type":"vop","action":"render"}]})");
    auto page = daemon_page::fetch_daemon_page(server.port(), "/my/0", "");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->path, "/my/4");
    EXPECT_EQ(page->session_id, std::nullopt);
}

TEST_F(DaemonPageFetch, ShellAndJoinFailures) {
    // An empty `page` counts as missing. The first three cases fail while the shell is being read,
    // so only "/my/ok" gets as far as the join.
    shell("/my/nopage", R"({"page":"","bootToken":"b"})");
    shell("/my/notoken", R"({"page":"p"})");
    shell("/my/ok", R"({"page":"p","bootToken":"b"})");
    server.on("GET", "/my/html", [](const httplib::Request&, httplib::Response& res) { res.set_content("<p>", "text/html"); });
    join(R"({"error":"expired"})", 410);
    // Shell errors begin with the address, but the join error begins with the page name from the
    // payload, here "p", followed by the status and the daemon's `error` text.
    struct Case {
        const char* href;
        const char* error;
    } cases[] = {{"/my/nopage", "/my/nopage: boot payload names no page"},
                 {"/my/notoken", "/my/notoken: boot payload has no bootToken"},
                 {"/my/html", "/my/html is not a daemon VOP page (no __vop_boot__ payload)"},
                 {"/my/ok", "p join answered HTTP 410 expired"}};
    for (const auto& c : cases) {
        auto page = daemon_page::fetch_daemon_page(server.port(), c.href, "");
        ASSERT_FALSE(page) << c.href;
        EXPECT_EQ(page.error(), c.error);
    }
}

TEST_F(DaemonPageFetch, AnUploadSessionIsJoinedOnlyWithCookieCredentials) {
    shell("/explorer", R"({"tinketName":"vaultrin","page":"explorer"})");
    // The session message comes after the frame here; its place in the list does not matter.
    join(R"({"messages":[{"type":"vop","action":"render"},{"type":"session","sessionId":"u1","sessionToken":"ut"}]})");
    // The package, the port and the credentials are checked before anything is sent, and the empty
    // request list below proves it.
    EXPECT_EQ(runtime::join_tinket_upload_session(server.port(), "", "en").error(), "upload session needs a package");
    EXPECT_EQ(runtime::join_tinket_upload_session(0, "vaultrin", "en").error(), "HOX daemon port is offline (0)");
    EXPECT_EQ(runtime::join_tinket_upload_session(server.port(), "vaultrin", "en").error(),
              "upload session needs a cookie session");
    EXPECT_TRUE(server.requests().empty());

    // From here on the same call gets through, so the cookie session was the only thing lacking.
    auth::set_credentials(origin(), auth::Credentials::cookie_session("sess1", std::nullopt));
    auto session = runtime::join_tinket_upload_session(server.port(), "vaultrin", "zh Hans");
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(session->session_id, "u1");
    EXPECT_EQ(session->session_token, "ut");
    ASSERT_EQ(requests_to("/api/vop/join").size(), 1u);
    // The payload names a tinket and has no boot token, so the join identifies itself by tinket
    // and page. The locale is plain text in the JSON but percent-encoded in the shell's address.
    EXPECT_EQ(requests_to("/api/vop/join")[0].body,
              R"({"type":"join_session","tinket":"vaultrin","page":"explorer","locale":"zh Hans"})");
    EXPECT_EQ(requests_to("/explorer").at(0).path, "/explorer?locale=zh%20Hans");

    // Another name, also one differing only in case, loads "/"; a 302 shell fails.
    redirect("/", "/elsewhere");
    // Unlike a page fetch, the upload shell follows no redirect: anything but a direct answer is
    // an error with its status.
    EXPECT_EQ(runtime::join_tinket_upload_session(server.port(), "Vaultrin", "").error(), "upload session shell HTTP 302");
    // An empty locale still sends the bare parameter, where `with_locale` would add nothing.
    EXPECT_EQ(requests_to("/").at(0).path, "/?locale=");
}

TEST_F(DaemonPageFetch, AnUploadSessionJoinsAsItsShellsBootPayloadSays) {
    auth::set_credentials(origin(), auth::Credentials::cookie_session("sess1", std::nullopt));
    join(R"({"messages":[{"type":"session","sessionId":"u1"}]})");
    // A `tinketName` in the payload overrides the package asked for and makes the boot token
    // unnecessary: "pkg" is requested, yet the join says "other". When it is null or missing the
    // token is sent instead. An empty `bindingId` is passed on, `hoxPath` is renamed, and a `page`
    // that is not a string is dropped.
    struct Case {
        const char* payload;
        const char* body;
    } cases[] = {
        {R"({"tinketName":"other","bootToken":"b","page":"p","bindingId":"","hoxPath":"/h"})",
         R"({"type":"join_session","tinket":"other","page":"p","bindingId":"","initialHoxPath":"/h","locale":"en"})"},
        {R"({"tinketName":null,"bootToken":"b"})", R"({"type":"join_session","bootToken":"b","locale":"en"})"},
        {R"({"bootToken":"b","bindingId":"x","page":3})",
         R"({"type":"join_session","bootToken":"b","bindingId":"x","locale":"en"})"},
    };
    // The server's log grows over the whole test, so the expected number of joins rises by one per
    // case and the newest entry is the one to check.
    std::size_t joins = 0;
    for (const auto& c : cases) {
        // Setting the route again replaces the former payload; the bodies checked below depend on
        // that.
        shell("/", c.payload);
        auto session = runtime::join_tinket_upload_session(server.port(), "pkg", "en");
        ASSERT_TRUE(session) << c.payload << ": " << session.error();
        // A session without a token is still a usable upload session; only the id is required.
        EXPECT_EQ(session->session_token, std::nullopt);
        const auto sent = requests_to("/api/vop/join");
        ASSERT_EQ(sent.size(), ++joins) << c.payload;
        EXPECT_EQ(sent.back().body, c.body);
    }
}

TEST_F(DaemonPageFetch, AnUploadSessionNeedsABootPayloadAndASessionId) {
    auth::set_credentials(origin(), auth::Credentials::cookie_session("sess1", std::nullopt));
    server.on("GET", "/", [](const httplib::Request&, httplib::Response& res) { res.set_content("<p>", "text/html"); });
    EXPECT_EQ(runtime::join_tinket_upload_session(server.port(), "pkg", "").error(),
              "upload session shell has no boot payload");
    // With no payload there is nothing to join with, so the attempt ends at the shell.
    EXPECT_TRUE(requests_to("/api/vop/join").empty());

    // A payload with neither tinket name nor boot token still goes on to the join, so the errors
    // below come from the answers.
    shell("/", R"({"page":"home"})");
    struct Case {
        const char* answer;
        const char* error;
    } cases[] = {
        {R"({"messages":[{"type":"session","sessionId":"","sessionToken":"ut"},{"type":"vop","action":"render"}]})",
         "upload session join gave no session"},
        {R"({"messages":{}})", "upload session join gave no messages"},
    };
    for (const auto& c : cases) {
        join(c.answer);
        EXPECT_EQ(runtime::join_tinket_upload_session(server.port(), "pkg", "").error(), c.error) << c.answer;
    }
}

}  // namespace
