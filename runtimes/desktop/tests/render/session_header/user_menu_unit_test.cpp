/*
 * Tests the session user menu from its source text to its finished rows. The labels come from a
 * table parsed out of a script, overrides and app items come from an action object in JSON, and
 * the page context decides the links. Most menu tests go through two helpers: one parses the JSON
 * and builds the entries, the other flattens each entry to a line of text, so that content and
 * order are compared together. The last test covers an earlier step, where the `actions` and
 * `userMenu` props are merged into a single list.
 */
#include <gtest/gtest.h>

#include "runtime/store.hpp"
#include "render/session_header/user_menu.hpp"
#include "support/json_text.hpp"

namespace {

using session_header::UserMenuEntry;
using session_header::UserMenuTarget;

using test_support::json;

// A context with the defaults the tests share. The login host matters only to the admin link,
// where a fallback instance is compared with its first label.
UserMenuPageCtx page(std::string path = "/") {
    UserMenuPageCtx ctx;
    ctx.path = std::move(path);
    ctx.login_host = "login.example";
    return ctx;
}

// One line per row: "item label|href", "sep", "title text".
std::vector<std::string> rows(const std::vector<UserMenuEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) {
        if (std::holds_alternative<UserMenuEntry::Separator>(entry.row)) {
            out.push_back("sep");
        } else if (const auto* title = std::get_if<UserMenuEntry::SectionTitle>(&entry.row)) {
            out.push_back("title " + title->text);
        } else {
            const auto& item = std::get<UserMenuEntry::Item>(entry.row);
            // Stays "none" for an item that does nothing when chosen, so such a row is still told
            // apart from a missing one.
            std::string target = "none";
            if (const auto* href = std::get_if<UserMenuTarget::Href>(&item.target.action))
                target = href->href;
            else if (std::holds_alternative<UserMenuTarget::SignOut>(item.target.action))
                target = "sign-out";
            else if (const auto* src = std::get_if<UserMenuTarget::Src>(&item.target.action))
                target = "src " + src->src;
            else if (const auto* exec = std::get_if<UserMenuTarget::Exec>(&item.target.action))
                target = "exec " + exec->path + " " + core::JsonValue(exec->args).to_string();
            out.push_back(item.label + "|" + target);
        }
    }
    return out;
}

// Builds the menu from JSON text and flattens it. `locale` picks the labels only; the locale used
// in links is the separate field in `ctx`.
std::vector<std::string> menu(const char* action_json, const char* session_json,
                              const UserMenuPageCtx& ctx, std::string_view locale = "en") {
    // Kept in a variable because the entries are built from a pointer to it.
    auto action = json(action_json);
    return rows(
        session_header::user_menu_entries(&action, json(session_json).as_object(), locale, ctx));
}

TEST(UserMenu, ShippedScriptGivesTheAccountEndpointsAndTable) {
    EXPECT_EQ(session_header::ts_string_const("SESSION_USER_CENTER"), "/.well-known/service/user");
    EXPECT_EQ(session_header::ts_string_const("SESSION_ADMIN_CONSOLE"),
              "/.well-known/service/admin");
    EXPECT_EQ(session_header::ts_string_const("SESSION_MISSING"), "");
    const auto& table = session_header::user_menu_i18n();
    ASSERT_EQ(table.size(), 3u);
    // Equal key counts show that no language lacks a label that another one has.
    for (const auto& [lang, keys] : table) EXPECT_EQ(keys.size(), 9u) << lang;
    EXPECT_EQ(table.at("ja").at("userCenter"), "マイアカウント");
}

// Each line tries one rule. Quoted keys, a blank before the colon, repeated or missing commas and
// both line endings are accepted. A value must have both quotes, so `bare` and `short` are
// dropped. The key ends at the first colon outside its quotes, so "a:b" stays whole.
TEST(UserMenu, TableGrammarOverAlteredSources) {
    const char* source =
        "const SESSION_USER_MENU_I18N = {\r\n"
        "  \"en\": {\r\n"
        "    \"login\" : \"Log in\",,  \r\n"
        "    my: \"Mine\"\r\n"
        "    my: \"Mine again\",\r\n"
        "    bare: Login,\r\n"
        "    short: \",\r\n"
        "    url: \"a:b\",\r\n"
        "  },\r\n"
        "  stray: \"ignored without a language\",\r\n"
        "\r\n"
        "  zh: {\n"
        "    login: \"登录\",\n"
        "};\n"
        "  ja: {\n"
        "    login: \"never read\",\n";
    auto table = session_header::parse_user_menu_i18n(source);
    // "stray" comes after "en" has closed and belongs to no language. The line "};" ends the table
    // even though "zh" was never closed, so "ja" is not read.
    ASSERT_EQ(table.size(), 2u);
    // The second `my` replaces the first: on a duplicate key the later line wins.
    EXPECT_EQ(table["en"], (std::map<std::string, std::string, std::less<>>{
                               {"login", "Log in"}, {"my", "Mine again"}, {"url", "a:b"}}));
    EXPECT_EQ(table["zh"].at("login"), "登录");
    EXPECT_TRUE(
        session_header::parse_user_menu_i18n("const SESSION_USER_MENU_I18N {\n en: {\n").empty());
    // The entry is well formed here, so only the name of the declaration keeps it out.
    EXPECT_TRUE(
        session_header::parse_user_menu_i18n("const OTHER = {\n en: {\n a: \"b\",\n").empty());
}

