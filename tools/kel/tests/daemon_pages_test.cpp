/*
 * Tests the pages the development daemon serves, from the raw HTML to the frame a client draws.
 * The fixture starts a daemon, signs in and keeps the session token that later requests carry.
 * HTML pages are read as text through the small finders below. Account and sign-in pages go a step
 * further: the boot token in the page is handed to the join call, whose answer holds a session
 * message and then a render frame. Tokens work once, so a second join needs a second fetch.
 */
#include <fstream>
#include <set>

#include <pwd.h>
#include <unistd.h>

#include "login_service.hpp"
#include "sign_in_support.hpp"
#include "support/test_paths.hpp"
#include "core/json.hpp"
#include "runtime/app_bundle.hpp"

namespace kel::testing {
namespace {

using test_support::DevDaemon;

// GoogleTest builds a new fixture for each test, so every test here has its own daemon, and
// scripts or files from one do not reach the next.
class DaemonPages : public ::testing::Test {
protected:
    DevDaemon daemon{{test_support::DevDaemon::kControlApi}, DevDaemon::Access::SignedIn};
    std::string session;

    void SetUp() override { sign_in(); }
    // Signs in as the owner the script names now.
    void sign_in() {
        // Sends the first 43 characters of the key file and leaves out whatever follows. A failed
        // assertion returns from this helper but not from the test that called it.
        auto a = post(daemon, "/.well-known/service/api/access-key/authorize",
                      Json{{"accessKey", slurp(daemon.home() / ".hox/access-key").substr(0, 43)}});
        ASSERT_EQ(a.status, 200);
        session = a.body["sessionToken"];
    }
    // Changes what the daemon reports, with the control token as permission. Tests that change the
    // identity sign in again afterwards, so that the session is the new person's.
    void script(const Json& patch) {
        ASSERT_EQ(post(daemon, "/_standin/script", patch, {{"x-standin-control", daemon.control_token()}}).status, 200);
    }
    // Carries the token both as a bearer header and as a cookie, because some joins refuse the
    // bearer header alone.
    httplib::Headers signed_in(const std::string& accept) {
        return {{"Authorization", "Bearer " + session}, {"Cookie", "login_token=" + session}, {"Accept", accept}};
    }
    // Adds no credentials of its own, so a test can join anonymously by passing empty headers.
    Answer join(const Json& body, httplib::Headers headers) { return post(daemon, "/api/vop/join", body, std::move(headers)); }

