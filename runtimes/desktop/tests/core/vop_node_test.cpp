/*
 * Checks reading, writing, copying and comparing of VopJsonNode trees, and of the lists and maps
 * that hold them. A node can be read straight from text with deserialize or from an already parsed
 * JsonValue with from_value, and several tests run the same input through both to show where they
 * agree and differ. Written text is read back and compared, so reader and writer are held to each
 * other. Error cases pin the exact message and position. The longest test builds its expected tree
 * alongside the text to check lists larger than the reader's chunks.
 */
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/json_reader.hpp"
#include "core/read_stack.hpp"
#include "core/vop_node.hpp"
#include "support/json_text.hpp"

using core::JsonValue;

namespace {

// Failure is recorded but does not end the test; the default node returned lets the caller's other
// checks run.
VopJsonNode node_ok(std::string_view text) {
    auto n = VopJsonNode::deserialize(text);
    EXPECT_TRUE(n.has_value()) << text << ": " << (n ? "" : n.error());
    return n ? *n : VopJsonNode{};
}

std::string node_error(std::string_view text) {
    auto n = VopJsonNode::deserialize(text);
    EXPECT_FALSE(n.has_value()) << text;
    return n ? std::string() : n.error();
}

using test_support::json;

// What a default node writes: id and type are plain strings and come out empty, the other ten
// members come out as null instead of being left out.
constexpr const char* kAllNull =
    R"({"id":"","type":"","$ref":null,"props":null,"src":null,"bind":null,"propBind":null,)"
    R"("state":null,"visible":null,"events":null,"children":null,"testId":null})";

// Node objects nested through `children`, `levels` deep, the innermost given as text.
std::string nested_nodes(int levels, std::string_view innermost) {
    std::string s;
    // Counting starts at 1 because the innermost text is itself a level. Three levels around {}
    // give {"children":[{"children":[{}]}]}.
    for (int i = 1; i < levels; ++i) s += R"({"children":[)";
    s += innermost;
    for (int i = 1; i < levels; ++i) s += "]}";
    return s;
}

}  // namespace

TEST(VopJsonNode, EmptyObjectAndEmptyArrayGiveDefaults) {
    // Whitespace before, inside and after the value is accepted, line breaks included.
    for (const char* text : {"{}", "[]", " \n{ } \r\n\t"}) {
        VopJsonNode n = node_ok(text);
        EXPECT_EQ(n, VopJsonNode{}) << text;
        EXPECT_EQ(n.to_json_string(), kAllNull) << text;
    }
}

TEST(VopJsonNode, ReadsAndWritesEveryMemberInDeclarationOrder) {
    // The members come in reverse of the written order, so matching output proves that the writer
    // uses its own order. Inside props the input order stays, z before a.
    const std::string text =
        R"({"testId":"t","children":[{"type":"text"}],"events":{"click":{"target":"x"}},)"
        R"("visible":"$state.open","state":{"open":false},"propBind":{"label":"a.b"},)"
        R"("bind":"b","src":"s","props":{"z":1,"a":"x"},"$ref":"content","type":"view","id":"root",)"
        R"("unknownKey":{"style":[1,2,{"x":null}]}})";
    VopJsonNode n = node_ok(text);
    EXPECT_EQ(n.id, "root");
    EXPECT_EQ(n.ref, "content");
    ASSERT_TRUE(n.children && n.children->size() == 1);
    EXPECT_EQ((*n.children)[0].type, "text");
    const std::string written = n.to_json_string();
    // unknownKey is gone, because unknown members are skipped on reading. Nested nodes and event
    // bindings are also written in full, each absent member as null.
    EXPECT_EQ(written,
              R"({"id":"root","type":"view","$ref":"content","props":{"z":1,"a":"x"},"src":"s",)"
              R"("bind":"b","propBind":{"label":"a.b"},"state":{"open":false},"visible":"$state.open",)"
              R"("events":{"click":{"target":"x","when":null,"set":null,"exec":null,"args":null,)"
              R"("applyResult":null,"reloadOnSuccess":null,"afterSuccess":null,"navigate":null,)"
              R"("page":null,"action":null,"locale":null,"open":null,"close":null}},)"
              R"("children":[{"id":"","type":"text","$ref":null,"props":null,"src":null,"bind":null,)"
              R"("propBind":null,"state":null,"visible":null,"events":null,"children":null,"testId":null}],)"
              R"("testId":"t"})");
    // The two ways of writing must give the same text, and the two ways of reading must restore
    // the same node. The written nulls have to read as absent for that to hold.
    EXPECT_EQ(n.to_value().to_string(), written);
    EXPECT_EQ(node_ok(written), n);
    auto from_value = VopJsonNode::from_value(json(written));
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(*from_value, n);
}