// A label is looked for in the action's overrides, then in the language's table, then in English,
// and at last the key itself is returned. An override counts when it is a string, even an empty
// one; the number 7 is passed over. Case matters in the language, so "ZH" gets English.
TEST(UserMenu, LabelsByLanguageAndOverrides) {
    struct Row {
        const char* action;
        std::string_view locale;
        std::string_view key;
        std::string_view label;
    };
    const Row table[] = {
        {"{}", "zh-CN", "signOut", "退出登录"},
        {"{}", "zh", "my", "我的"},
        {"{}", "ZH", "signOut", "Sign Out"},
        {"{}", "fr", "userCenter", "My account"},
        {"{}", "", "login", "Login"},
        {"{}", "ja-JP", "adminConsole", "サイト管理"},
        {"{}", "en", "nothing", "nothing"},
        {R"({"labels":{"signOut":"Leave"}})", "zh", "signOut", "Leave"},
        {R"({"labels":{"signOut":"Leave"}})", "ja", "my", "マイ"},
        {R"({"labels":{"signOut":""}})", "en", "signOut", ""},
        {R"({"labels":{"signOut":7}})", "en", "signOut", "Sign Out"},
        {R"({"labels":"x"})", "en", "signOut", "Sign Out"},
    };
    for (const auto& row : table) {
        auto action = json(row.action);
        EXPECT_EQ(session_header::user_menu_label(&action, row.locale, row.key), row.label)
            << row.action << " " << row.locale << " " << row.key;
    }
    // A null action means no overrides, and the table still answers.
    EXPECT_EQ(session_header::user_menu_label(nullptr, "zh", "login"), "登录");
}

// Two or more words give the first letters of the first and the last, so "red-green blue" skips
// "green" and becomes "RB". A single word gives its first two characters. Blanks, hyphens,
// underscores, the middle dot and the bullet all separate words; a name made only of them gives
// "?".
TEST(UserMenu, Initials) {
    const std::pair<std::string_view, std::string_view> table[] = {
        {"", "?"},
        {"  -_ ", "?"},
        {"blue sky", "BS"},
        {"red-green blue", "RB"},
        {"sky", "SK"},
        {"  mira\u00B7stone ", "MS"},
        {"ann\u2022lee", "AL"},
        {"straße", "ST"},
        {"ßen", "SSE"},
        {"émile zola", "ÉZ"},
        {"李小龙", "李小"},
        {"x", "X"},
    };
    // Characters are counted before they are put in upper case: "ßen" takes two, and the first
    // turns into "SS", so the result has three letters.
    for (const auto& [name, initials] : table)
        EXPECT_EQ(session_header::user_initials(name), initials) << name;
}

// The first path segment is kept as a prefix when it looks like a language code: two lower-case
// letters, with at most one subtag. On the "my" page itself there is no such prefix, so the
// context's locale goes into the query instead. The query and fragment are cut before the path is
// compared, and "/myself" does not count as that page.
TEST(UserMenu, MyHrefFollowsThePagePathAndLocale) {
    struct Row {
        std::string path;
        std::optional<std::string> locale;
        std::string_view href;
    };
    const Row table[] = {
        {"/en/articles/a", std::nullopt, "/en/my/"},
        {"/zh-Hans/x", std::nullopt, "/zh-Hans/my/"},
        {"/EN/x", std::nullopt, "/my/"},
        {"/e/x", std::nullopt, "/my/"},
        {"/zh-Hans-x/x", std::nullopt, "/my/"},
        {"", std::nullopt, "/my/"},
        {"/my?x=1", "ja", "/my/?locale=ja"},
        {"/my/", "JA", "/my/"},
        {"/my/deep#x", "zh-CN", "/my/?locale=zh-CN"},
        {"/my", std::nullopt, "/my/"},
        {"/myself", "ja", "/my/"},
        {"/ja", std::nullopt, "/ja/my/"},
    };
    for (const auto& row : table) {
        auto ctx = page(row.path);
        ctx.locale = row.locale;
        // The first row is the "My" entry. Its label stays English even when ctx.locale is "ja",
        // because the labels follow the menu's own locale argument.
        EXPECT_EQ(menu("{}", "{}", ctx).front(), "My|" + std::string(row.href)) << row.path;
    }
}