    // The render message must load as a page in the program's own loader.
    static std::pair<::VopAppBundle, bool> load(const Json& frame) {
        // Goes through text because the loader takes the program's own JSON type, not the one the
        // tests use.
        auto value = ::core::JsonValue::parse(dump_json(frame));
        EXPECT_TRUE(value.has_value());
        // Returns the bundle together with a flag that callers compare with the frame's
        // authCapabilities. A frame that names no tinket is loaded as "identity".
        auto bundle = ::VopAppBundle::from_server_render(*value, frame.value("tinket", "identity"));
        EXPECT_TRUE(bundle.has_value()) << (bundle ? "" : bundle.error());
        return std::move(*bundle);
    }
};

// The page body a link leads to, asked under localhost with the given headers.
static std::string page_body(const DevDaemon& daemon, const std::string& target, httplib::Headers headers = {}) {
    // The headers are a multimap, so emplace adds a value and does not replace one the caller
    // gave.
    headers.emplace("Host", "localhost:" + std::to_string(daemon.port()));
    headers.emplace("Accept", "text/html");
    const auto page = get(daemon, target, headers);
    EXPECT_EQ(page.status, 200) << target;
    // Drops the head, so the title and the style sheet cannot satisfy or spoil a search in the
    // body.
    const auto start = page.raw.find("<body>");
    return start == std::string::npos ? std::string() : page.raw.substr(start);
}

// The target of the first link whose text is `text`.
static std::string link_to(const std::string& body, const std::string& text) {
    // Finds the end of the link first and then goes back to the nearest href. With the target /my
    // written at positions 9 to 11, href begins at 3 and the closing quote is at 12, so 12 - 3 - 6
    // = 3 characters are taken. The text must be given as escaped in the page, and href must be
    // the link's last attribute.
    const auto end = body.find("\">" + text + "</a>");
    if (end == std::string::npos) return {};
    const auto start = body.rfind("href=\"", end);
    return start == std::string::npos ? std::string() : body.substr(start + 6, end - start - 6);
}

// The text of the first element of this tag, as a page reads it: its markup left out, its
// character references kept.
static std::string text_content(const std::string& body, const std::string& tag) {
    // The results are checked together after the three searches, since a search that starts at
    // npos just gives npos again. The marker for a missing element cannot be mistaken for content,
    // because angle brackets never get into the collected text.
    const auto open = body.find("<" + tag);
    const auto start = body.find('>', open);
    const auto end = body.find("</" + tag + ">", start);
    if (open == std::string::npos || start == std::string::npos || end == std::string::npos) return "<none>";
    std::string text;
    bool in_tag = false;
    for (char c : body.substr(start + 1, end - start - 1)) {
        if (c == '<') in_tag = true;
        else if (c == '>') in_tag = false;
        else if (!in_tag) text += c;
    }
    return text;
}

// Uses its own daemon with a prepared app folder instead of the fixture, and sends no credentials.
TEST(TinketManager, ListsTheInstalledAppsAndEachLinkShowsItsNameIconAndPages) {
    test_support::TempDir apps;
    // An app is a folder with .vop/app.vop in it; the folder's name becomes the tinket id in the
    // links.
    auto write_app = [&](const std::string& id, const std::string& text) {
        std::filesystem::create_directories(apps.path() / id / ".vop");
        std::ofstream(apps.path() / id / ".vop" / "app.vop") << text;
    };
    // The title and the first page's name are looked up in the locale block. The second page has
    // no title, so its id must appear in place of one.
    write_app("notes-app", "title \"$t(app.title)\"\npage home \"pages/home.vop\" title=\"$t(nav.home)\"\n"
                           "page list \"pages/list.vop\"\nlocale en {\n  \"app.title\": \"Notes & Lists\"\n"
                           "  \"nav.home\": \"Start\"\n}\nlocale zh {\n  \"app.title\": \"笔记\"\n}\n");
    write_app("hostile", "title \"<img src=x onerror=alert(1)>\"\npage p \"p.vop\" title=\"<b>bold</b>\"\n");
    write_app("plum", "title \"梅 Garden\"\npage home \"pages/home.vop\"\n");
    // Has no app.vop, so the manager must count three apps although there are four folders.
    std::filesystem::create_directories(apps.path() / "not-an-app");
    DevDaemon daemon({"--tinket", apps.path().string()});

    const std::string manager = page_body(daemon, "/");
    EXPECT_NE(manager.find("3 apps are installed."), std::string::npos) << manager;
    EXPECT_EQ(manager.find("<img"), std::string::npos) << manager;
    // The finder compares raw HTML, so names are given here with their character references.
    EXPECT_EQ(link_to(manager, "Notes &amp; Lists"), "/?tinket=notes-app") << manager;
    EXPECT_EQ(link_to(manager, "&lt;img src=x onerror=alert(1)&gt;"), "/?tinket=hostile") << manager;
    EXPECT_EQ(manager.find("not-an-app"), std::string::npos);
    EXPECT_EQ(manager.find("served by the development daemon"), std::string::npos);

    // Follows the link the manager printed rather than a fixed address, so a wrong link fails here
    // too.
    const std::string app = page_body(daemon, link_to(manager, "Notes &amp; Lists"));
    // The page is titled in words, as a window showing it is named.
    const auto titled = get(daemon, "/?tinket=notes-app", {{"Accept", "text/html"}});
    EXPECT_NE(titled.raw.find("<title>Notes &amp; Lists</title>"), std::string::npos) << titled.raw;
    EXPECT_NE(get(daemon, "/", {{"Accept", "text/html"}}).raw.find("<title>Tinket Manager</title>"), std::string::npos);
    // The heading reads as the name, once: the icon box before it draws its letter from the style
    // sheet and holds no text of its own.
    EXPECT_EQ(text_content(app, "h1"), "Notes &amp; Lists") << app;
    EXPECT_NE(app.find("<h1><span class=\"app-icon\" data-letter=\"N\" aria-hidden=\"true\"></span>Notes &amp; Lists</h1>"),
              std::string::npos) << app;
    // The icon's letter comes from an attribute through the style sheet, so the rules must be in
    // the page's own head for it to show.
    const std::string head = titled.raw.substr(0, titled.raw.find("</head>"));
    EXPECT_NE(head.find(".app-icon{display:inline-flex;"), std::string::npos) << head;
    EXPECT_NE(head.find(".app-icon::before{content:attr(data-letter)}"), std::string::npos) << head;
    // The manager's rows read as the names too.
    EXPECT_NE(manager.find("<li><span class=\"app-icon\" data-letter=\"N\" aria-hidden=\"true\"></span><a "),
              std::string::npos) << manager;
    // A name that begins beyond ASCII gets its whole first character; markup in a name stays text.
    EXPECT_NE(page_body(daemon, "/?tinket=plum").find("data-letter=\"梅\""), std::string::npos);
    // The first character of this name is an angle bracket, which must become one whole character
    // reference in the attribute.
    EXPECT_NE(manager.find("data-letter=\"&lt;\""), std::string::npos) << manager;
    // A row shows the page's name and then its id: "Start" with "home" for the titled page, and
    // "list" twice for the one without a title.
    EXPECT_NE(app.find("<li>Start <small>home</small></li>"), std::string::npos) << app;
    EXPECT_NE(app.find("<li>list <small>list</small></li>"), std::string::npos) << app;
    EXPECT_NE(app.find("kel-desktop --notes-app"), std::string::npos);
    // KEL Desktop opens the app's own window from the page through its URL scheme.
    EXPECT_EQ(link_to(app, "Open Notes &amp; Lists in its own window"),
              "app.kel.desktop:/open-window?tinket=notes-app") << app;
    // The way back names localhost, since "/" under the app's own Host is this page again.
    EXPECT_EQ(link_to(app, "All installed apps"), "http://localhost:" + std::to_string(daemon.port()) + "/");

    // The app's own page has to escape the page title as well as the name, so both kinds of markup
    // are looked for.
    const std::string hostile = page_body(daemon, "/?tinket=hostile");
    EXPECT_EQ(hostile.find("<img"), std::string::npos) << hostile;
    EXPECT_EQ(hostile.find("<b>"), std::string::npos) << hostile;
    EXPECT_NE(hostile.find("&lt;b&gt;bold&lt;/b&gt;"), std::string::npos) << hostile;
}

TEST_F(DaemonPages, TheExplorerListsFoldersAndFilesWithWorkingLinksAndEscapedNames) {
    // One file name with both angle brackets, a double quote, an ampersand and an apostrophe, so
    // escaping in the text and encoding in the link are tested together.
    const std::string hostile = "\"><img src=x onerror=alert(1)>&'.txt";
    std::filesystem::create_directories(daemon.root() / "Hostile");
    std::ofstream(daemon.root() / "Hostile" / hostile) << "hello";

    // Fetched without credentials. The page still answers 200, but with an explanation where the
    // names would be.
    const std::string signed_out = page_body(daemon, "/explorer");
    EXPECT_NE(signed_out.find("listed only to a caller signed in"), std::string::npos) << signed_out;
    EXPECT_EQ(signed_out.find("Hostile"), std::string::npos);

    const auto auth = signed_in("text/html");
    // The listing names the served files: nothing may keep it.
    EXPECT_EQ(header_of(get(daemon, "/explorer", auth), "Cache-Control"), "no-store");
    const std::string top = page_body(daemon, "/explorer", auth);
    // Folders are listed with a trailing slash, which belongs to the link text but not to the path
    // in the target.
    const std::string folder_link = link_to(top, "Hostile/");
    ASSERT_EQ(folder_link, "/explorer?path=%2FHostile") << top;

    const std::string folder = page_body(daemon, folder_link, auth);
    EXPECT_EQ(folder.find("<img"), std::string::npos) << folder;
    const std::string escaped = "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;&amp;&#39;.txt";
    const std::string file_link = link_to(folder, escaped);
    ASSERT_FALSE(file_link.empty()) << folder;
    // In a link the name is percent-encoded, not HTML-escaped: %22, %3E and %3C are the quote and
    // the two angle brackets it begins with.
    EXPECT_TRUE(file_link.starts_with("/api/hox/raw?path=%2FHostile%2F%22%3E%3Cimg")) << file_link;
    EXPECT_EQ(link_to(folder, ".. (up)"), "/explorer?path=%2F");

    // Uses the link exactly as printed. Getting "hello" back proves that the encoded path decodes
    // to the same file name.
    const auto raw = get(daemon, file_link, auth);
    EXPECT_EQ(raw.status, 200);
    EXPECT_EQ(raw.raw, "hello");

    // A folder that does not exist gives an ordinary page with status 200, a message and a way
    // back.
    const std::string missing = page_body(daemon, "/explorer?path=%2Fno-such", auth);
    EXPECT_NE(missing.find("cannot be listed"), std::string::npos) << missing;
    EXPECT_EQ(link_to(missing, "Back to the top folder"), "/explorer");
}

TEST_F(DaemonPages, TheChannelChatPageReadsAndPostsChannelMessagesWithEscapedText) {
    // The Host header selects the app, so the path "/" is the chat here and the manager under
    // plain localhost.
    const std::string host = "channel-chat.localhost:" + std::to_string(daemon.port());
    auto chat_page = [&](const std::string& target) {
        const auto page = get(daemon, target, {{"Host", host}, {"Accept", "text/html"}});
        EXPECT_EQ(page.status, 200) << target;
        return page.raw.substr(page.raw.find("<body>"));
    };
    // Posts as a browser form does, with the Origin chosen by the caller. The client does not
    // follow redirects by default, so the 303 and its Location can be checked.
    auto send = [&](const std::string& origin, const std::string& form) {
        auto client = client_for(daemon);
        return client.Post("/", {{"Host", host}, {"Origin", origin}}, form, "application/x-www-form-urlencoded");
    };
    const std::string first = chat_page("/");
    EXPECT_NE(first.find("<h2># KelDesktop</h2>"), std::string::npos) << first;
    EXPECT_NE(first.find("No messages yet."), std::string::npos);
    EXPECT_EQ(link_to(first, "# factory"), "/?channel=factory");
    EXPECT_NE(first.find("<form method=\"post\" action=\"/\">"), std::string::npos);
    EXPECT_EQ(first.find("served by the development daemon"), std::string::npos);

    // The form encoding turns %3C and %3E into angle brackets and the plus sign into a space, so
    // the stored text is a script element followed by " hi".
    auto posted = send("http://" + host, "channel=KelDesktop&text=%3Cscript%3Ealert(1)%3C%2Fscript%3E+hi");
    ASSERT_TRUE(posted);
    // 303 makes a browser fetch the channel page with GET, so reloading that page does not post
    // the message again.
    EXPECT_EQ(posted->status, 303);
    EXPECT_EQ(posted->get_header_value("Location"), "/?channel=KelDesktop");
    const std::string after = chat_page("/?channel=KelDesktop");
    EXPECT_NE(after.find("<b>owner</b> &lt;script&gt;alert(1)&lt;/script&gt; hi</li>"), std::string::npos) << after;
    EXPECT_EQ(after.find("<script>"), std::string::npos);

    // The same message is what the chat's exec action reads, as the native window does.
    const auto read = post(daemon, "/api/hox/rpc",
                           Json{{"type", "exec"}, {"path", "/channels/KelDesktop/.actions/read-messages"}, {"args", Json::object()}},
                           {{"Authorization", "Bearer " + session}});
    ASSERT_EQ(read.status, 200) << read.raw;
    // The action returns the text unescaped: escaping belongs to drawing the page, not to storing
    // the message.
    EXPECT_EQ(read.body["data"]["messages"].back()["text"], "<script>alert(1)</script> hi");

    // An empty message is also answered with a redirect; posted=0 in its target is what makes the
    // next page say that nothing was posted.
    auto empty = send("http://" + host, "channel=KelDesktop&text=");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->get_header_value("Location"), "/?channel=KelDesktop&posted=0");
    EXPECT_NE(chat_page("/?channel=KelDesktop&posted=0").find("The message was not posted"), std::string::npos);