TEST(VopJsonNode, NullOptionalMembersReadAsAbsent) {
    // id and type are missing from this list because they are not optional: null there is an
    // error, as ReadErrorsCarryTheirPosition shows.
    VopJsonNode n = node_ok(
        R"({"$ref":null,"src":null,"bind":null,"testId":null,"props":null,"state":null,)"
        R"("propBind":null,"events":null,"children":null,"visible":null})");
    EXPECT_EQ(n, VopJsonNode{});
    EXPECT_EQ(n.to_json_string(), kAllNull);
}

TEST(VopJsonNode, VisibleKeepsWhateverValueWasGiven) {
    // The value is stored without being judged, so false and 0 count as present, and a string such
    // as "a == b" stays plain text.
    for (const char* v : {"false", "0", "\"a == b\"", "[1]", R"({"k":true})"}) {
        std::string text = R"({"visible":)";
        text.append(v).append("}");
        VopJsonNode n = node_ok(text);
        ASSERT_TRUE(n.visible.has_value()) << v;
        EXPECT_EQ(*n.visible, json(v)) << v;
    }
}

TEST(VopJsonNode, ChildrenPresentButEmptyDiffersFromAbsent) {
    VopJsonNode empty = node_ok(R"({"children":[]})");
    // The optional around the list carries this difference through writing: an empty list gives []
    // and an absent one null.
    ASSERT_TRUE(empty.children.has_value());
    EXPECT_NE(empty.to_json_string().find(R"("children":[])"), std::string::npos);
    EXPECT_NE(node_ok("{}").to_json_string().find(R"("children":null)"), std::string::npos);
}

TEST(VopJsonNode, PropsKeepFirstPlaceAndLastValue) {
    // Overwriting b changes its value from 1 to 3 but leaves it ahead of a. Keys inside props are
    // free data, so a repeat is no error here.
    VopJsonNode n = node_ok(R"({"props":{"b":1,"a":2,"b":3}})");
    EXPECT_EQ(JsonValue(*n.props).to_string(), R"({"b":3,"a":2})");
}

TEST(VopJsonNode, KeysMatchExactly) {
    // Wrong case or a trailing space makes a key unknown, so its value is dropped without an
    // error.
    VopJsonNode n = node_ok(R"({"ID":"x","Type":"y","props ":{}})");
    EXPECT_EQ(n, VopJsonNode{});
}