// The comparison is exact, so "Off" leaves the entry in place. Switching it off removes that row
// and nothing else.
TEST(UserMenu, MyEntryOffOnlyForExactlyOff) {
    auto ctx = page();
    ctx.menu_mode = "off";
    EXPECT_EQ(menu("{}", "{}", ctx),
              (std::vector<std::string>{"My account|/.well-known/service/user", "sep",
                                        "Sign Out|sign-out"}));
    ctx.menu_mode = "Off";
    EXPECT_EQ(menu("{}", "{}", ctx).front(), "My|/my/");
}

// The entry appears only when isAdmin or isOwner is the boolean true; "true" and 1 do not count.
// The instance goes into the link when it is a plain name that isn't one of the reserved ones,
// otherwise the bare console address is used. The fallback is trimmed and serves when the page
// gives no tinket. "LOGIN" matches the first label of the login host whatever its case, while
// "log" is only a part of it and passes.
TEST(UserMenu, AdminConsoleHref) {
    struct Row {
        const char* session;
        std::optional<std::string> tinket;
        std::optional<std::string> instance;
        std::optional<std::string> href;  // none: no admin entry
    };
    const std::string base = "/.well-known/service/admin";
    // One character over the limit: 64 falls back to the bare address, while the row with 63 is
    // accepted.
    const std::string long_name(64, 'a');
    const Row table[] = {
        {R"({"isAdmin":true})", "shop", std::nullopt, base + "?instance=shop"},
        {R"({"isOwner":true})", "shop", std::nullopt, base + "?instance=shop"},
        {R"({"isAdmin":"true"})", "shop", std::nullopt, std::nullopt},
        {R"({"isAdmin":false,"isOwner":1})", "shop", std::nullopt, std::nullopt},
        {R"({"isAdmin":true})", "identity", std::nullopt, base},
        {R"({"isAdmin":true})", "tinket-manager", std::nullopt, base},
        {R"({"isAdmin":true})", long_name, std::nullopt, base},
        {R"({"isAdmin":true})", std::string(63, 'a'), std::nullopt,
         base + "?instance=" + std::string(63, 'a')},
        {R"({"isAdmin":true})", "-shop", std::nullopt, base},
        {R"({"isAdmin":true})", "sh op", std::nullopt, base},
        {R"({"isAdmin":true})", std::nullopt, std::nullopt, base},
        {R"({"isAdmin":true})", "", " vault ", base + "?instance=vault"},
        {R"({"isAdmin":true})", std::nullopt, "LOGIN", base},
        {R"({"isAdmin":true})", std::nullopt, "log", base + "?instance=log"},
        // A tinket from the page's address is not compared with the login host.
        {R"({"isAdmin":true})", "login", std::nullopt, base + "?instance=login"},
    };
    for (const auto& row : table) {
        auto ctx = page();
        ctx.tinket = row.tinket;
        ctx.fallback_tinket = row.instance;
        auto list = menu("{}", row.session, ctx);
        const std::string admin = row.href ? "Site admin|" + std::string(*row.href) : "";
        // The rows are My, My account, the separator and Sign Out, plus the admin entry when there
        // is one.
        EXPECT_EQ(list.size(), row.href ? 5u : 4u)
            << row.session << " " << row.tinket.value_or("-");
        // The admin entry sits at index 2, after the two personal entries and before the
        // separator.
        if (row.href) { EXPECT_EQ(list[2], admin) << row.tinket.value_or("-"); }
    }
}