    // A form sent from another origin is refused with 403, although its host and channel are
    // right.
    auto foreign = send("http://evil.example", "channel=KelDesktop&text=x");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    // The form belongs to the chat host. The same path under plain localhost takes no posts and
    // answers 404.
    auto elsewhere = client_for(daemon).Post("/", {{"Host", "localhost:" + std::to_string(daemon.port())}}, "text=x",
                                             "application/x-www-form-urlencoded");
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->status, 404);
}

TEST_F(DaemonPages, PagesOfPartsThisDaemonLacksSaySoAndLinkOnlyToPagesThatWork) {
    const std::string port = std::to_string(daemon.port());
    // The links are the complete list in page order, compared as a whole, so an additional link
    // fails as surely as a missing one.
    struct Row {
        const char* path;
        const char* host;
        const char* title;
        const char* sentence;
        std::vector<std::string> links;
    };
    const Row rows[] = {
        {"/desktop-workspace", "localhost", "Web Desktop", "this development daemon has none",
         {"http://localhost:" + port + "/", "http://localhost:" + port + "/explorer", "http://channel-chat.localhost:" + port + "/"}},
        {"/", "code-agents.localhost", "KEL Factory", "is not part of this development daemon",
         {"http://localhost:" + port + "/", "http://localhost:" + port + "/explorer",
          "http://channel-chat.localhost:" + port + "/?channel=factory"}},
        {"/", "no-such-app.localhost", "no-such-app", "no app of this name installed",
         {"http://localhost:" + port + "/", "http://localhost:" + port + "/explorer", "http://channel-chat.localhost:" + port + "/"}},
    };
    for (const auto& row : rows) {
        // Calls get directly because page_body would add a localhost Host, and two of these rows
        // depend on another one.
        const auto page = get(daemon, row.path, {{"Host", std::string(row.host) + ":" + port}, {"Accept", "text/html"}});
        ASSERT_EQ(page.status, 200) << row.host;
        const std::string body = page.raw.substr(page.raw.find("<body>"));
        EXPECT_NE(body.find(std::string("<h1>") + row.title + "</h1>"), std::string::npos) << body;
        EXPECT_NE(body.find(row.sentence), std::string::npos) << body;
        std::vector<std::string> hrefs;
        // Starts one character further each time, so the search moves on to the next href. Six is
        // the length of the attribute's opening, up to and including the quote.
        for (auto at = body.find("href=\""); at != std::string::npos; at = body.find("href=\"", at + 1))
            hrefs.push_back(body.substr(at + 6, body.find('"', at + 6) - at - 6));
        EXPECT_EQ(hrefs, row.links) << row.host;
        // Even a page that only explains what is absent carries a boot record for the client.
        EXPECT_TRUE(boot_payload(page.raw).contains("bootToken")) << row.host;
    }
    // Every page here is one of the above or one that works: none is the stand-in any more.
    for (const char* target : {"/", "/explorer", "/ostrivel", "/?tinket=instances"})
        EXPECT_EQ(page_body(daemon, target).find("The full daemon serves"), std::string::npos) << target;
}

