// The small showcase cards: treemap, lineage, topology, spectators, room cards, dual timeline and
// heatmap.

#include <gtest/gtest.h>

#include "gallery_card_fixture.hpp"
#include "render/gallery_primitives/gallery.hpp"

namespace gallery_tests {
namespace {

using render_tests::all_text;
using render_tests::find_text;
using render_tests::json;
using render_tests::rgb;

// Draws each small card from a node with id x and compares its joined text, colours and child
// counts with fixed expectations. Cards are mostly checked through the order of their children,
// with the heading first and the body second, so moving a part inside a renderer breaks the index
// paths used here. Measurements need laid_out first, while styles and texts are read straight from
// the drawn card. Several tests pass props that a card does not use, to show that they change
// nothing.
class ShowcaseCards : public GalleryCard {};

TEST_F(ShowcaseCards, TitleOverridesWinAndBlanksFallBack) {
    struct Case {
        const char* type;
        const char* key;
        const char* fallback;  // the text shown for a blank value
    } cases[] = {
        {"treemap", "title", "Workload Allocation"},
        {"lineage-map", "title", "Data Lineage & Provenance"},
        {"topology", "title", "Network Mesh Topology"},
        {"spectator-pool", "roomId", "Spectators · room"},
        {"zone-stack", "roomId", "Zone Stack · tabletop"},
        {"dual-timeline", "title", "Dual-Scale Timeline"},
        {"calendar-heatmap", "title", "Activity Heatmap"},
        {"grid-board", "topology", "Board · grid"},
    };
    // Two sources are set at once: the prop says Own and the override says Set, then blanks. The
    // blank override leads to the built-in text and not back to Own, so an override hides the prop
    // even when it has nothing to show.
    for (const auto& c : cases) {
        const std::string props = std::string(R"({")") + c.key + R"(":"Own"})";
        store_tests::replace_props(*w.store, "x",
                                   json(std::string(R"({")") + c.key + R"(":"Set"})").as_object());
        // The value is searched for inside the joined text because some cards add a prefix, as in
        // Spectators · Set.
        const std::string shown = all_text(typed(c.type, props));
        EXPECT_NE(shown.find("Set"), std::string::npos) << c.type;
        EXPECT_EQ(shown.find("Own"), std::string::npos) << c.type;
        store_tests::replace_props(*w.store, "x",
                                   json(std::string(R"({")") + c.key + R"(":"  "})").as_object());
        EXPECT_TRUE(find_text(typed(c.type, props), c.fallback)) << c.type;
        // The rows share the id x, so the overrides are dropped before the next type is drawn.
        w.store->node_states().forget_prop_overrides("x");
    }
}

TEST_F(ShowcaseCards, TreemapTilesShareTheRowEqually) {
    auto s = laid_out(typed("treemap", R"({"unit":"TB"})"));
    const auto& card = s->root().children.at(0);
    EXPECT_EQ(all_text(card),
              "Workload Allocation|Inference|42.8 TB|HOX Storage|26.4 TB|"
              "Mesh Relay|18.2 TB|Indexers|12.6 TB");
    // Child 0 is the heading and child 1 the row of tiles.
    const auto& row = card.children.at(1);
    ASSERT_EQ(row.children.size(), 4u);
    const std::uint32_t fills[] = {theme.accent, theme.success, 0x0284c7, 0xd97706};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(row.children[i].style.background, rgb(fills[i]));
        // The tiles are equal although their values run from 42.8 down to 12.6, so width does not
        // stand for value. Half a pixel is allowed for the layout's rounding.
        EXPECT_NEAR(row.children[i].layout.bounds.width, row.children[0].layout.bounds.width, 0.5);
        EXPECT_EQ(row.children[i].layout.bounds.height, 140);
    }
    EXPECT_TRUE(find_text(typed("treemap", R"({"unit":"   "})"), "42.8 units"));
}

TEST_F(ShowcaseCards, LineageShowsFourStagesAndThreeArrows) {
    // The stages prop is passed to show that it is ignored: the four built-in stages still appear,
    // while the title is taken over.
    const auto card = typed("lineage-map", R"({"stages":[1,2],"title":"Flow"})");
    EXPECT_EQ(all_text(card),
              "Flow|Origin|HOX Record · Signed|→|Transform|Deterministic IR|→|"
              "Attest|DID Proof · Ed25519|→|Commit|State Root Verified");
}

TEST_F(ShowcaseCards, TopologyNodes) {
    EXPECT_TRUE(find_text(typed("topology"), "Mesh nodes ready"));
    // An empty array is a valid answer and draws no nodes. A missing list, or an object in its
    // place, gives the default text instead.
    const auto empty = typed("topology", R"({"topology":{"nodes":[]}})");
    EXPECT_TRUE(empty.children.at(1).children.empty());
    EXPECT_TRUE(find_text(typed("topology", R"({"topology":{"nodes":{}}})"), "Mesh nodes ready"));

    std::string ten = "[";
    for (int i = 0; i < 10; ++i)
        ten += std::string(i ? "," : "") + R"({"name":"n)" + std::to_string(i) + R"("})";
    // Ten nodes are cut to eight.
    EXPECT_EQ(
        typed("topology", R"({"topology":{"nodes":)" + ten + "]}}").children.at(1).children.size(),
        8u);

    // A node is offline only when its status is a text other than exactly online, so Online with a
    // capital is red, while a number or no status at all is green. The separator belongs to the
    // address: it stays when the hostname is missing and goes when there is no subnet.
    struct Case {
        const char* node;
        const char* text;
        bool online;
    } cases[] = {
        {R"({"name":"a","status":"offline"})", "a|", false},
        {R"({"name":"a","status":"Online"})", "a|", false},
        {R"({"name":"a","status":3})", "a|", true},
        {R"({"hostname":"relay-1","subnets":[{"ip":"10.0.0.5"}]})", "Node|relay-1 · 10.0.0.5",
         true},
        {R"({"hostname":"relay-1"})", "Node|relay-1", true},
        {R"({"subnets":[{"ip":"10.0.0.5"}]})", "Node| · 10.0.0.5", true},
        {R"("x")", "Node|", true},
    };
    for (const auto& c : cases) {
        const auto card =
            typed("topology", std::string(R"({"topology":{"nodes":[)") + c.node + "]}}");
        const auto& node_card = card.children.at(1).children.at(0);
        EXPECT_EQ(all_text(node_card), c.text) << c.node;
        // The status dot is the first child of the node card's first row.
        const auto& dot = node_card.children.at(0).children.at(0);
        EXPECT_EQ(dot.style.background, rgb(c.online ? theme.success : theme.danger)) << c.node;
    }
}

TEST_F(ShowcaseCards, SpectatorStripAndRoomCards) {
    const auto strip = typed("spectator-pool", R"({"roomId":"r-9"})");
    EXPECT_EQ(all_text(strip), "Spectators · r-9|LIVE");
    EXPECT_EQ(strip.style.background, rgb(theme.surface_muted));

    // The bar at the end is an empty text that is still drawn. In the arcade card the same kind of
    // gap sits between heading and symbols, and the room id fills it below.
    EXPECT_EQ(all_text(typed("grid-board")), "Board · grid|");
    EXPECT_EQ(all_text(typed("zone-stack")), "Zone Stack · tabletop|A♠|K♦|Q♣|J♥");
    EXPECT_EQ(all_text(typed("arcade-machine")), "ARCADE · CABINET||★|◆|★");
    const auto arcade = typed("arcade-machine", R"({"shell":"upright","roomId":"r1"})");
    // The shell name is shown in capitals.
    EXPECT_EQ(all_text(arcade), "ARCADE · UPRIGHT|r1|★|◆|★");
    EXPECT_EQ(arcade.style.background, rgb(0x181326));
    EXPECT_EQ(arcade.style.border_color.top, rgb(theme.accent));
}

TEST_F(ShowcaseCards, GridBoardIsAFourByFiveCheckerboard) {
    // The rows prop has no effect: the board stays at four rows of five cells.
    auto s = laid_out(typed("grid-board", R"({"rows":9})"));
    const auto& board = s->root().children.at(0).children.at(1);
    ASSERT_EQ(board.children.size(), 4u);
    for (std::size_t r = 0; r < 4; ++r) {
        ASSERT_EQ(board.children[r].children.size(), 5u);
        for (std::size_t c = 0; c < 5; ++c) {
            const auto& cell = board.children[r].children[c];
            // Colours follow the sum of row and column, so cell (0,0) is muted and (0,1) and (1,0)
            // are plain.
            EXPECT_EQ(cell.style.background,
                      rgb((r + c) % 2 == 0 ? theme.surface_muted : theme.surface));
            EXPECT_NEAR(cell.layout.bounds.width, board.children[0].children[0].layout.bounds.width,
                        0.5);
        }
    }
}

TEST_F(ShowcaseCards, DualTimelineWindow) {
    // There are 16 slots, and the default window starts at 6 with size 4. The end is cut at 16, so
    // 14 + 5 = 19 becomes 16; a start of 20 becomes 16 and lights nothing. Size 0 is raised to 1.
    // A text, a negative number or a fraction is not clamped but replaced by the default.
    struct Case {
        const char* props;
        const char* label;
        int first, end;  // highlighted slots [first, end)
    } cases[] = {
        {"{}", "window [6..10]", 6, 10},
        {R"({"windowStart":14,"windowSize":5})", "window [14..16]", 14, 16},
        {R"({"windowStart":20})", "window [16..16]", 16, 16},
        {R"({"windowSize":0})", "window [6..7]", 6, 7},
        {R"({"windowStart":"3"})", "window [6..10]", 6, 10},
        {R"({"windowStart":-2,"windowSize":2.5})", "window [6..10]", 6, 10},
    };
    for (const auto& c : cases) {
        const auto card = typed("dual-timeline", c.props);
        EXPECT_EQ(all_text(card.children.at(0)), std::string("Dual-Scale Timeline|") + c.label);
        const auto& strip = card.children.at(1);
        ASSERT_EQ(strip.children.size(), 16u);
        for (int i = 0; i < 16; ++i) {
            const bool lit = i >= c.first && i < c.end;
            EXPECT_EQ(strip.children[i].style.background, rgb(lit ? theme.accent : theme.border))
                << c.props << " slot " << i;
            // The heights repeat every four slots: 23, 34, 45 and 56 px.
            EXPECT_EQ(strip.children[i].style.height, ui::Length::px(23.0f + 11.0f * (i % 4)));
        }
    }
}

TEST_F(ShowcaseCards, HeatmapWeeksAndPattern) {
    // Numbers are held between 8 and 28 weeks, and a text gives the default of 20.
    struct Case {
        const char* props;
        std::size_t weeks;
    } cases[] = {
        {"{}", 20}, {R"({"weeks":3})", 8}, {R"({"weeks":100})", 28}, {R"({"weeks":"12"})", 20}};
    for (const auto& c : cases) {
        const auto card = typed("calendar-heatmap", c.props);
        EXPECT_EQ(all_text(card.children.at(0)),
                  "Activity Heatmap|" + std::to_string(c.weeks) + "w · events");
        EXPECT_EQ(card.children.at(1).children.size(), c.weeks) << c.props;
    }
    const auto card = typed("calendar-heatmap", R"({"valueLabel":"commits"})");
    EXPECT_TRUE(find_text(card, "20w · commits"));
    const std::uint32_t level[] = {theme.surface_muted, theme.accent_bg, theme.border, theme.accent,
                                   theme.success};
    // The level is three times the sum of week and day, modulo 5. Week 1, day 2 gives 9 mod 5 = 4,
    // the success colour. Each week thus repeats the one before it, shifted by a day.
    const int expected[4][7] = {
        {0, 3, 1, 4, 2, 0, 3}, {3, 1, 4, 2, 0, 3, 1}, {1, 4, 2, 0, 3, 1, 4}, {4, 2, 0, 3, 1, 4, 2}};
    const auto& grid = card.children.at(1);
    for (int wk = 0; wk < 4; ++wk)
        for (int d = 0; d < 7; ++d)
            EXPECT_EQ(grid.children[wk].children[d].style.background, rgb(level[expected[wk][d]]))
                << "week " << wk << " day " << d;
}

}  // namespace
}  // namespace gallery_tests
