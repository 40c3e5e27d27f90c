/*
 * Checks key-value cards at two levels: the rows worked out from `data` and `fields`, and the
 * drawn cards with their copy buttons. The row tests compare the computed list directly, while the
 * others draw a node, read its ids and texts and click through a surface. Button ids join the
 * node's identity, the list entry and the positions of card and row, so much of the file pins how
 * those parts are built.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "render/renderer/kv_card.hpp"
#include "render/widgets/widget_fixture.hpp"

namespace {

using render_tests::all_ids;
using render_tests::all_text;
using render_tests::json;
using render_tests::node;
using renderer::KvRow;

class KvCard : public render_tests::WidgetTest {
protected:
    std::vector<KvRow> rows(std::string_view data, std::string_view fields) {
        // An empty argument becomes JSON null, so kv_rows is told that the member is absent. That
        // differs from `[]`, a list that is present but empty and gives no rows even when data has
        // some.
        const auto d = json(data.empty() ? "null" : data);
        const auto f = json(fields.empty() ? "null" : fields);
        return renderer::kv_rows(d.if_object(), f.if_array(), *w.store, {}, {});
    }
    static std::string hex(const void* p) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%zx", reinterpret_cast<std::uintptr_t>(p));
        return buf;
    }
};

TEST_F(KvCard, RowsFromDataOrFields) {
    w.store->page_session().apply_session_ctx({{"name", core::JsonValue("Ada")}});
    struct Case {
        const char* data;
        const char* fields;
        std::vector<KvRow> expected;
    };
    // A row is label, text, monospace and copyable. Data rows keep the order written in the JSON:
    // the `$` key comes last although it sorts before the letters. Zero is a value and not empty.
    // The label map is not applied to the dash of a missing value, so `missing` does not become
    // `dash`, and the field "junk", which is not an object, still takes a row with an empty label.
    const std::vector<Case> cases = {
        // Data rows: labels unexpanded, null as "—", the empty string kept empty.
        {R"({"a":1,"b":null,"c":"","${$session.name}":true})",
         "",
         {{"a", "1", false, false},
          {"b", "—", false, false},
          {"c", "", false, false},
          {"${$session.name}", "Yes", false, false}}},
        {R"({"a":1})", "[]", {}},
        {"", "", {}},
        // An empty value shows "—" unless hidden; a `value` member, even null, wins over data.
        {R"({"x":"","y":5})",
         R"([{"key":"x"},{"key":"x","hideWhenEmpty":true},{"key":"y","value":null},
             {"key":"y","hideWhenEmpty":"true","value":[]},{"key":"y","label":"Y ${$session.name}"}])",
         {{"x", "—", false, false},
          {"y", "—", false, false},
          {"y", "—", false, false},
          {"Y Ada", "5", false, false}}},
        // Labels map the formatted text to a template; a non-string mapping keeps the text.
        {R"({"n":7,"m":7,"z":0,"o":{}})",
         R"([{"key":"n","labels":{"7":"seven ${$session.name}"}},{"key":"m","labels":{"7":7}},
             {"key":"z"},{"key":"o"},{"key":"missing","labels":{"—":"dash"}}])",
         {{"n", "seven Ada", false, false},
          {"m", "7", false, false},
          {"z", "0", false, false},
          {"o", "{}", false, false},
          {"missing", "—", false, false}}},
        // Flags are JSON booleans only; `code` stands in for `monospace`.
        {R"({"k":"v"})",
         R"([{"key":"k","code":true,"monospace":false},{"key":"k","monospace":"true"},
             {"key":"k","copyable":true},{"key":"k","copyable":1},"junk"])",
         {{"k", "v", true, false},
          {"k", "v", false, false},
          {"k", "v", false, true},
          {"k", "v", false, false},
          {"", "—", false, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.data) + " " + c.fields);
        EXPECT_EQ(rows(c.data, c.fields), c.expected);
    }
}

TEST_F(KvCard, CopyButtonsFollowTheDrawnRowsAndGuardTheClipboard) {
    auto s = surface(draw(R"({"id":"acct","type":"key-value-list","props":{
        "title":"Account","data":{"gone":"","id":"did:x","note":"two\nlines"},
        "fields":[{"key":"gone","hideWhenEmpty":true,"copyable":true},
                  {"key":"id","copyable":true,"monospace":true},
                  {"key":"missing","copyable":true},
                  {"key":"note","copyable":true}]}})"));
    // Numbers count the drawn rows, not the fields: `gone` is hidden, so `id` gets 0. The double
    // hyphen is where the id of a list entry would stand.
    EXPECT_EQ(all_ids(s->root()),
              (std::vector<std::string>{"kv-copy-acct--0", "kv-copy-acct--1", "kv-copy-acct--2"}));
    EXPECT_EQ(all_text(s->root()), "Account|id|did:x|Copy|missing|—|Copy|note|two\nlines|Copy");
    ASSERT_TRUE(ui::dispatch_click(*s, "kv-copy-acct--0"));
    ASSERT_TRUE(ui::dispatch_click(*s, "kv-copy-acct--1"));
    // A value with a line feed is refused: the clipboard keeps what it had.
    ASSERT_TRUE(ui::dispatch_click(*s, "kv-copy-acct--2"));
    // The dash of the missing value is copied as shown. The third click was handled as well but
    // added nothing.
    EXPECT_EQ(clipboard, (std::vector<std::string>{"did:x", "—"}));
    EXPECT_TRUE(w.host->calls.empty());
    const auto* mono = render_tests::find_text(s->root(), "did:x");
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->style.text.family, std::string(theme.font_mono));
}

TEST_F(KvCard, KeysFromNodeIdentityAndListEntry) {
    auto anonymous = node(R"({"type":"key-value-list","props":{"data":{"a":"1"},
                            "fields":[{"key":"a","copyable":true}]}})");
    // A node without an id is known by its address, so this same object has to be drawn; a copy
    // would carry another number.
    EXPECT_EQ(all_ids(draw(anonymous)),
              std::vector<std::string>{"kv-copy-kv-" + hex(&anonymous) + "--0"});
    auto named = node(R"({"id":"card","type":"key-value-list","props":{"data":{"a":"1"},
                        "fields":[{"key":"a","copyable":true}]}})");
    for (const char* entry : {"a", "b", "c"}) {
        const auto ctx = json(std::string(R"({"entry":{"id":")") + entry + "\"}}").as_object();
        EXPECT_EQ(all_ids(draw(named, ctx)),
                  std::vector<std::string>{std::string("kv-copy-card-") + entry + "-0"});
    }
    // `fields` of another type does not fall back to `items`; `items` alone gives the rows.
    EXPECT_EQ(all_text(draw(R"({"type":"key-value-list","props":{"fields":{},
                               "items":[{"key":"i","value":1}],"data":{"d":2}}})")),
              "d|2");
    EXPECT_EQ(
        all_text(draw(R"({"type":"key-value-list","props":{"items":[{"key":"i","value":1}]}})")),
        "i|1");
    EXPECT_EQ(all_text(draw(R"({"type":"key-value-list"})")), "");
}

TEST_F(KvCard, EntityOverviewWrapsCardsOfEqualWidth) {
    auto overview = node(R"({"id":"eo","type":"entity-overview","props":{"cards":[
        {"title":"One","data":{"a":1},"fields":[{"key":"a","copyable":true}]},
        "not a card",
        {"title":"Three","items":[{"key":"c","value":3,"copyable":true}]}]}})");
    auto s = surface(draw(overview), {700, 600});
    const auto& row = s->root();
    // The entry that is no object keeps its place as an empty card, so the third card's button
    // says 2 and not 1.
    ASSERT_EQ(row.children.size(), 3u);
    EXPECT_EQ(all_ids(row), (std::vector<std::string>{"kv-copy-eo--0-0", "kv-copy-eo--2-0"}));
    // Two cards of 344 and a gap of 12 fill the 700 exactly. The third wraps and, alone on its
    // line, grows to the full width.
    EXPECT_FLOAT_EQ(row.children[0].layout.size.width, 344);
    EXPECT_FLOAT_EQ(row.children[1].layout.size.width, 344);
    EXPECT_FLOAT_EQ(row.children[2].layout.size.width, 700);
    EXPECT_EQ(row.children[0].layout.y, row.children[1].layout.y);
    EXPECT_GT(row.children[2].layout.y, row.children[0].layout.y);
    EXPECT_EQ(all_text(row.children[1]), "");

    // An object in place of the list of cards draws no cards at all.
    EXPECT_TRUE(draw(R"({"type":"entity-overview","props":{"cards":{"a":{}}}})").children.empty());
    auto anonymous = node(R"({"type":"entity-overview","props":{"cards":[
        {"data":{"a":1},"fields":[{"key":"a","copyable":true}]}]}})");
    EXPECT_EQ(all_ids(draw(anonymous)),
              std::vector<std::string>{"kv-copy-eo-" + hex(&anonymous) + "--0-0"});
}

}  // namespace