TEST_F(DaemonPages, SignedOutUsersAreSentToTheSignInPage) {
    struct Case {
        std::string target;
        std::string return_to;
    };
    // The way back keeps the language prefix and the query, so signing in leads to the very
    // address that was asked for.
    for (const Case& c : std::vector<Case>{{"/my", "/my"}, {"/en/my/files?x=1", "/en/my/files?x=1"}, {"/.well-known/service/user", "/.well-known/service/user"}}) {
        auto a = get(daemon, c.target, {{"Accept", "text/html"}});
        EXPECT_EQ(a.status, 302) << c.target;
        // (The HTTP client decodes Location once.)
        EXPECT_EQ(header_of(a, "Location"), "/.well-known/service/login?return_to=" + c.return_to) << c.target;
    }
    // The rule for /my covers the path itself and what lies below it, not longer names that begin
    // the same way.
    EXPECT_EQ(get(daemon, "/myself").status, 404);
    // The invitation page is open to everyone.
    EXPECT_NE(get(daemon, "/join/abc-D").raw.find("abc-D"), std::string::npos);
    EXPECT_EQ(get(daemon, "/join").status, 200);
    // A hyphen is accepted in an invitation code, as above, but an underscore is not.
    EXPECT_EQ(get(daemon, "/join/a_b").status, 404);
    // One letter is no language prefix, so this is an unknown path, whereas /en/my above is sent
    // to sign in.
    EXPECT_EQ(get(daemon, "/e/my").status, 404);
    EXPECT_EQ(get(daemon, "/.well-known/service/api/unknown").status, 404);
}