TEST(UserMenu, SectionsItemsAndSeparators) {
    // With "My" off and the account entry hidden by the action, no built-in row comes before the
    // sections, yet the first section still brings its separator.
    auto ctx = page();
    ctx.menu_mode = "off";
    // Mixes usable and unusable parts. An item without a label, or one that isn't an object, is
    // skipped. A section left without items disappears together with its title and separator, and
    // so does one whose items are not a list. An empty title drops just the title row.
    const char* action = R"({"showUserCenter":false,
      "sections":[
        {"title":"Work","items":[{"label":"Docs","href":" /docs "},{"href":"/x"},3]},
        {"title":"Empty","items":[{"href":"/nolabel"}]},
        {"title":"","items":[{"label":"Run","exec":"/a/.actions/go","args":{"n":1}}]},
        {"items":{"label":"not a list"}},
        "not an object"],
      "items":[{"label":"Open","src":"/files/x","id":"o"}]})";
    EXPECT_EQ(menu(action, "{}", ctx),
              (std::vector<std::string>{"sep", "title Work", "Docs|/docs", "sep",
                                        "Run|exec /a/.actions/go {\"n\":1}", "sep",
                                        "Open|src /files/x", "sep", "Sign Out|sign-out"}));
    // Items without sections follow the built-in entries directly.
    EXPECT_EQ(menu(R"({"items":[{"label":"Open","exec":"/p","args":[1]}]})", "{}", page()),
              (std::vector<std::string>{"My|/my/", "My account|/.well-known/service/user",
                                        "Open|exec /p {}", "sep", "Sign Out|sign-out"}));
    // Without an action object only the built-in rows remain, the account entry included.
    EXPECT_EQ(rows(session_header::user_menu_entries(nullptr, {}, "en", page())).size(), 4u);
}

// Reads single app items, where a field of the wrong type is treated as absent and does not reject
// the item. Only the label is required.
TEST(UserMenu, AppItemFields) {
    auto item = [](const char* text) {
        return session_header::custom_entry(json(text).as_object());
    };
    // An item without a usable label gives no entry at all, whatever else it holds.
    EXPECT_EQ(item(R"({"label":""})"), std::nullopt);
    EXPECT_EQ(item(R"({"label":5})"), std::nullopt);
    // An empty id and icon are kept as they are, while an empty badge, tried below, is dropped. A
    // numeric badge becomes text.
    auto full = item(R"({"label":"A","id":"","icon":"","badge":12.5,"danger":true,"href":"#x"})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->id, "");
    EXPECT_EQ(full->icon, "");
    EXPECT_EQ(full->badge, "12.5");
    EXPECT_TRUE(full->danger);
    EXPECT_EQ(full->target, (UserMenuTarget{UserMenuTarget::Href{"#x"}}));
    // The id 3 is not a string and "true" is not a boolean, so neither is taken over. With no
    // href, src or exec the item does nothing.
    auto plain = item(R"({"label":"B","id":3,"badge":"","danger":"true"})");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->id, std::nullopt);
    EXPECT_EQ(plain->badge, std::nullopt);
    EXPECT_FALSE(plain->danger);
    EXPECT_EQ(plain->target, (UserMenuTarget{UserMenuTarget::NoAction{}}));
    EXPECT_EQ(item(R"({"label":"C","badge":7})")->badge, "7");
    // An href wins over exec, even when it is refused; a blank one does nothing.
    EXPECT_EQ(item(R"({"label":"D","href":"javascript:x","exec":"/p"})")->target,
              (UserMenuTarget{UserMenuTarget::NoAction{}}));
    EXPECT_EQ(item(R"({"label":"D","href":"   ","exec":"/p"})")->target,
              (UserMenuTarget{UserMenuTarget::NoAction{}}));
    EXPECT_EQ(item(R"({"label":"D","href":"/a","exec":"/p"})")->target,
              (UserMenuTarget{UserMenuTarget::Href{"/a"}}));
    // An empty href counts as not given, so src is used. This differs from the href of blanks
    // above, which is given and blocks the rest.
    EXPECT_EQ(item(R"({"label":"E","href":"","src":"/s","id":"e"})")->target,
              (UserMenuTarget{UserMenuTarget::Src{"/s", "e"}}));
    // The arguments reach the target unchanged, nested list included, and the item's id is carried
    // along with them.
    EXPECT_EQ(item(R"({"label":"F","exec":"/p","args":{"a":[1]},"id":"f"})")->target,
              (UserMenuTarget{UserMenuTarget::Exec{"/p", json(R"({"a":[1]})").as_object(), "f"}}));
}

