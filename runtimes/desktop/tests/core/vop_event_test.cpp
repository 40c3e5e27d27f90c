/*
 * Checks how event steps and the bindings that hold them are read from JSON text and from parsed
 * values, and how they are written back. A binding is either a single step or a list of steps,
 * chosen by the shape of the JSON, and a step may be an object or an array of members by position.
 * The two input routes agree on valid bindings but differ on errors: text errors carry a line and
 * column, and a step key given twice is refused only in text. Reading a step directly names the
 * exact mismatch, while reading it as a binding replaces that with one general message.
 */
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/vop_event.hpp"
#include "core/vop_node.hpp"
#include "support/json_text.hpp"

using core::JsonValue;

namespace {

// Compared as a whole for parsed values; the text reader appends " at line L column C" to it.
constexpr const char* kBindingMismatch = "data did not match any variant of untagged enum VopEventBinding";

using test_support::json;

// Reads {"click": <binding>} as JSON text.
std::expected<VopEventBinding, std::string> click_from_text(const std::string& binding) {
    // The binding is pasted in unescaped, so it must itself be JSON text. The result is returned
    // by value and outlives the local map.
    auto map = core::parse_event_map("{\"click\":" + binding + "}");
    if (!map) return std::unexpected(map.error());
    return map->at("click");
}

}  // namespace

// An object is one step. An array is a list when its elements are steps themselves, and otherwise
// one step by position, target first and `when` second: [null,"cond"] sets only `when`. An empty
// array is one empty step, not an empty list.
TEST(VopEventBinding, ReadsSingleStepsAndListsByShape) {
    struct Row {
        const char* binding;
        bool single;
        std::size_t steps;
        const char* first_target;  // nullptr: absent
        const char* first_when;
    };
    const Row rows[] = {
        {R"({"target":"a","extra":[1,2]})", true, 1, "a", nullptr},
        {"{}", true, 1, nullptr, nullptr},
        {"[]", true, 1, nullptr, nullptr},
        {R"(["a"])", true, 1, "a", nullptr},
        {R"([null,"cond"])", true, 1, nullptr, "cond"},
        {R"([{"target":"x"}])", false, 1, "x", nullptr},
        {R"([{"target":"x"},["y"]])", false, 2, "x", nullptr},
    };
    for (const auto& row : rows) {
        // Each row goes through both readers, so they cannot drift apart on which shape a binding
        // has.
        for (int from_text = 0; from_text < 2; ++from_text) {
            auto b = from_text ? click_from_text(row.binding)
                               : VopEventBinding::deserialize(json(row.binding));
            // The streamed b.error() is evaluated only when the assertion fails, which matters
            // because error() may not be called on a result that holds a value.
            ASSERT_TRUE(b.has_value()) << row.binding << ": " << b.error();
            EXPECT_EQ(b->is_single(), row.single) << row.binding;
            auto steps = b->steps();
            // Must stop the test on a wrong size, because steps[0] is read next.
            ASSERT_EQ(steps.size(), row.steps) << row.binding;
            EXPECT_EQ(steps[0].target.has_value(), row.first_target != nullptr) << row.binding;
            if (row.first_target) {
                EXPECT_EQ(*steps[0].target, row.first_target);
            }
            EXPECT_EQ(steps[0].when.has_value(), row.first_when != nullptr) << row.binding;
            if (row.first_when) {
                EXPECT_EQ(*steps[0].when, row.first_when);
            }
        }
    }
    auto two = click_from_text(R"([{"target":"x"},{"target":"y"}])");
    ASSERT_TRUE(two);
    EXPECT_EQ(*two->steps()[1].target, "y");
}

// A binding has to fit one of the two forms whole. Fifteen strings are one too many for a step by
// position, and no string is a step in a list; likewise one bad element spoils a list whose first
// step is good.
TEST(VopEventBinding, RejectsWrongKindsWithTheBindingMessage) {
    const char* bad[] = {
        "null", "\"go\"", "5", "true", "false",
        R"({"when":true})", R"({"open":"true"})", R"({"set":[]})", R"({"target":1})",
        R"({"reloadOnSuccess":["a",null]})", R"({"reloadOnSuccess":"a"})",
        R"(["a","b","c","d","e","f","g","h","i","j","k","l","m","n","o"])",
        R"([{"target":"x"},"y"])",
    };
    for (const char* binding : bad) {
        auto b = VopEventBinding::deserialize(json(binding));
        ASSERT_FALSE(b.has_value()) << binding;
        EXPECT_EQ(b.error(), kBindingMismatch) << binding;
    }
}

