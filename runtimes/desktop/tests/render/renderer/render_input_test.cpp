// The render input's typed readers: one rule for overrides, templates and blanks, whatever the
// kind read.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "render_fixture.hpp"
#include "render/renderer/render_input.hpp"
#include "runtime/store.hpp"

namespace {

using render_tests::json;

// Holds what a RenderInput is built from. The next call of `with` reassigns the node and clears
// the overrides, so each input is read before another is made.
class RenderInputReaders : public ::testing::Test {
protected:
    render_tests::StoreWorld w{render_tests::kOneViewApp};
    // "lat" is a text, so a number reader has to expand the template and then parse the result;
    // "blank" is two spaces, which become visible as blank only after expansion.
    core::JsonObject scope{{"city", core::JsonValue("Oslo")},
                           {"lat", core::JsonValue("59.9")},
                           {"blank", core::JsonValue("  ")}};
    core::JsonObject ctx;
    VopTheme theme{};
    VopJsonNode node;

    // The input of node "n" with these props ("" for a node without props) and, when given,
    // exactly these overrides in the store.
    renderer::RenderInput with(std::string_view props, std::string_view overrides) {
        // The store lives for the whole test, so without this an override from one table row would
        // still be in force in the next.
        store_tests::forget_every_prop_override(*w.store);
        // An empty string sets no override at all, which is a different case from an override
        // holding null.
        if (!overrides.empty())
            store_tests::replace_props(*w.store, "n", json(overrides).as_object());
        // The props text is spliced in as raw JSON, so "" gives a node with no props key while
        // "{}" gives one with empty props. The function is qualified because plain `node` names
        // the member here.
        node = render_tests::node(props.empty() ? std::string(R"({"id":"n","type":"view"})")
                                                : R"({"id":"n","type":"view","props":)" +
                                                      std::string(props) + "}");
        return {node, *w.store, theme, scope, ctx, renderer::kNoHost};
    }
};

// A text override settles the result even when it comes out blank: over "tree", the template for
// "blank" expands to two spaces and gives nullopt, with no return to the prop. Only an override
// that is not a text lets the prop through.
TEST_F(RenderInputReaders, TextTakesATextOverrideFirstExpandsItAndDropsBlanks) {
    struct Case {
        const char* props;
        const char* overrides;
        std::optional<std::string> want;
    } cases[] = {
        {R"({"v":"tree"})", "", "tree"},
        {R"({"v":"tree"})", R"({"v":"set"})", "set"},
        {R"({"v":"tree"})", R"({"v":"In ${$state.city}"})", "In Oslo"},  // overrides are templates
        {R"({"v":"tree"})", R"({"v":""})", std::nullopt},  // a cleared text override clears it
        {R"({"v":"tree"})", R"({"v":"${$state.blank}"})", std::nullopt},
        {R"({"v":"tree"})", R"({"v":7})", "tree"},  // an override of another kind gives way
        {R"({"v":"tree"})", R"({"v":true})", "tree"},
        {R"({"v":"tree"})", R"({"v":null})", "tree"},
        {R"({"v":"tree"})", R"({"v":["x"]})", "tree"},
        {R"({"v":"tree"})", R"({"other":"x"})", "tree"},
        {R"({"v":"At ${$state.city}"})", "", "At Oslo"},
        {R"({"v":"  padded  "})", "", "  padded  "},  // not blank: kept whole
        {R"({"v":"   "})", "", std::nullopt},
        {R"({"v":""})", "", std::nullopt},
        {R"({"v":"${$state.nowhere}"})", "", std::nullopt},
        {R"({"v":7})", "", std::nullopt},  // a number is no text
        {R"({"v":false})", "", std::nullopt},
        {R"({"v":{"a":1}})", "", std::nullopt},
        {R"({})", "", std::nullopt},
        {"", "", std::nullopt},
        {"", R"({"v":"set"})", "set"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(with(c.props, c.overrides).text("v"), c.want) << c.props << " " << c.overrides;
}

// Unlike a blank text override, an override that gives no finite number does not hide the prop:
// "abc" over 30 reads as 30. Texts are expanded and trimmed first, so " 42 " gives 42 and the
// "lat" template gives 59.9.
TEST_F(RenderInputReaders, NumbersAndPixelsTakeTheFirstUsableValue) {
    struct Case {
        const char* props;
        const char* overrides;
        // The two readers part only on a px suffix: "400px" is 400 for px and nothing for number,
        // and a space before the suffix spoils it for both.
        std::optional<double> number, px;
    } cases[] = {
        {R"({"v":30})", "", 30, 30},
        {R"({"v":-3.5})", "", -3.5, -3.5},
        {R"({"v":30})", R"({"v":42})", 42, 42},
        {R"({"v":30})", R"({"v":" 42 "})", 42, 42},
        {R"({"v":30})", R"({"v":"${$state.lat}"})", 59.9, 59.9},
        {R"({"v":30})", R"({"v":"abc"})", 30, 30},  // an override that reads as nothing gives way
        {R"({"v":30})", R"({"v":null})", 30, 30},
        {R"({"v":30})", R"({"v":true})", 30, 30},
        {R"({"v":30})", R"({"v":"-infinity"})", 30, 30},
        {R"({"v":"1.5e2"})", "", 150, 150},
        {R"({"v":"400px"})", "", std::nullopt, 400},
        {R"({"v":"400 px"})", "", std::nullopt, std::nullopt},
        {R"({"v":"inf"})", "", std::nullopt, std::nullopt},
        {R"({"v":"nan"})", "", std::nullopt, std::nullopt},
        {R"({"v":"   "})", "", std::nullopt, std::nullopt},
        {R"({"v":true})", "", std::nullopt, std::nullopt},
        {R"({"v":[1]})", "", std::nullopt, std::nullopt},
        {R"({})", "", std::nullopt, std::nullopt},
        {"", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto in = with(c.props, c.overrides);
        EXPECT_EQ(in.number("v"), c.number) << c.props << " " << c.overrides;
        EXPECT_EQ(in.px("v"), c.px) << c.props << " " << c.overrides;
    }
}

// Each reader looks for its own kind in the override and then in the prop, so a value of another
// kind hides nothing.
TEST_F(RenderInputReaders, FlagsListsAndObjectsCountOnlyInTheirOwnKind) {
    struct Case {
        const char* props;
        const char* overrides;
        std::optional<bool> flag;
        // Both can be true for one name: with [1] as the prop and {"a":1} as the override, the
        // list comes from the prop and the object from the override. A list being found therefore
        // does not rule out an object.
        bool array, object;
    } cases[] = {
        {R"({"v":true})", "", true, false, false},
        {R"({"v":true})", R"({"v":false})", false, false, false},
        {R"({"v":true})", R"({"v":"false"})", true, false, false},  // a text is no switch
        {R"({"v":"true"})", "", std::nullopt, false, false},
        {R"({"v":1})", "", std::nullopt, false, false},
        {R"({"v":[1]})", "", std::nullopt, true, false},
        {R"({"v":[1]})", R"({"v":{"a":1}})", std::nullopt, true, true},
        {R"({"v":{"a":1}})", R"({"v":[2]})", std::nullopt, true, true},
        {R"({"v":null})", "", std::nullopt, false, false},
        {"", "", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        const auto in = with(c.props, c.overrides);
        EXPECT_EQ(in.flag("v"), c.flag) << c.props << " " << c.overrides;
        EXPECT_EQ(in.array("v") != nullptr, c.array) << c.props << " " << c.overrides;
        EXPECT_EQ(in.object("v") != nullptr, c.object) << c.props << " " << c.overrides;
    }
    // Where both hold a list, the override's is the one read.
    const auto in = with(R"({"v":[1]})", R"({"v":[2,3]})");
    ASSERT_NE(in.array("v"), nullptr);
    // The sizes differ on purpose: 2 can only be the override's list, as the prop's has one item.
    EXPECT_EQ(in.array("v")->size(), 2u);
}

// No kind is filtered out here, so the number 5 replaces an object that the object reader would
// still have found in the prop. A missing value is a null pointer.
TEST_F(RenderInputReaders, JsonIsTheValueInForceOfAnyKind) {
    EXPECT_EQ(with(R"({"v":{"a":1}})", R"({"v":5})").json("v")->to_string(), "5");
    EXPECT_EQ(with(R"({"v":{"a":1}})", "").json("v")->to_string(), R"({"a":1})");
    EXPECT_EQ(with(R"({})", "").json("v"), nullptr);
    EXPECT_EQ(with("", "").json("v"), nullptr);
}

TEST_F(RenderInputReaders, AnotherNodesInputReadsThatNodesOverrides) {
    const auto in = with(R"({"v":"parent"})", "");
    // Set after `with`, which would otherwise have wiped it along with every other override.
    store_tests::replace_props(*w.store, "child", json(R"({"v":"set"})").as_object());
    const VopJsonNode child =
        render_tests::node(R"({"id":"child","type":"view","props":{"v":"own"}})");
    // The lookup goes by the child's own id, so "set" beats its prop "own"; the input for "n"
    // keeps reading "parent" afterwards.
    EXPECT_EQ(in.of(child).text("v"), "set");
    EXPECT_EQ(in.text("v"), "parent");
}

}  // namespace