TEST(VopJsonNode, ReadErrorsCarryTheirPosition) {
    struct Row {
        std::string text;
        std::string error;
    };
    // Positions follow the reader's progress. A wrong scalar is reported at its last character and
    // a wrong container one column before its bracket. A null still counts as a first occurrence,
    // so the second src fails. A binding that fits no variant is reported one past its end: it
    // closes at column 32, giving 33. In the last row the thirteenth element starts at column 60,
    // where the reader expected the array to end.
    const Row rows[] = {
        {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
        {R"({"type":null})", "invalid type: null, expected a string at line 1 column 12"},
        {R"({"id":7})", "invalid type: integer `7`, expected a string at line 1 column 7"},
        {R"({"src":null,"src":"a"})", "duplicate field `src` at line 1 column 17"},
        {"{\"id\":\"a\",\n \"id\":\"b\"}", "duplicate field `id` at line 2 column 5"},
        {R"({"children":{}})", "invalid type: map, expected a sequence at line 1 column 12"},
        {R"({"children":[null]})", "invalid type: null, expected struct VopJsonNode at line 1 column 17"},
        {R"({"children":["x"]})", "invalid type: string \"x\", expected struct VopJsonNode at line 1 column 16"},
        {R"({"props":[]})", "invalid type: sequence, expected a map at line 1 column 9"},
        {R"({"propBind":{"a":1}})", "invalid type: integer `1`, expected a string at line 1 column 18"},
        {R"({"events":{"click":{"when":true}}})",
         "data did not match any variant of untagged enum VopEventBinding at line 1 column 33"},
        {"null", "invalid type: null, expected struct VopJsonNode at line 1 column 4"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {R"(["a","b",null,null,null,null,null,null,null,null,null,null,null])",
         "trailing characters at line 1 column 60"},
    };
    for (const auto& row : rows) EXPECT_EQ(node_error(row.text), row.error) << row.text;
}

TEST(VopJsonNode, RepeatedKeyFailsInTextButAParsedValueKeepsTheLast) {
    const char* text = R"({"bind":null,"bind":"b"})";
    EXPECT_EQ(node_error(text), "duplicate field `bind` at line 1 column 19");
    // By the time from_value runs, the JSON parser has already merged the two type keys into one
    // holding "text", so there is no repeat left to report.
    auto n = VopJsonNode::from_value(json(R"({"type":"a","type":"text"})"));
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(n->type, "text");
}

TEST(VopJsonNode, ArrayFormTakesMembersByPosition) {
    VopJsonNode two = node_ok(R"(["x","view"])");
    EXPECT_EQ(two.id, "x");
    EXPECT_EQ(two.type, "view");

    // The twelve positions follow the order the writer uses, from id to testId. The child ["c"] is
    // itself in array form, so both forms can be nested.
    const std::string twelve =
        R"(["i","t","r",{"p":1},"s","b",{"k":"v"},{"o":true},false,{"tap":[]},[["c"]],"tid"])";
    VopJsonNode n = node_ok(twelve);
    EXPECT_EQ(n.ref, "r");
    EXPECT_EQ(n.src, "s");
    EXPECT_EQ(n.bind, "b");
    EXPECT_EQ(n.prop_bind->at("k"), "v");
    EXPECT_EQ(*n.visible, JsonValue(false));
    // An empty array under an event is taken as one binding in array form with nothing given, not
    // as an empty list of bindings.
    EXPECT_TRUE(n.events->at("tap").is_single());
    EXPECT_EQ((*n.children)[0].id, "c");
    EXPECT_EQ(n.test_id, "tid");
    auto from_value = VopJsonNode::from_value(json(twelve));
    ASSERT_TRUE(from_value);
    EXPECT_EQ(*from_value, n);

    // A parsed value no longer knows its place in the text, so this error gives the length and no
    // line or column. The text reader reports the same excess as trailing characters.
    auto thirteen = VopJsonNode::from_value(json(R"(["i","t",null,null,null,null,null,null,null,null,null,null,1])"));
    ASSERT_FALSE(thirteen);
    EXPECT_EQ(thirteen.error(), "invalid length 13, expected fewer elements in array");
    EXPECT_EQ(VopJsonNode::from_value(JsonValue(true)).error(),
              "invalid type: boolean `true`, expected struct VopJsonNode");
}

TEST(VopJsonNode, NestingLimitCountsNodeAndChildrenLevels) {
    // Each outer level opens two containers, the node and its children array, and the innermost
    // node opens one. 64 levels therefore open 63 * 2 + 1 = 127, which is accepted.
    EXPECT_TRUE(VopJsonNode::deserialize(nested_nodes(64, R"({"id":"leaf","visible":"x"})")));
    // The first two add one container inside the innermost node, making 128; the third has 64 * 2
    // + 1 = 129. An empty props object counts just as an empty children array does.
    const std::string too_deep[] = {
        nested_nodes(64, R"({"children":[]})"),
        nested_nodes(64, R"({"props":{}})"),
        nested_nodes(65, "{}"),
    };
    for (const auto& text : too_deep) {
        auto n = VopJsonNode::deserialize(text);
        ASSERT_FALSE(n);
        EXPECT_TRUE(n.error().starts_with("recursion limit exceeded at line 1 column ")) << n.error();
    }
}

// Lists long enough to cross the reader's chunk edges, one of them read while its parent's list
// lies across an edge, with every rare member on each node of the inner list: the tree read is the
// tree written, built here by hand rather than by any reader.
TEST(VopJsonNode, ListsAcrossTheReadersChunksReadWhole) {
    // The sizes derive from the reader's own constant so that the lists keep crossing chunk edges
    // if it changes. Were it 16, the outer list would have 39 rows, with an inner list of 19 under
    // row 14, two short of the first edge.
    const std::size_t chunk = core::ReadStack<VopJsonNode>::kChunkItems;
    const std::size_t outer = 2 * chunk + 7;
    const std::size_t nested_at = chunk - 2;
    const std::size_t inner = chunk + 3;
    // These values must match the ones assigned to each cell below. The text ends in a comma
    // because children and testId always follow it.
    const std::string rare =
        R"("$ref":"content","props":{"z":1,"a":"x"},"src":"s","bind":"b","propBind":{"label":"a.b"},)"
        R"("state":{"open":false},"visible":"$state.open","events":{"click":{"target":"x"}},)";
    std::string text = R"({"id":"root","children":[)";
    VopJsonNode expected;
    expected.id = "root";
    expected.children.emplace();
    // The click binding is taken from this small node and copied into each cell.
    VopJsonNode event_source = node_ok(R"({"events":{"click":{"target":"x"}}})");
    for (std::size_t i = 0; i < outer; ++i) {
        if (i > 0) text += ',';
        // The reference is fetched anew each round and used only within it, since adding the next
        // row may move the earlier ones.
        VopJsonNode& row = expected.children->emplace_back();
        row.id = "row" + std::to_string(i);
        row.type = "text";
        text += R"({"id":")" + row.id + R"(","type":"text")";
        if (i == nested_at) {
            text += R"(,"children":[)";
            row.children.emplace();
            for (std::size_t k = 0; k < inner; ++k) {
                if (k > 0) text += ',';
                VopJsonNode& cell = row.children->emplace_back();
                cell.id = "cell" + std::to_string(k);
                cell.ref = "content";
                cell.props = json(R"({"z":1,"a":"x"})").as_object();
                cell.src = "s";
                cell.bind = "b";
                cell.prop_bind = core::NameMap<std::string>{{"label", "a.b"}};
                cell.state = json(R"({"open":false})").as_object();
                cell.visible = JsonValue("$state.open");
                cell.events = event_source.events;
                // The text has "children":[] for each cell, and a present empty list does not
                // equal an absent one.
                cell.children.emplace();
                cell.test_id = "t" + std::to_string(k);
                text += R"({"id":")" + cell.id + R"(",)" + rare + R"("children":[],"testId":")" +
                        *cell.test_id + R"("})";
            }
            text += ']';
        }
        text += '}';
    }
    text += "]}";
    const VopJsonNode read = node_ok(text);
    // The sizes are asserted before the whole comparison, so a lost or doubled item stops the test
    // here with a count.
    ASSERT_TRUE(read.children);
    ASSERT_EQ(read.children->size(), outer);
    ASSERT_TRUE((*read.children)[nested_at].children);
    ASSERT_EQ((*read.children)[nested_at].children->size(), inner);
    EXPECT_TRUE(read == expected);
    auto from_value = VopJsonNode::from_value(json(text));
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_TRUE(*from_value == expected);

    // A read failing deep inside the long lists leaves nothing behind for the next read.
    std::string broken = text;
    // Breaks the last cell of the inner list, after all its other cells have been read. The 11
    // characters replaced include the opening quote and the t, so the id's digits run on from the
    // 1: t18 would become the number 118 where a string is expected.
    broken.replace(broken.rfind(R"("testId":"t)"), 11, R"("testId":1)");
    EXPECT_NE(node_error(broken), "");
    EXPECT_TRUE(node_ok(text) == expected);
    // A list of one must come back with one item, which would fail if items of the broken read
    // were still held.
    EXPECT_EQ(node_ok(R"({"children":[{"id":"only"}]})").children->size(), 1u);
}

