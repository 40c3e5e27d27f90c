/*
 * Tests the small expression language that fills in text and decides conditions. An expression is
 * looked up in one of three JSON maps, state, session and scope, chosen by its prefix. Conditions
 * compare or test the text of what was found, and templates put that text into strings after
 * translating them. The tests go in that order, from bare path lookup up to whole templates, so a
 * failure in an early one often explains later ones.
 */
#include <gtest/gtest.h>

#include "core/expr.hpp"
#include "core/json.hpp"

using core::JsonObject;
using core::JsonValue;

namespace {

// Bad test data records a failure and gives an empty object, so the test goes on without reading a
// value of the wrong type.
JsonObject object(std::string_view text) {
    auto v = JsonValue::parse(text);
    EXPECT_TRUE(v && v->is_object()) << text;
    return v && v->is_object() ? v->as_object() : JsonObject{};
}

struct Maps {
    JsonObject state;
    JsonObject session;
    JsonObject scope;
};

// Several entries differ in one detail on purpose: 5 and 5.0 are equal numbers with different
// text, "0" and 0 differ in type, and __generate holds both a flat "a.b" key and a nested path of
// the same spelling.
Maps sample_maps() {
    return {
        object(R"({"open":false,"shown":true,"count":5,"ratio":5.0,"zero":0,"fzero":0.0,
                   "name":"Ada","empty":"","no":"no","zero_text":"0","false_text":"false",
                   "items":[],"one":[1],"obj":{},"full":{"k":1},"nil":null,"n":"7","abc":"abc",
                   "a":"x","b":"y","c":true,"user":{"name":"Bo","tags":["t"]},"padded":" 3 "})"),
        object(R"({"user":{"name":"Sam","id":42},"lang":"fr"})"),
        object(R"({"id":7,"title":"T","entry":{"name":"row1","n":{"d":4}},
                   "__params":{"x":"px","deep":{"y":1}},"__result":{"id":"r9"},
                   "__inputs":{"email":"a@b"},"__generate":{"a.b":"gen","a":{"b":"nested"}}})"),
    };
}

}  // namespace

TEST(TemplateLookup, DottedPathsFollowObjectsOnly) {
    JsonObject o = object(R"({"a":{"b":{"c":1}},"items":[{"x":1}],"":{"":2},"a.b":3})");
    struct Row {
        const char* path;
        const char* found;  // written JSON, or nullptr for none
    };
    // A path is split at its dots, and empty parts are real keys. The empty path therefore finds
    // the "" entry, and "." goes one level further to 2. "a.b" reaches the nested object and not
    // the key spelled "a.b", and arrays cannot be indexed.
    const Row rows[] = {
        {"a.b.c", "1"}, {"a.b", R"({"c":1})"}, {"a.x", nullptr}, {"a.b.c.d", nullptr},
        {"items.0", nullptr}, {"", R"({"":2})"}, {".", "2"}, {"a..b", nullptr}, {"a.b", R"({"c":1})"},
    };
    for (const auto& row : rows) {
        const JsonValue* v = core::lookup_dotted(o, row.path);
        if (row.found == nullptr) {
            EXPECT_EQ(v, nullptr) << row.path;
        } else {
            ASSERT_NE(v, nullptr) << row.path;
            EXPECT_EQ(v->to_string(), row.found) << row.path;
        }
    }
}

TEST(TemplateLookup, ReferencesPickTheirMapByPrefix) {
    Maps m = sample_maps();
    struct Row {
        const char* expr;
        const char* found;
    };
    // The leading $ is optional, and a ${ } wrapper with spaces around it is removed first. The
    // args prefix reads scope directly, while params and urlParams share its __params object,
    // result uses __result and input uses __inputs. For generate, the flat key "a.b" wins over the
    // nested value. A name with no known prefix finds nothing, except entry, which works alone or
    // with a path.
    const Row rows[] = {
        {"$state.name", "\"Ada\""},
        {"state.name", "\"Ada\""},
        {"  ${ $state.user.name }  ", "\"Bo\""},
        {"${state.name}", "\"Ada\""},
        {"$session.user.id", "42"},
        {"session.lang", "\"fr\""},
        {"$args.id", "7"},
        {"args.title", "\"T\""},
        {"$params.x", "\"px\""},
        {"params.deep.y", "1"},
        {"$urlParams.x", "\"px\""},
        {"urlParams.deep", R"({"y":1})"},
        {"$result.id", "\"r9\""},
        {"result.id", "\"r9\""},
        {"$input.email", "\"a@b\""},
        {"input.email", "\"a@b\""},
        {"generate.a.b", "\"gen\""},
        {"entry", R"({"name":"row1","n":{"d":4}})"},
        {"entry.name", "\"row1\""},
        {"$entry.n.d", "4"},
        {"$state.missing", nullptr},
        {"$state.", nullptr},
        {"name", nullptr},
        {"args", nullptr},
        {"$args.__params", R"({"x":"px","deep":{"y":1}})"},
        {"entryx", nullptr},
        {"$state.user.tags.0", nullptr},
    };
    for (const auto& row : rows) {
        const JsonValue* v = core::lookup_expr_json(row.expr, m.state, m.session, m.scope);
        if (row.found == nullptr) {
            EXPECT_EQ(v, nullptr) << row.expr;
        } else {
            ASSERT_NE(v, nullptr) << row.expr;
            EXPECT_EQ(v->to_string(), row.found) << row.expr;
        }
    }
}

