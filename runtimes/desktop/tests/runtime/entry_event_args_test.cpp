/*
 * Checks the arguments built for an event on an entry, and the lookup of an entry's fields as
 * text. The arguments hold the path, the id, the entry itself and a flat item merged from the
 * entry's content and meta. With derive rules, a _derived object is added inside the entry, its
 * values worked out from fields named in the same dotted way as in the lookup. Results are mostly
 * compared as JSON text, so the order of members counts too.
 */
#include "runtime/entry_event_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table_rows.hpp"

namespace {

using runtime_tests::entry_from;
using runtime_tests::expect_rows;
using runtime_tests::json;

using core::JsonObject;
using core::JsonValue;

// Content goes into item before meta, and a name already there is kept: "Tom" stays and meta's
// "ignored" is dropped, while size and title are added. The entry member still holds both parts
// unmerged.
TEST(EntryEventArgs, BuildsPathIdEntryAndFlatItemInOrder) {
    const HoxEntry entry = entry_from(
        R"({"id":"cat.jpg","path":"/pets/cat.jpg",
            "content":{"name":"Tom","tags":["a"]},
            "meta":{"size":12,"name":"ignored","title":"T"}})");
    const JsonObject args = runtime::build_entry_event_args(entry);
    EXPECT_EQ(JsonValue(args).to_string(),
              R"({"path":"/pets/cat.jpg","id":"cat.jpg",)"
              R"("entry":{"id":"cat.jpg","path":"/pets/cat.jpg",)"
              R"("content":{"name":"Tom","tags":["a"]},"meta":{"size":12,"name":"ignored","title":"T"}},)"
              R"("item":{"name":"Tom","tags":["a"],"size":12,"title":"T","id":"cat.jpg","path":"/pets/cat.jpg"}})");
}

// The array form gives id, path and, if there is a third element, content. An item without a name
// takes the title, or failing that the id. The content's own id "inner" is kept over the entry's
// "i".
TEST(EntryEventArgs, ItemFallsBackToDisplayTitleForName) {
    const JsonObject bare = runtime::build_entry_event_args(entry_from(R"(["i","/p"])"));
    EXPECT_EQ(JsonValue(*bare.find("item")).to_string(), R"({"id":"i","path":"/p","name":"i"})");

    const JsonObject titled = runtime::build_entry_event_args(
        entry_from(R"(["i","/p",{"id":"inner","title":"Hello"}])"));
    EXPECT_EQ(JsonValue(*titled.find("item")).to_string(),
              R"({"id":"inner","title":"Hello","path":"/p","name":"Hello"})");
}

// The entry's id comes back with its blanks, while strings from content and meta are trimmed and a
// blank one counts as no value. So "title" passes over the content's two spaces to "Meta title",
// whereas "content.title" looks in one place and finds nothing. An empty part of a dotted name is
// a real key: "a..b" goes through the member named "". Array elements cannot be reached by number.
TEST(EntryFieldLookup, ResolvesNamesAsText) {
    const HoxEntry entry = entry_from(
        R"({"id":" id ","path":"","content":{"title":"  ","rating":3.5,"count":2,"flag":true,
            "none":null,"list":[1,"x"],"a":{"":{"b":"deep"}},"shared":"from content"},
            "meta":{"exif":{"model":" X100 ","iso":200},"title":"Meta title","shared":"from meta"}})");
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"id", " id "},
        {" path ", ""},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {" meta.exif.model ", "X100"},
        {"meta.exif", R"({"model":" X100 ","iso":200})"},
        {"meta.exif.iso", "200"},
        {"meta.exif.model.x", std::nullopt},
        {"content.rating", "3.5"},
        {"rating", "3.5"},
        {"count", "2"},
        {"flag", "true"},
        {"none", std::nullopt},
        {"list", R"([1,"x"])"},
        {"list.0", std::nullopt},
        {"a..b", "deep"},
        {"title", "Meta title"},
        {"content.title", std::nullopt},
        {"shared", "from content"},
        {"meta.shared", "from meta"},
        {"Meta.shared", std::nullopt},
        {"content.missing", std::nullopt},
    };
    expect_rows(cases, [&](const std::string& name) {
        return runtime::resolve_entry_field_str(entry, name);
    });
    // An entry without content or meta gives no value for such names rather than failing.
    const HoxEntry bare = entry_from(R"(["i","/p"])");
    EXPECT_EQ(runtime::resolve_entry_field_str(bare, "content.x"), std::nullopt);
    EXPECT_EQ(runtime::resolve_entry_field_str(bare, "meta.x"), std::nullopt);
    EXPECT_EQ(runtime::resolve_entry_field_str(bare, "x"), std::nullopt);
}

