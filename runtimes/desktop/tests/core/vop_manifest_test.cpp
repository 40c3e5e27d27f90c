/*
 * Checks how a manifest's JSON text becomes a VopManifest and its VopPageRef entries, and what
 * error text comes back when it does not. Tests go through manifest_ok or manifest_error, which
 * wrap VopManifest::deserialize, while page builds a one-page manifest around a single entry.
 * Expected errors include line and column, so a change in where the reader stops shows up as a
 * failed string comparison. The last two tests cover the page entry alone: which keys it keeps,
 * and when it demands a login.
 */
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/json_reader.hpp"
#include "core/vop_manifest.hpp"

using core::JsonValue;

namespace {

// A parse failure is recorded without stopping the test. GoogleTest's ASSERT macros need a
// function returning void, so this one uses EXPECT and hands back a default manifest for the
// caller's remaining checks.
VopManifest manifest_ok(std::string_view text) {
    auto m = VopManifest::deserialize(text);
    EXPECT_TRUE(m.has_value()) << text << ": " << (m ? "" : m.error());
    return m ? *m : VopManifest{};
}

// An unexpected success returns an empty string, so the caller's comparison with the expected
// message fails as well.
std::string manifest_error(std::string_view text) {
    auto m = VopManifest::deserialize(text);
    EXPECT_FALSE(m.has_value()) << text;
    return m ? std::string() : m.error();
}

VopPageRef page(std::string_view entry) {
    // The entry is pasted in unescaped and must be one complete JSON value. With {} the text
    // becomes {"defaultPage":"p","pages":{"p":{}}}.
    std::string text = R"({"defaultPage":"p","pages":{"p":)";
    text.append(entry).append("}}");
    return manifest_ok(text).pages.at("p");
}

}  // namespace

TEST(VopManifest, OnlyDefaultPageIsRequired) {
    // An empty defaultPage is present and therefore accepted. The unknown keys are skipped whole,
    // nested array and object included, which is why the result still equals a default manifest.
    VopManifest m = manifest_ok(R"({"defaultPage":"","name":"ignored","version":[1,{"x":2}]})");
    EXPECT_EQ(m, VopManifest{});
    EXPECT_EQ(manifest_error("{}"), "missing field `defaultPage` at line 1 column 2");
    // The error points at the closing brace, column 13, and not at the space that follows it in
    // column 14.
    EXPECT_EQ(manifest_error(R"({"title":"t"} )"), "missing field `defaultPage` at line 1 column 13");
}

TEST(VopManifest, ReadsEveryField) {
    VopManifest m = manifest_ok(R"({
        "defaultPage": "home", "title": "App", "tone": "editorial", "palette": "blue",
        "fontPair": "mono", "mode": "dark", "locales": ["en", "fr"],
        "pages": {"home": {"tree": "pages/home.json", "title": "Home"}, "about": {}},
        "wrapper": "wrapper.json", "contextChat": {"defaultChannel": "#ops"}
    })");
    EXPECT_EQ(m.default_page, "home");
    EXPECT_EQ(m.title, "App");
    EXPECT_EQ(m.tone, "editorial");
    EXPECT_EQ(m.palette, "blue");
    EXPECT_EQ(m.font_pair, "mono");
    EXPECT_EQ(m.mode, "dark");
    EXPECT_EQ(m.locales, (std::vector<std::string>{"en", "fr"}));
    ASSERT_EQ(m.pages.size(), 2u);
    EXPECT_EQ(m.pages.at("home").tree, "pages/home.json");
    // An empty entry is still a page: "about" counts towards the size of 2 and holds only
    // defaults.
    EXPECT_EQ(m.pages.at("about"), VopPageRef{});
    EXPECT_EQ(m.wrapper, "wrapper.json");
    ASSERT_TRUE(m.context_chat);
    // The slug comes back without the leading # of the defaultChannel text.
    EXPECT_EQ(m.context_chat->resolve_channel_slug("home"), "ops");
}