// A daemon page is fetched, joined with its boot token and rendered to a frame.
TEST_F(DaemonPages, FetchJoinAndRenderTheUsersArea) {
    // Written before the fetch, under the name that the path /en/my/files leads to: my-files.
    put(daemon.root() / ".daemon/pages/my-files.json",
        R"({"root":{"id":"files","type":"column","props":{},"children":[{"id":"f1","type":"text","props":{"text":"Files"},"children":[]}]},"title":"My files"})");
    auto page = get(daemon, "/en/my/files?locale=en&view=grid", signed_in("text/html"));
    ASSERT_EQ(page.status, 200) << page.raw;
    Json payload = boot_payload(page.raw);
    EXPECT_EQ(payload["page"], "my-files");
    // Holds the query parameters alone; the language prefix and the rest of the path are not in
    // it.
    EXPECT_EQ(payload["urlParams"], Json({{"locale", "en"}, {"view", "grid"}}));
    const std::string boot = payload["bootToken"];

    auto joined = join(Json{{"bootToken", boot}, {"page", "my-files"}, {"locale", "en"}}, signed_in("application/json"));
    ASSERT_EQ(joined.status, 200) << joined.raw;
    const Json& messages = joined.body["messages"];
    // The order is fixed and other tests index by it: the session comes first, the render frame
    // second.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["type"], "session");
    EXPECT_EQ(messages[0]["sessionId"].get<std::string>().size(), 43u);
    const Json& frame = messages[1];
    EXPECT_EQ(frame["type"], "vop");
    EXPECT_EQ(frame["action"], "render");
    EXPECT_EQ(frame["title"], "My files");
    EXPECT_EQ(frame["authCapabilities"], false);
    EXPECT_EQ(frame["sessionContext"]["authenticated"], true);
    EXPECT_EQ(frame["sessionContext"]["isOwner"], true);
    // Having the right fields is not enough: the frame must also load in the program, with the
    // page filed under its name and its root keeping the id from the file.
    auto [bundle, caps] = load(frame);
    EXPECT_FALSE(caps);
    EXPECT_EQ(bundle.manifest.default_page, "my-files");
    ASSERT_TRUE(bundle.pages.contains("my-files"));
    EXPECT_EQ(bundle.pages.at("my-files").id, "files");

    // The join's session scopes file-service calls.
    auto scoped = rpc(daemon, Json{{"type", "stat"}, {"path", "/"}, {"sessionId", messages[0]["sessionId"]}}, signed_in("application/json"));
    EXPECT_EQ(scoped.status, 200) << scoped.raw;
    // Boot tokens are single use and bound to their page.
    EXPECT_EQ(join(Json{{"bootToken", boot}, {"page", "my-files"}, {"locale", "en"}}, signed_in("application/json")).body["error"],
              "invalid boot token");
    // A fresh token, but issued for the page "my". Joining as my-files with it fails because of
    // the page, not because it was used before.
    std::string other = boot_payload(get(daemon, "/my", signed_in("text/html")).raw)["bootToken"];
    EXPECT_EQ(join(Json{{"bootToken", other}, {"page", "my-files"}}, signed_in("application/json")).status, 400);
}