// A local link must start with "/", "#" or "?", so "docs" is refused. "//x" and "/\\x" are refused
// too, because a browser can read both as the start of a host. Otherwise http, https and mailto
// are allowed in any case. The web schemes need a host and a valid port, and 99999 is above 65535.
// Control characters refuse the link wherever they stand.
TEST(UserMenu, SafeHrefs) {
    const std::pair<std::string_view, bool> table[] = {
        {"/docs", true},
        {"#top", true},
        {"?tab=2", true},
        {"/", true},
        {"//x", false},
        {"/\\x", false},
        {"javascript:x", false},
        {"data:x", false},
        {"docs", false},
        {"HTTPS://Example.com/A", true},
        {"http://example.com:8080/x", true},
        {"http://user@example.com", true},
        {"http://[::1]:4000/", true},
        {"http://", false},
        {"https:///path", false},
        {"http://x:99999/", false},
        {"mailto:x", true},
        {"MAILTO:Y", true},
        {"/a\tb", false},
        {"/a\nb", false},
        {"/a\x7f", false},
        {"ftp://x", false},
    };
    for (const auto& [href, safe] : table) {
        auto got = session_header::user_menu_safe_href(href);
        EXPECT_EQ(got.has_value(), safe) << href;
        // An accepted link comes back exactly as written, with the case of its scheme and host
        // kept.
        if (got) { EXPECT_EQ(*got, href); }
    }
}

// Merges two props: the list `actions` and the shorthand `userMenu`. False, or an object with
// `enabled` false, removes every user-menu entry; true adds one if none is there; an object adds
// one or merges into the existing one. Any other value leaves the actions as they are.
TEST(UserMenu, NormalizeActions) {
    auto normalize = [](const char* props) -> std::string {
        // Held in a variable so that the pointers from find stay valid during the call.
        auto object = json(props).as_object();
        auto list = session_header::normalize_user_menu_actions(object.find("actions"),
                                                                 object.find("userMenu"));
        // "none" stands for no result, which differs from "[]", an empty list left after entries
        // were removed. Printing the list also fixes the order of the keys.
        return list ? core::JsonValue(*list).to_string() : "none";
    };
    // In a merge the labels are joined key by key and userMenu wins, so "Out" becomes "Leave"
    // while "a" stays; items are appended, [1] and [2] giving [1,2]. Unknown keys such as "extra"
    // are not copied. Existing labels of the wrong type become {}, but existing items of the wrong
    // type are replaced only when userMenu brings a list. The plain string "user-menu" is not an
    // entry and is passed through.
    const std::pair<const char*, std::string_view> table[] = {
        {"{}", "none"},
        {R"({"userMenu":"yes"})", "none"},
        {R"({"actions":{"kind":"user-menu"},"userMenu":3})", "none"},
        {R"({"actions":[{"kind":"x"}],"userMenu":null})", R"([{"kind":"x"}])"},
        {R"({"userMenu":false})", "[]"},
        {R"({"actions":[{"kind":"user-menu"},{"kind":"x"},{"kind":"user-menu"}],"userMenu":false})",
         R"([{"kind":"x"}])"},
        {R"({"actions":[{"kind":"user-menu"}],"userMenu":{"enabled":false,"items":[1]}})", "[]"},
        {R"({"userMenu":true})", R"([{"kind":"user-menu"}])"},
        {R"({"actions":[{"kind":"theme-toggle"}],"userMenu":true})",
         R"([{"kind":"theme-toggle"},{"kind":"user-menu"}])"},
        {R"({"actions":[{"kind":"user-menu","x":1}],"userMenu":true})",
         R"([{"kind":"user-menu","x":1}])"},
        {R"({"userMenu":{"sections":[],"items":[1],"showUserCenter":false,"labels":{"a":"b"},"extra":1}})",
         R"([{"kind":"user-menu","labels":{"a":"b"},"showUserCenter":false,"items":[1],"sections":[]}])"},
        {R"({"userMenu":{"labels":"no","items":{}}})", R"([{"kind":"user-menu"}])"},
        {R"({"actions":[{"kind":"user-menu","labels":{"a":"1","signOut":"Out"},"items":[1]}],
            "userMenu":{"labels":{"signOut":"Leave","b":"2"},"items":[2],"showUserCenter":false}})",
         R"([{"kind":"user-menu","labels":{"a":"1","signOut":"Leave","b":"2"},"items":[1,2],"showUserCenter":false}])"},
        {R"({"actions":[{"kind":"user-menu","labels":"bad","items":"bad"}],"userMenu":{}})",
         R"([{"kind":"user-menu","labels":{},"items":"bad"}])"},
        {R"({"actions":[{"kind":"user-menu","items":"bad"}],"userMenu":{"items":[3]}})",
         R"([{"kind":"user-menu","items":[3]}])"},
        {R"({"actions":["user-menu",{"kind":"user-menu"}],"userMenu":{"items":[3]}})",
         R"(["user-menu",{"kind":"user-menu","items":[3]}])"},
    };
    for (const auto& [props, want] : table) EXPECT_EQ(normalize(props), want) << props;
    // Two null pointers give the same answer as the "{}" row: no list, and not an empty one.
    EXPECT_EQ(session_header::normalize_user_menu_actions(nullptr, nullptr), std::nullopt);
}

}  // namespace