TEST(VopManifest, ReadErrors) {
    struct Row {
        const char* text;
        const char* error;
    };
    // Columns count from 1 and depend on the kind of value. A wrong scalar is reported at its last
    // character: null in the title row fills columns 28 to 31, giving 31. A wrong array is
    // reported just before its bracket: pages has [ at column 28, giving 27. A repeated field is
    // reported at the closing quote of its second key. A contextChat that fits no variant is
    // reported one past the value, at the manifest's closing brace: "yes" ends at 38, giving 39.
    const Row rows[] = {
        {R"({"defaultPage":"a","title":"x","title":"y"})", "duplicate field `title` at line 1 column 38"},
        {R"({"defaultPage":"a","title":null})", "invalid type: null, expected a string at line 1 column 31"},
        {R"({"defaultPage":"a","locales":null})", "invalid type: null, expected a sequence at line 1 column 33"},
        {R"({"defaultPage":"a","pages":[]})", "invalid type: sequence, expected a map at line 1 column 27"},
        {R"({"defaultPage":"a","pages":{"p":"x"}})",
         "invalid type: string \"x\", expected struct VopPageRef at line 1 column 35"},
        {R"({"defaultPage":"a","pages":{"p":["x"]}})",
         "invalid type: sequence, expected struct VopPageRef at line 1 column 32"},
        {R"({"defaultPage":"a","pages":{"p":{"tree":"a","tree":"b"}}})",
         "duplicate field `tree` at line 1 column 50"},
        {R"({"defaultPage":"a","pages":{"p":{"wrapper":"no"}}})",
         "invalid type: string \"no\", expected a boolean at line 1 column 47"},
        {R"({"defaultPage":"a","pages":{"p":{"tree":null}}})",
         "invalid type: null, expected a string at line 1 column 44"},
        {R"({"defaultPage":"a","contextChat":"yes"})",
         "data did not match any variant of untagged enum RawContextChat at line 1 column 39"},
        {R"({"defaultPage":"a","contextChat":1})",
         "data did not match any variant of untagged enum RawContextChat at line 1 column 35"},
        {R"({"defaultPage":"a","contextChat":{"pageChannels":null}})",
         "data did not match any variant of untagged enum RawContextChat at line 1 column 55"},
        {"[]", "invalid length 0, expected struct VopManifest with 10 elements at line 1 column 2"},
        {R"(["a","t",null,null,null,null,[],{},null,null,1])", "trailing characters at line 1 column 46"},
        {"\"app\"", "invalid type: string \"app\", expected struct VopManifest at line 1 column 5"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"defaultPage":"a"} x)", "trailing characters at line 1 column 21"},
    };
    for (const auto& row : rows) EXPECT_EQ(manifest_error(row.text), row.error) << row.text;
}

TEST(VopManifest, NullOptionalsAndRepeatedPageIds) {
    // Page ids are map keys, so a repeat replaces the earlier entry, unlike a repeated struct
    // field such as title or tree, which is an error.
    VopManifest m = manifest_ok(
        R"({"defaultPage":"a","tone":null,"wrapper":null,"contextChat":null,)"
        R"("pages":{"p":{"tree":"one"},"p":{"tree":"two"}}})");
    EXPECT_FALSE(m.tone);
    EXPECT_FALSE(m.wrapper);
    EXPECT_FALSE(m.context_chat);
    ASSERT_EQ(m.pages.size(), 1u);
    EXPECT_EQ(m.pages.at("p").tree, "two");
}

TEST(VopManifest, ArrayFormGivesFieldsByPosition) {
    // One element is enough because only defaultPage is required; positions left out keep their
    // defaults.
    VopManifest m = manifest_ok(R"(["home"])");
    EXPECT_EQ(m.default_page, "home");
    EXPECT_EQ(m.title, "");
    // All ten positions are filled, with null standing in for an optional that is skipped. The
    // last one shows that contextChat accepts true, though ReadErrors has it refusing 1 and "yes".
    VopManifest full = manifest_ok(R"(["home","T",null,"blue",null,null,["en"],{"home":{}},"w.json",true])");
    EXPECT_EQ(full.palette, "blue");
    EXPECT_EQ(full.locales, std::vector<std::string>{"en"});
    EXPECT_TRUE(full.context_chat);
}

