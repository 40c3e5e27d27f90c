// App variants of generic nodes: a variant registered for a node type is what the generic
// renderer draws and asks; any other variant leaves the node to the type's own renderer.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "render_fixture.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/node_variants.hpp"
#include "runtime/store.hpp"
#include "runtime/store_outside.hpp"

namespace {

using render_tests::count_ids_with_prefix;
using render_tests::json;
using render_tests::node;

// Registers three made-up variants of the `map` type and checks which one steers a node's drawing
// and its web island. One variant has a render function alone, one has an island rule that
// declines, and one has an island rule that hands back a changed node. Registration takes no
// store, so SetUp repeats it before each test. As a later registration replaces an earlier one,
// that also puts back `probe-studio` after the test that overwrites it.
class NodeVariants : public ::testing::Test {
protected:
    render_tests::StoreWorld w{render_tests::kOneViewApp};
    // Built from the store inside `w`, so it must stay declared below `w`: members are initialised
    // in declaration order.
    VopTheme theme = renderer::page_theme(*w.store);

    void SetUp() override {
        app_modules::register_all_renderers();
        renderer::register_node_variant(
            "map", "probe-studio",
            {.render = [](const VopJsonNode& n, runtime::PageView, VopTheme,
                          const core::JsonObject&, const core::JsonObject&,
                          const renderer::UiCx&) { return ui::div().with_id("probe-" + n.id); }});
        renderer::register_node_variant("map", "probe-native",
                                        {.island = [](const VopJsonNode&, runtime::PageView) {
                                            return renderer::IslandUse{.island = false};
                                        }});
        renderer::register_node_variant(
            "map", "probe-enriched", {.island = [](const VopJsonNode& n, runtime::PageView) {
                // The node arrives const, so the height is changed on a copy. `copy.props` is
                // dereferenced unchecked, so this rule needs a node that has props.
                VopJsonNode copy = n;
                copy.props->insert_or_assign("height", core::JsonValue(std::string("310px")));
                return renderer::IslandUse{.source = std::move(copy)};
            }});
    }

    ui::Element draw(const VopJsonNode& n) {
        return renderer::render_vop_node_with_ctx(n, *w.store, theme, {}, {}, w.cx());
    }
};

TEST_F(NodeVariants, ARegisteredVariantDrawsTheNodeAndAnyOtherFallsBackToTheMapView) {
    struct VariantCase {
        std::string props;
        std::optional<std::string> overrides;
        bool studio;
    };
    // The name must match exactly: a capital letter or a trailing space leaves the node to the map
    // view. An override beats the tree's own variant in both directions, so an empty one turns
    // `probe-studio` off.
    for (const auto& c : std::vector<VariantCase>{
             {R"({"variant":"probe-studio"})", {}, true},
             {R"({"variant":"other"})", R"({"variant":"probe-studio"})", true},
             {"{}", {}, false},
             {R"({"variant":"Probe-Studio"})", {}, false},
             {R"({"variant":"probe-studio "})", {}, false},
             {R"({"variant":"probe-studio"})", R"({"variant":""})", false},
             // A variant that registered no renderer is still drawn by the map view.
             {R"({"variant":"probe-native"})", {}, false},
         }) {
        SCOPED_TRACE(c.props + (c.overrides ? " / " + *c.overrides : ""));
        // The node is `m` in each case, so an override left by one case would otherwise decide the
        // drawing of the next.
        store_tests::forget_every_prop_override(*w.store);
        if (c.overrides) store_tests::replace_props(*w.store, "m", json(*c.overrides).as_object());
        const ui::Element drawn = draw(node(R"({"id":"m","type":"map","props":)" + c.props + "}"));
        // Both ids are counted, so a case fails if the two drawings appear together or if neither
        // does.
        EXPECT_EQ(count_ids_with_prefix(drawn, "probe-m"), c.studio ? 1 : 0);
        EXPECT_EQ(count_ids_with_prefix(drawn, "map-pic-m"), c.studio ? 0 : 1);
    }
}

TEST_F(NodeVariants, ALaterRegistrationOfTheSamePairReplacesTheFirst) {
    const renderer::NodeVariant* before = renderer::find_node_variant("map", "probe-studio");
    ASSERT_TRUE(before);
    renderer::register_node_variant(
        "map", "probe-studio", {.tile_height = [](std::string_view, std::size_t) { return 7; }});
    const renderer::NodeVariant* after = renderer::find_node_variant("map", "probe-studio");
    ASSERT_TRUE(after && after->tile_height);
    EXPECT_EQ(after->tile_height("", 0), 7);
    // The new registration gave only `tile_height`. The missing render shows that the entry is
    // replaced whole, not merged with the old one.
    EXPECT_FALSE(after->render);
    EXPECT_FALSE(renderer::find_node_variant("globe", "probe-studio"));
    EXPECT_FALSE(renderer::find_node_variant("map", "probe"));
}

TEST_F(NodeVariants, TheVariantDecidesWhetherAMapIsAWebIslandAndWhatItIsBuiltFrom) {
    struct IslandCase {
        std::string variant;
        std::optional<int> height;
    };
    // The 400 comes from the node's own height of 400px and the 310 from the copy made by
    // `probe-enriched`. No height means that no island is expected.
    for (const auto& c : std::vector<IslandCase>{
             {"", 400},
             {R"(,"variant":"unregistered")", 400},
             {R"(,"variant":"probe-studio")", 400},  // registered without an island rule
             {R"(,"variant":"probe-native")", std::nullopt},
             {R"(,"variant":"probe-enriched")", 310},
         }) {
        SCOPED_TRACE(c.variant);
        const auto island = runtime::slippy_map_island(
            *w.store,
            node(R"({"id":"m","type":"map","props":{"height":"400px")" + c.variant + "}}"), {}, {},
            theme);
        // Stops the test on a mismatch, so `c.height` is known to hold a value when it is
        // dereferenced below.
        ASSERT_EQ(island.has_value(), c.height.has_value());
        if (!island) continue;
        EXPECT_EQ(static_cast<int>(island->first), *c.height);
        EXPECT_TRUE(island->second.starts_with("<!DOCTYPE html>"));
    }
}

}  // namespace