// The node types of a tree, each once.
void collect_types(const Json& tree, std::set<std::string>& into) {
    // A node without a type is recorded as an empty string, which is not among the drawn types and
    // so fails the check.
    into.insert(tree.value("type", ""));
    for (const auto& child : tree.value("children", Json::array())) collect_types(child, into);
}

// Every href of the tree's actions.
void collect_hrefs(const Json& tree, std::vector<std::string>& into) {
    // Takes a node before its children, so the links come out in the order of the tree and can be
    // compared with a plain list.
    if (tree.contains("props") && tree["props"].contains("href")) into.push_back(tree["props"]["href"]);
    for (const auto& child : tree.value("children", Json::array())) collect_hrefs(child, into);
}

// Every text a person reads in the tree: contents, labels and placeholders.
void collect_read_texts(const Json& tree, std::vector<std::string>& into) {
    const Json props = tree.value("props", Json::object());
    for (const char* key : {"content", "label", "placeholder"})
        if (props.contains(key) && props[key].is_string()) into.push_back(props[key]);
    for (const auto& child : tree.value("children", Json::array())) collect_read_texts(child, into);
}

// Whether the text holds a word of two or more Latin letters.
bool has_english_word(const std::string& text) {
    // Counts letters in a row and starts again at any other byte: "x1y" holds no word, "ok" does.
    // The bytes are unsigned because isalpha is undefined for negative values, which UTF-8 text
    // would give where char is signed.
    int run = 0;
    for (unsigned char c : text) {
        run = std::isalpha(c) ? run + 1 : 0;
        if (run >= 2) return true;
    }
    return false;
}

// The account pages the user menu opens are drawn from the program's own node types, name the
// signed-in person, and link to each other but never to themselves; the admin link is the
// owner's and admins' only.
TEST_F(DaemonPages, TheAccountPagesAreTreesOfDrawnTypesThatLinkOnwards) {
    // The script must come before the new sign-in, since the session from SetUp belongs to the
    // identity before it.
    script(Json{{"identity", {{"displayName", "Ada Lovelace"}}}});
    sign_in();
    struct AccountRow {
        const char* href;
        const char* page;
        const char* title;
        const char* chinese_title;
        std::vector<std::string> links;
    };
    const AccountRow rows[] = {
        {"/my", "my", "My account", "我的账户", {"/.well-known/service/user", "/.well-known/service/admin"}},
        {"/.well-known/service/user", "user", "Profile", "个人资料", {"/my"}},
        {"/.well-known/service/admin", "admin", "Site admin", "站点管理", {"/my"}},
    };
    const std::set<std::string> drawn = {"view", "text", "action"};
    for (const auto& row : rows) {
        auto page = get(daemon, row.href, signed_in("text/html"));
        ASSERT_EQ(page.status, 200) << row.href;
        Json payload = boot_payload(page.raw);
        // The same page in Chinese reads Chinese, but for the names in it.
        Json zh_payload = boot_payload(get(daemon, row.href, signed_in("text/html")).raw);
        auto zh = join(Json{{"bootToken", zh_payload["bootToken"]}, {"page", row.page}, {"locale", "zh-CN"}},
                       signed_in("application/json"));
        ASSERT_EQ(zh.status, 200) << zh.raw;
        EXPECT_EQ(zh.body["messages"][1]["title"], row.chinese_title);
        std::vector<std::string> read;
        collect_read_texts(zh.body["messages"][1]["root"], read);
        // Works on a copy, since the names are cut out of it. The erase removes the name and
        // everything after it, so the check covers the words in front of the name.
        for (auto text : read) {
            for (const char* name : {"Ada Lovelace", "did:"})
                if (const auto at = text.find(name); at != std::string::npos) text.erase(at);
            EXPECT_FALSE(has_english_word(text)) << row.page << ": " << text;
        }
        auto joined = join(Json{{"bootToken", payload["bootToken"]}, {"page", row.page}, {"locale", "en"}},
                           signed_in("application/json"));
        ASSERT_EQ(joined.status, 200) << joined.raw;
        const Json& frame = joined.body["messages"][1];
        EXPECT_EQ(frame["title"], row.title);
        std::set<std::string> types;
        collect_types(frame["root"], types);
        // A type outside the set would be one the account pages are not meant to use, so the
        // message names the page and the type.
        for (const auto& type : types) EXPECT_TRUE(drawn.contains(type)) << row.page << ": " << type;
        std::vector<std::string> hrefs;
        collect_hrefs(frame["root"], hrefs);
        // Compares order and number too, so a page that linked to itself would fail.
        EXPECT_EQ(hrefs, row.links) << row.page;
        if (std::string(row.page) != "admin") {
            EXPECT_NE(dump_json(frame["root"]).find("Signed in as Ada Lovelace (owner)"), std::string::npos) << row.page;
        }
        auto [bundle, caps] = load(frame);
        EXPECT_EQ(bundle.manifest.default_page, row.page);
    }
    // A member sees no admin link.
    script(Json{{"identity", {{"role", "member"}}}});
    sign_in();
    Json payload = boot_payload(get(daemon, "/my", signed_in("text/html")).raw);
    auto joined = join(Json{{"bootToken", payload["bootToken"]}, {"page", "my"}, {"locale", "en"}},
                       signed_in("application/json"));
    std::vector<std::string> hrefs;
    collect_hrefs(joined.body["messages"][1]["root"], hrefs);
    EXPECT_EQ(hrefs, std::vector<std::string>{"/.well-known/service/user"});
}