TEST(EntryEventArgs, DerivedValuesGoOnlyInsideEntry) {
    const HoxEntry entry = entry_from(
        R"({"id":"d1","path":"/d/d1","content":{"title":" ","name":"Cat","kind":"pdf"},
            "meta":{"kind":"photo"}})");
    // The label skips the blank title and the 5, which is no field name, and takes "Cat". For
    // tone, kind is the content's "pdf", which the map lacks, so "muted" results; metaTone asks
    // for meta.kind and gets "green". A null default is kept in a map rule, while the 7 in
    // notString, not being text, gives an empty string.
    const JsonValue derive = json(R"({
        "label": {"firstOf": ["title", 5, "name"], "default": "x"},
        "nothing": {"firstOf": ["missing", "content.title"]},
        "fallback": {"firstOf": ["missing"], "default": "none"},
        "notString": {"firstOf": [], "default": 7},
        "tone": {"field": "kind", "map": {"photo": "green", "video": {"c": 1}}},
        "metaTone": {"field": "meta.kind", "map": {"photo": "green"}},
        "muted": {"field": "nope", "map": {"photo": "green"}},
        "nullDefault": {"field": "kind", "map": [], "default": null},
        "emptyKey": {"field": 3, "map": {"": "blank"}},
        "ignored": "not a rule",
        "firstOfNotArray": {"firstOf": "name", "field": "kind", "map": {"pdf": 1}}
    })");
    const JsonObject args =
        runtime::build_entry_event_args_with_derive(entry, derive.if_object());
    const JsonObject plain = runtime::build_entry_event_args(entry);
    EXPECT_EQ(JsonValue(*args.find("item")).to_string(), JsonValue(*plain.find("item")).to_string());
    EXPECT_EQ(args.find("_derived"), nullptr);
    EXPECT_EQ(args.find("label"), nullptr);

    const JsonObject& serialized = args.find("entry")->as_object();
    // The size is asserted first because the lines below read a fifth member; _derived follows id,
    // path, content and meta.
    ASSERT_EQ(serialized.size(), 5u);
    EXPECT_EQ(serialized.member_at(4).first, "_derived");
    EXPECT_EQ(serialized.member_at(4).second.to_string(),
              R"({"label":"Cat","nothing":"","fallback":"none","notString":"","tone":"muted",)"
              R"("metaTone":"green","muted":"muted","nullDefault":null,"emptyKey":"blank",)"
              R"("firstOfNotArray":1})");
}

// A null rules pointer leaves _derived out, while an empty rule set still adds it as an empty
// object.
TEST(EntryEventArgs, WithoutRulesEqualsPlainArguments) {
    const HoxEntry entry = entry_from(R"(["i","/p",{"a":1}])");
    EXPECT_EQ(JsonValue(runtime::build_entry_event_args_with_derive(entry, nullptr)).to_string(),
              JsonValue(runtime::build_entry_event_args(entry)).to_string());
    const JsonObject no_rules;
    const JsonObject with_empty = runtime::build_entry_event_args_with_derive(entry, &no_rules);
    EXPECT_EQ(with_empty.find("entry")->as_object().find("_derived")->to_string(), "{}");
}

}  // namespace