TEST(VopManifest, OptionalManifestInsideCompileOutput) {
    // Two layers are tested separately: the outer result says whether the text parsed, the inner
    // optional whether there was a manifest. The text null parses well and holds none.
    auto none = core::parse_optional_manifest("null");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    auto some = core::parse_optional_manifest(R"({"defaultPage":"x"})");
    ASSERT_TRUE(some && some->has_value());
    EXPECT_EQ((*some)->default_page, "x");
    // Nested: "missing field" is placed behind the manifest's own closing brace.
    auto nested = core::read_json_text<std::optional<VopManifest>>(
        R"({"manifest":{"title":"t"}})", [](core::JsonReader& r) {
            std::optional<VopManifest> m;
            r.take_object("struct Out", [&](std::string_view) { m = core::read_optional_manifest(r); });
            return m;
        });
    ASSERT_FALSE(nested);
    // The inner object closes at column 25 and the outer one at 26, so the number shows which
    // object the error belongs to.
    EXPECT_EQ(nested.error(), "missing field `defaultPage` at line 1 column 25");
}

TEST(VopPageRef, ReadsEntryWithExtraKeysInFileOrder) {
    // The keys zeta, mode and explorer have no member in the entry and land in extra. The second
    // zeta replaces the value but keeps the first one's place, so extra starts with "zeta":2.
    VopPageRef p = page(
        R"({"tree":"t.vop","title":"T","tone":"bold","palette":"warm","fontPair":"mono",)"
        R"("wrapper":false,"access":{"requireLogin":true},"configDir":"cfg",)"
        R"("zeta":1,"mode":"dark","zeta":2,"explorer":{"a":1}})");
    EXPECT_EQ(p.tree, "t.vop");
    EXPECT_EQ(p.title, "T");
    EXPECT_EQ(p.tone, "bold");
    EXPECT_EQ(p.palette, "warm");
    EXPECT_EQ(p.font_pair, "mono");
    EXPECT_EQ(p.wrapper, false);
    EXPECT_EQ(p.access->to_string(), R"({"requireLogin":true})");
    EXPECT_EQ(p.config_dir, "cfg");
    EXPECT_EQ(JsonValue(p.extra).to_string(), R"({"zeta":2,"mode":"dark","explorer":{"a":1}})");

    // Null means absent for wrapper and title, but access keeps it as a JSON null. requires_login
    // depends on that difference: an entry without access may be open, while one with
    // "access":null needs a login.
    VopPageRef nulls = page(R"({"wrapper":null,"access":null,"title":null})");
    EXPECT_FALSE(nulls.wrapper);
    EXPECT_FALSE(nulls.title);
    ASSERT_TRUE(nulls.access.has_value());
    EXPECT_TRUE(nulls.access->is_null());
}

TEST(VopPageRef, RequiresLoginDecidesFromTheEntryAlone) {
    struct Row {
        const char* entry;
        bool requires_login;
    };
    // The answer is false only where the entry is fully understood. A key that isn't recognised, a
    // misspelt or wrongly cased one included, gives true, and so does an access that is no object,
    // has a further key, or holds a requireLogin that is no boolean. A configDir that isn't blank
    // also gives true unless requireLogin is explicitly false; an empty access object does not
    // lift it.
    const Row rows[] = {
        {"{}", false},
        {R"({"tree":"a","mode":"dark","explorer":{"x":1},"scaffoldDir":"d","scaffoldPattern":"p"})", false},
        {R"({"configDir":"settings"})", true},
        {R"({"configDir":" \t "})", false},
        {R"({"configDir":"settings","access":{"requireLogin":false}})", false},
        {R"({"access":{"requireLogin":true}})", true},
        {R"({"access":{}})", false},
        {R"({"access":{},"configDir":"c"})", true},
        {R"({"access":null})", true},
        {R"({"access":[]})", true},
        {R"({"access":"public"})", true},
        {R"({"access":0})", true},
        {R"({"access":false})", true},
        {R"({"access":{"requireLogin":false,"minRole":"admin"}})", true},
        {R"({"access":{"requireLogin":"false"},"configDir":"c"})", true},
        {R"({"access":{"requireLogin":null}})", true},
        {R"({"requireLogin":false})", true},
        {R"({"tree":"a","chrome":false})", true},
        {R"({"Mode":"dark"})", true},
        {R"({"acess":{"requireLogin":false}})", true},
    };
    for (const auto& row : rows) EXPECT_EQ(page(row.entry).requires_login(), row.requires_login) << row.entry;
}