// The owner is named as the account states it when no script names one.
TEST(OwnerName, TheAccountsFullNameElseItsLoginName) {
    struct NameRow {
        const char* gecos;
        const char* login;
        const char* name;
    };
    // The name is the part before the first comma, and one that is blank gives way to the login
    // name. An ampersand stands for the login name with a capital, so "& Byron" with the login
    // "ada" becomes "Ada Byron".
    const NameRow rows[] = {
        {"Ada Lovelace", "ada", "Ada Lovelace"},
        {"Ada Lovelace,Room 7,555-0100,", "ada", "Ada Lovelace"},
        {"  ,,,", "ada", "ada"},
        {"", "ada", "ada"},
        {"& Byron", "ada", "Ada Byron"},
    };
    for (const auto& row : rows) EXPECT_EQ(owner_name_from_account(row.gecos, row.login), row.name) << row.gecos;
}

TEST_F(DaemonPages, TheSessionNamesTheAccountsOwnerUnlessAScriptNamesOne) {
    auto answer = get(daemon, "/.well-known/service/api/did/session", signed_in("application/json"));
    ASSERT_EQ(answer.status, 200);
    const std::string name = answer.body["user"]["displayName"];
    // Works out the expected name from the account this test runs under, so it holds on whatever
    // machine runs it.
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const std::string gecos = account->pw_gecos ? account->pw_gecos : "";
    // Without a comma, find gives npos and the whole field is taken.
    const std::string full = gecos.substr(0, gecos.find(','));
    EXPECT_EQ(name, full.empty() ? std::string(account->pw_name) : full);
}

TEST_F(DaemonPages, SignInPageBootsForTheClientWithAuthCapabilities) {
    // With the refresh header and a JSON Accept, the boot record itself is the answer, with no
    // HTML around it to search.
    auto boot = get(daemon, "/.well-known/service/login?locale=zh-Hans", {{"x-vop-boot-refresh", "1"}, {"Accept", "application/json"}});
    ASSERT_EQ(boot.status, 200);
    ASSERT_TRUE(boot.body["bootToken"].is_string());
    // A missing cookie becomes an empty string, so it fails on its length instead of ending the
    // test with an exception.
    EXPECT_EQ(set_cookie_value(boot, "kel_owner_bootstrap_session").value_or("").size(), 43u);
    // Joined anonymously: the sign-in page is for signed-out users.
    auto joined = join(Json{{"bootToken", boot.body["bootToken"]}, {"page", "login"}, {"locale", "zh-Hans"}}, {});
    ASSERT_EQ(joined.status, 200) << joined.raw;
    const Json& frame = joined.body["messages"][1];
    EXPECT_EQ(frame["authCapabilities"], true);
    EXPECT_EQ(frame["locale"], "zh-Hans");
    EXPECT_EQ(frame["sessionContext"], Json({{"authenticated", false}}));
    auto [bundle, caps] = load(frame);
    EXPECT_TRUE(caps);
    const auto& children = *bundle.pages.at("login").children;
    // Looks at the root's direct children, so the button has to stay at that level of the page.
    EXPECT_TRUE(std::ranges::any_of(children, [](const auto& n) { return n.id == "login-claim-regen-btn"; }));
    // Asked in Chinese, every text a person reads is Chinese; only the example address stays.
    std::vector<std::string> read;
    collect_read_texts(frame["root"], read);
    // Guards the loop below, which would pass without checking anything if no texts had been
    // collected.
    EXPECT_GE(read.size(), 10u);
    for (const auto& text : read)
        if (text != "you@example.org") EXPECT_FALSE(has_english_word(text)) << text;
    EXPECT_EQ(frame["title"], "登录");

    // The browser gets HTML with the same kind of payload.
    auto html = get(daemon, "/.well-known/service/login", {{"Accept", "text/html"}});
    EXPECT_EQ(boot_payload(html.raw)["page"], "login");
    // Other pages need a signed-in join.
    std::string my_boot = boot_payload(get(daemon, "/my", signed_in("text/html")).raw)["bootToken"];
    EXPECT_EQ(join(Json{{"bootToken", my_boot}, {"page", "my"}}, {}).status, 401);
}