TEST(VopEventBinding, RepeatedStepKeyInTextFailsButParsedValueKeepsTheLast) {
    const std::string text = R"({"click":{"target":null,"target":"b"}})";
    auto from_text = core::parse_event_map(text);
    ASSERT_FALSE(from_text);
    // Column 38 is the outer closing brace; the binding's own brace is column 37. The position is
    // taken after the enclosing object has been closed, when its brace comes next.
    EXPECT_EQ(from_text.error(), std::string(kBindingMismatch) + " at line 1 column 38");
    // The parsed object already holds one "target", the later "b", so this route has no repeat to
    // refuse.
    auto from_value = core::event_map_from_value(json(text));
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(*from_value->at("click").steps()[0].target, "b");
}

// A binding is read from text as it goes: a step that does not fit still lets the reader finish the
// value, so a fault in the text after it is the one reported, and the mismatch stands behind it.
TEST(VopEventBinding, TextMismatchStandsBehindTheBindingAfterAnyFaultInIt) {
    struct Row {
        const char* text;
        const char* error;
    };
    const std::string mismatch(kBindingMismatch);
    // In the first row a comma follows the binding, so the position stays on the binding's own
    // brace, column 22. In the second a space and the outer brace follow, giving column 31. In the
    // last three rows a fault in the JSON itself comes after the mismatch and is reported alone.
    const Row rows[] = {
        {R"({"click":{"when":true},"tap":{}})", " at line 1 column 22"},
        {R"({"click":[{"target":"x"},"y"] })", " at line 1 column 31"},
        {"{\"click\":[{\"target\":\"x\"},{\"when\":1}]\n}", " at line 2 column 1"},
        {R"({"click":["a",null,null,null,null,null,null,null,null,null,null,null,null,null,5]})",
         " at line 1 column 82"},
        {R"({"click":{"when":true,"x":[1,2,]}})", "trailing comma at line 1 column 32"},
        {R"({"click":[{"target":"x"},{"when":1} ,x]})", "expected value at line 1 column 38"},
        {R"({"click":{"open":1,"args":1e400}})", "number out of range at line 1 column 31"},
    };
    for (const auto& row : rows) {
        auto map = core::parse_event_map(row.text);
        ASSERT_FALSE(map) << row.text;
        // A leading space marks a bare position to be appended to the mismatch message; any other
        // entry is the complete error.
        const std::string expected = row.error[0] == ' ' ? mismatch + row.error : row.error;
        EXPECT_EQ(map.error(), expected) << row.text;
    }
}

// Only the step's own keys refuse repeats. Inside `set` and `args` the later value wins and the
// first place stays, so b, a, b is written as b = 3, then a = 2.
TEST(VopEventBinding, RepeatedKeysInsideStepValuesFollowTheObjectRule) {
    auto b = click_from_text(R"({"set":{"b":1,"a":2,"b":3},"args":{"x":{"y":1,"y":2}}})");
    ASSERT_TRUE(b) << b.error();
    const VopEventStep& s = *b->single();
    EXPECT_EQ(JsonValue(*s.set).to_string(), R"({"b":3,"a":2})");
    EXPECT_EQ(s.args->to_string(), R"({"x":{"y":2}})");
}

TEST(VopEventBinding, LaterEventNameReplacesEarlierInText) {
    auto map = core::parse_event_map(R"({"click":{"target":"a"},"click":{"target":"b"}})");
    ASSERT_TRUE(map) << map.error();
    ASSERT_EQ(map->size(), 1u);
    EXPECT_EQ(*map->at("click").steps()[0].target, "b");
}

TEST(VopEventBinding, EventMapMustBeAnObject) {
    auto map = core::parse_event_map("[]");
    ASSERT_FALSE(map);
    // Column 0 because the kind is rejected before the bracket is consumed. The parsed-value route
    // below has no position to give.
    EXPECT_EQ(map.error(), "invalid type: sequence, expected a map at line 1 column 0");
    auto from_value = core::event_map_from_value(json("7"));
    ASSERT_FALSE(from_value);
    EXPECT_EQ(from_value.error(), "invalid type: integer `7`, expected a map");
}