TEST(VopJsonNode, CloneSharesNothing) {
    VopJsonNode original = node_ok(R"({"props":{"a":1},"children":[{"id":"c","props":{"x":[1]}}]})");
    // The copy is changed at two depths, in the child's props and in its own. The original must
    // still have x as [1] and still contain a.
    VopJsonNode copy = original.clone();
    (*copy.children)[0].props->insert_or_assign("x", "changed");
    copy.props->erase("a");
    EXPECT_EQ(*(*original.children)[0].props->find("x"), json("[1]"));
    EXPECT_TRUE(original.props->contains("a"));
}

TEST(VopJsonNode, VisibleNullBuiltInCodeReadsBackAsAbsent) {
    VopJsonNode n;
    // This differs from an empty optional in memory, but both are written as null. Such a node
    // therefore does not read back equal to itself.
    n.visible = JsonValue();
    VopJsonNode back = node_ok(n.to_json_string());
    EXPECT_FALSE(back.visible.has_value());
}

TEST(VopNodeCollections, ListsMapsAndOptionalNodesInsideALargerDocument) {
    struct Out {
        std::optional<VopJsonNode> wrapper;
        VopNodeList list;
        core::VopNodeMap pages;
    };
    auto read = [](core::JsonReader& r) {
        Out out;
        // The callback must consume the value that belongs to its key, so unknown keys go to
        // skip_value before the reader can move on to the next key.
        r.take_object("struct Out", [&](std::string_view key) {
            if (key == "wrapper") {
                out.wrapper = core::read_optional_node(r);
            } else if (key == "list") {
                out.list = core::read_node_list(r);
            } else if (key == "pages") {
                out.pages = core::read_node_map(r);
            } else {
                r.skip_value();
            }
        });
        return out;
    };
    // The list mixes a node in object form with one in array form. The page map lets the second
    // home replace the first, as maps of free keys do elsewhere.
    auto out = core::read_json_text<Out>(
        R"({"wrapper":null,"list":[{"id":"a"},["b"]],"pages":{"home":{"id":"1"},"home":{"id":"2"}}})",
        read);
    ASSERT_TRUE(out) << out.error();
    EXPECT_FALSE(out->wrapper);
    ASSERT_EQ(out->list.size(), 2u);
    EXPECT_EQ(out->list[1].id, "b");
    EXPECT_EQ(out->pages.at("home").id, "2");

    std::string written;
    // Two overloads are covered: a span of nodes and a span of pointers, the latter writing chosen
    // nodes without copying them into a list.
    core::write_node_list(written, std::span<const VopJsonNode>(out->list));
    auto back = core::parse_node_list(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, out->list);
    const VopJsonNode* refs[] = {&out->list[1]};
    std::string one;
    core::write_node_list(one, std::span<const VopJsonNode* const>(refs));
    // serialize appends to the string it is given, so wrapping its output in brackets gives the
    // text for a list of one.
    std::string expected = "[";
    out->list[1].serialize(expected);
    expected += ']';
    EXPECT_EQ(one, expected);

    auto bad = core::read_json_text<Out>(R"({"list":[{"id":1}]})", read);
    ASSERT_FALSE(bad);
    // The column counts from the start of the whole document, not of the node: the 1 stands at
    // column 16.
    EXPECT_EQ(bad.error(), "invalid type: integer `1`, expected a string at line 1 column 16");
}