TEST_F(DaemonPages, UploadJoinNeedsACookieSessionAndOpensAnUploadSession) {
    const std::string shell_boot = boot_payload(get(daemon, "/explorer", signed_in("text/html,application/json")).raw)["bootToken"];
    // This form of join names the tinket and page directly and has no boot token; the login in the
    // cookie takes its place.
    const Json by_name = {{"type", "join_session"}, {"tinket", "vaultrin"}, {"page", "explorer"}, {"bindingId", "vaultrin-main"},
                          {"initialHoxPath", "/"}, {"locale", "en"}};
    EXPECT_EQ(join(by_name, {{"Authorization", "Bearer " + session}}).status, 401);  // Bearer alone is not a cookie session
    // A tinket name with a path in it is refused with 400. A well-formed tinket with such a page
    // name is answered with a session_error message instead.
    EXPECT_EQ(join(Json{{"type", "join_session"}, {"tinket", "../x"}}, signed_in("text/html,application/json")).status, 400);
    EXPECT_EQ(join(Json{{"type", "join_session"}, {"tinket", "vaultrin"}, {"page", "../../etc/passwd"}}, signed_in("application/json"))
                  .body["messages"][0]["type"],
              "session_error");

    // A boot token from the explorer page is accepted for the same kind of join, so both ways in
    // are covered.
    auto by_boot = join(Json{{"type", "join_session"}, {"bootToken", shell_boot}, {"page", "explorer"}}, signed_in("text/html,application/json"));
    ASSERT_EQ(by_boot.status, 200) << by_boot.raw;
    auto joined = join(by_name, signed_in("text/html,application/json"));
    ASSERT_EQ(joined.status, 200) << joined.raw;
    EXPECT_EQ(joined.body["messages"][1]["tinket"], "vaultrin");
    load(joined.body["messages"][1]);
    // This pair goes into the upload form below, which ties the upload to the session just opened.
    const std::string id = joined.body["messages"][0]["sessionId"], token = joined.body["messages"][0]["sessionToken"];

    const std::string b = "----KelDesktopUpload0123456789abcdef01234567";
    // Builds one multipart part: the boundary with two leading dashes, a header, an empty line and
    // the value. The line breaks must be CRLF, and the last boundary in the body ends with two
    // more dashes.
    auto field = [&](const std::string& name, const std::string& value) {
        return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    const std::string body = field("sessionId", id) + field("sessionToken", token) + field("targetDir", "/inbox") + "--" + b +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\nContent-Type: "
                             "application/octet-stream\r\n\r\nA\r\n" + field("relPath", "a.txt") + "--" + b + "--\r\n";
    auto client = client_for(daemon);
    const std::string type = "multipart/form-data; boundary=" + b;
    // The form already holds the session id and token, yet without the login cookie it is refused.
    // The next call sends the same body with the cookie and succeeds.
    EXPECT_EQ(to_answer(client.Post("/api/hox/upload", body, type.c_str())).status, 401);
    auto uploaded = to_answer(client.Post("/api/hox/upload", {{"Cookie", "login_token=" + session}}, body, type.c_str()));
    EXPECT_EQ(uploaded.status, 200) << uploaded.raw;
    // The file lands under the served root at targetDir followed by relPath.
    EXPECT_EQ(slurp(daemon.root() / "inbox/a.txt"), "A");
}

// Without --open every gated service refuses an anonymous loopback caller.
TEST_F(DaemonPages, GatedServicesNeedASession) {
    // The file has to exist so that the 401 below can come from nothing but the missing login. The
    // same address with the cookie then gives 200.
    put(daemon.root() / "pic.svg", "<svg/>");
    EXPECT_EQ(gated_status(daemon, {}), 401);
    EXPECT_EQ(rpc(daemon, Json{{"type", "exec"}, {"path", "/dev/ai/.actions/decide"}, {"args", Json::object()}}).status, 401);
    EXPECT_EQ(get(daemon, "/api/hox/raw?path=%2Fpic.svg").status, 401);
    EXPECT_EQ(get(daemon, "/api/hox/raw?path=%2Fpic.svg", {{"Cookie", "login_token=" + session}}).status, 200);
    EXPECT_EQ(gated_status(daemon, {{"Cookie", "login_token=" + session}}), 200);
}

}  // namespace
}  // namespace kel::testing