TEST(TemplateLookup, ReservedKeysMustHoldObjects) {
    // The reserved keys hold a string, an array and a number here, and __inputs is absent. Each of
    // these must read as not found.
    JsonObject scope = object(R"({"__params":"x","__result":[1],"__generate":5})");
    JsonObject empty;
    for (const char* expr : {"$params.x", "$result.0", "generate.a", "$input.a"}) {
        EXPECT_EQ(core::lookup_expr_json(expr, empty, empty, scope), nullptr) << expr;
    }
}

TEST(TemplateLookup, ScalarTextOfValues) {
    struct Row {
        const char* json;
        const char* text;
    };
    // Numbers keep the form they were written in, so 2.0 does not become 2. Null, arrays and
    // objects have no scalar text and give an empty string.
    const Row rows[] = {{"\"a b\"", "a b"}, {"5", "5"},      {"-5", "-5"},   {"2.0", "2.0"},
                        {"1.5", "1.5"},     {"true", "true"}, {"false", "false"}, {"null", ""},
                        {"[1]", ""},        {"{\"a\":1}", ""}};
    for (const auto& row : rows) {
        EXPECT_EQ(core::scalar_to_string(*JsonValue::parse(row.json)), row.text) << row.json;
    }
}

TEST(Conditions, EvaluateAgainstTheMaps) {
    Maps m = sample_maps();
    struct Row {
        const char* condition;
        bool result;
    };
    // Equality compares text, so 5.0 does not equal 5, and an unresolved reference stands for its
    // own spelling: $state.missing equals itself but not ''. The ordering operators read numbers,
    // and fail when an operand is missing, not numeric, infinite or NaN. A leading ! negates the
    // whole comparison after it. && binds tighter than ||: "shown || open && open" is true ||
    // (false && false), which is true, whereas reading from left to right would give false. An
    // empty condition or an empty side of || counts as true.
    const Row rows[] = {
        {"", true},
        {"   ", true},
        {"$state.open ||", true},
        {"&&", true},
        {"!", true},
        {"true", true},
        {"false", false},
        {"!true", false},
        {"!false", true},
        {"!$state.open", true},
        {"!!$state.open", false},
        {"!! $state.shown", true},
        {"!$state.name == 'x'", true},
        {"!$state.name == 'Ada'", false},
        {"!= 'a'", true},
        {"$state.count == 5", true},
        {"$state.ratio == 5", false},
        {"$state.ratio == 5.0", true},
        {"$state.a == $state.b", false},
        {"$state.a == x", true},
        {"$state.name == \"'Ada'\"", true},
        {"$state.name != 'Ada'", false},
        {"$state.missing == ''", false},
        {"$state.missing == $state.missing", true},
        {"$state.nil == ''", true},
        {"$state.items == ''", true},
        {"$state.obj == ''", true},
        {"'quoted' == quoted", true},
        {"$state.items", false},
        {"$state.one", true},
        {"$state.obj", false},
        {"$state.full", true},
        {"$state.zero_text", true},
        {"$state.no", true},
        {"$state.empty", false},
        {"$state.false_text", false},
        {"$state.zero", false},
        {"$state.fzero", false},
        {"$state.nil", false},
        {"$state.missing", false},
        {"$state.n > 3", true},
        {"$state.n < 3", false},
        {"$state.missing > 3", false},
        {"$state.abc >= 3", false},
        {"1e400 > 1", false},
        {"1e400 < 1", false},
        {"1e-400 < 1", true},
        {"-1e-400 <= 0", true},
        {"1e-99999999999999999999 < 1", true},
        {"4e-324 > 0", true},
        {"-1e400 < 0", false},
        {"nan < 1", false},
        {"$state.padded >= 3", true},
        {"-1.5e3 < .5", true},
        {"7. <= 7", true},
        {"+2 > 1", true},
        {"inf > 1", false},
        {"$state.count >= 5", true},
        {"$state.count <= 4", false},
        {"$session.user.id > 41", true},
        {"$state.shown || $state.open && $state.open", true},
        {"$state.open || $state.shown && $state.c", true},
        {"$state.open || $state.shown && $state.open", false},
        {"state.shown", true},
        {"${$state.shown}", true},
        {"$args.id == 7", true},
        {"entry.name == row1", true},
        {"$params.x == px", true},
        {"$state.name == 'a || b'", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(core::eval_expr_str(row.condition, m.state, m.session, m.scope), row.result)
            << row.condition;
    }
}

TEST(Conditions, OperandsResolveOrStayLiteral) {
    Maps m = sample_maps();
    EXPECT_EQ(core::resolve_expr_value("$state.count", m.state, m.session, m.scope), "5");
    // Quotes keep a reference from being looked up, so its text comes back as written.
    EXPECT_EQ(core::resolve_expr_value("\"$state.count\"", m.state, m.session, m.scope), "$state.count");
    // Both layers of quotes are removed, but the spaces inside them stay.
    EXPECT_EQ(core::resolve_expr_value("\"' a '\"", m.state, m.session, m.scope), " a ");
    // A reference that finds nothing is returned unchanged, which is why conditions can compare it
    // as literal text.
    EXPECT_EQ(core::resolve_expr_value("$state.nope", m.state, m.session, m.scope), "$state.nope");
}

TEST(Templates, ExpandTranslationsLocaleAndReferences) {
    Maps m = sample_maps();
    // The "en" table doubles as the fallback when a locale has no entry for a key or no table at
    // all. "nested" and "with_ref" hold markers of their own, to show which steps still run on
    // translated text.
    const core::LocaleTables tables = {
        {"en", {{"greeting", "Hello"}, {"only_en", "English"}, {"nested", "$t(greeting)"},
                {"with_ref", "Hi ${$state.name} ($locale)"}}},
        {"fr", {{"greeting", "Bonjour"}}},
    };
    struct Row {
        const char* locale;
        const char* text;
        const char* result;
    };
    // Translation is done once, so a $t marker that comes out of a table stays as it is, but
    // $locale and ${ } in the translated text are still expanded. A key found nowhere is replaced
    // by the key itself, spaces included. Inside ${ }, a missing value becomes empty text. A bare
    // reference is replaced only when it is the whole string, so a leading space or following
    // words leave it alone. If missing, $state and $args references remain, while $result gives an
    // empty string.
    const Row rows[] = {
        {"fr", "$t(greeting), $t(greeting)", "Bonjour, Bonjour"},
        {"fr", "$t(only_en)", "English"},
        {"de", "$t(greeting)", "Hello"},
        {"fr", "$t(menu.none)", "menu.none"},
        {"fr", "$t(open", "$t(open"},
        {"fr", "$t( greeting)", " greeting"},
        {"fr", "$t(nested)", "$t(greeting)"},
        {"en", "$t(with_ref)", "Hi Ada (en)"},
        {"fr", "lang=$locale/$locale", "lang=fr/fr"},
        {"fr", "Hello ${$session.user.name}!", "Hello Sam!"},
        {"fr", "Hello ${$session.user.missing}!", "Hello !"},
        {"fr", "${ $state.count }/${state.ratio}", "5/5.0"},
        {"fr", "${}", ""},
        {"fr", "${a", "${a"},
        {"fr", "${$state.user}", ""},
        {"fr", "${$state.name}$state.count", "Ada$state.count"},
        {"fr", "$args.id", "7"},
        {"fr", "$args.missing", "$args.missing"},
        {"fr", "$state.name", "Ada"},
        {"fr", "$state.missing", "$state.missing"},
        {"fr", "$session.lang", "fr"},
        {"fr", "$result.id", "r9"},
        {"fr", "$result.missing", ""},
        {"fr", "$input.email", "a@b"},
        {"fr", "$params.deep.y", "1"},
        {"fr", "$urlParams.x", "px"},
        {"fr", "$state.name is here", "$state.name is here"},
        {"fr", " $state.name", " $state.name"},
        {"fr", "plain text", "plain text"},
        {"fr", "${generate.a.b}", "gen"},
        {"fr", "${$state.name", "${$state.name"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(core::resolve_vop_string(row.text, row.locale, tables, m.state, m.session, m.scope),
                  row.result)
            << row.text;
    }
}

// A whole-string $result reference becomes empty text for a missing field only if __result is an
// object. Here it is a string, and __params is absent altogether, so both references come back
// unchanged.
TEST(Templates, ReservedWholeReferencesNeedTheirObject) {
    JsonObject empty;
    JsonObject scope = object(R"({"__result":"not an object"})");
    const core::LocaleTables no_tables;
    EXPECT_EQ(core::resolve_vop_string("$result.id", "en", no_tables, empty, empty, scope), "$result.id");
    EXPECT_EQ(core::resolve_vop_string("$params.x", "en", no_tables, empty, empty, empty), "$params.x");
    // With no tables at all, not even the English fallback, the key stands in for its translation.
    EXPECT_EQ(core::resolve_vop_string("$t(k)", "en", no_tables, empty, empty, empty), "k");
}