// The input lists its members in the order they are written, so the output can be compared as
// exact text. `set` has "z" before "a" to show that its keys are not sorted.
TEST(VopEventStep, ReadsEveryMemberAndWritesAllFourteenKeys) {
    const std::string full =
        R"({"target":"t","when":"w","set":{"z":1,"a":[true]},"exec":"e","args":{"k":"v"},)"
        R"("applyResult":[1],"reloadOnSuccess":["r1","r2"],"afterSuccess":{"target":"n"},)"
        R"("navigate":"nav","page":"p","action":"set-locale","locale":"fr","open":true,"close":false})";
    auto step = VopEventStep::deserialize(json(full));
    ASSERT_TRUE(step) << step.error();
    std::string written;
    step->serialize(written);
    EXPECT_EQ(written, full);
    EXPECT_EQ(step->to_value().to_string(), full);
    EXPECT_EQ(*VopEventStep::deserialize(json(written)), *step);

    std::string empty;
    VopEventStep{}.serialize(empty);
    EXPECT_EQ(empty,
              R"({"target":null,"when":null,"set":null,"exec":null,"args":null,"applyResult":null,)"
              R"("reloadOnSuccess":null,"afterSuccess":null,"navigate":null,"page":null,)"
              R"("action":null,"locale":null,"open":null,"close":null})");
}

// Applies to `args` too, although it can hold a JSON value: an explicit null there is not kept as
// a null.
TEST(VopEventStep, NullReadsAsAbsent) {
    auto step = VopEventStep::deserialize(json(R"({"args":null,"open":null,"set":null})"));
    ASSERT_TRUE(step) << step.error();
    EXPECT_FALSE(step->args.has_value());
    EXPECT_FALSE(step->open.has_value());
    EXPECT_FALSE(step->set.has_value());
}

// These messages are what a caller loses when the same step is read as a binding. In the
// fifteen-null row every element would be acceptable by itself, so only the length can fail.
TEST(VopEventStep, ValueReadersNameTheExpectation) {
    struct Row {
        const char* text;
        const char* error;
    };
    const Row rows[] = {
        {"5", "invalid type: integer `5`, expected struct VopEventStep"},
        {R"({"target":1})", "invalid type: integer `1`, expected a string"},
        {R"({"set":[]})", "invalid type: sequence, expected a map"},
        {R"({"open":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"reloadOnSuccess":{}})", "invalid type: map, expected a sequence"},
        {R"({"reloadOnSuccess":[null]})", "invalid type: null, expected a string"},
        {"[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]",
         "invalid length 15, expected fewer elements in array"},
    };
    for (const auto& row : rows) {
        auto step = VopEventStep::deserialize(json(row.text));
        ASSERT_FALSE(step) << row.text;
        EXPECT_EQ(step.error(), row.error) << row.text;
    }
    auto list = VopEventStep::deserialize_list(json(R"({"target":"a"})"));
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), "invalid type: map, expected a sequence");
    // One bad element fails the whole list, and its error is passed on without the element's
    // index.
    auto bad_element = VopEventStep::deserialize_list(json(R"([{"target":"a"},{"open":1}])"));
    ASSERT_FALSE(bad_element);
    EXPECT_EQ(bad_element.error(), "invalid type: integer `1`, expected a boolean");
}

TEST(VopEventBinding, RoundTripsThroughText) {
    const char* bindings[] = {R"({"target":"a","open":true})", R"([{"target":"a"},{"exec":"x"}])",
                              R"([{"target":"a"}])"};
    for (const char* text : bindings) {
        auto b = click_from_text(text);
        ASSERT_TRUE(b) << text;
        std::string written;
        b->serialize(written);
        auto again = click_from_text(written);
        ASSERT_TRUE(again) << written;
        // Compares the values and not the texts, since a step is written with null for its absent
        // members and so need not match the input. The one-step list is included because it must
        // not be mixed up with a single step.
        EXPECT_EQ(*again, *b) << written;
        EXPECT_EQ(b->to_value().to_string(), written);
    }
    // An empty list is written as an empty array, which reads back as one empty step.
    std::string empty;
    VopEventBinding(std::vector<VopEventStep>{}).serialize(empty);
    EXPECT_EQ(empty, "[]");
    auto back = click_from_text(empty);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->is_single());
}

TEST(VopEventBinding, StepsAreIndependentCopies) {
    VopEventStep step;
    step.target = "a";
    VopEventBinding binding(step);
    auto steps = binding.steps();
    ASSERT_EQ(steps.size(), 1u);
    // steps() hands out copies, so editing its result leaves the binding's stored step alone.
    steps[0].target = "changed";
    EXPECT_EQ(*binding.single()->target, "a");
}
