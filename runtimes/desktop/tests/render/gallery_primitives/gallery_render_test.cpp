// The gallery dispatch and ticker, the text helpers, the pill badge, the OHLC row collection and
// the world stage.

#include <gtest/gtest.h>

#include "ui/svg/svg_raster.hpp"
#include "render/gallery_primitives/gallery.hpp"
#include "render/widgets/widget_fixture.hpp"

namespace gallery_tests {
namespace {

using render_tests::all_ids;
using render_tests::all_text;
using render_tests::find_text;
using render_tests::json;
using render_tests::rgb;

// Builds gallery nodes from JSON text, draws them through the shared widget fixture and checks the
// resulting element tree. Tests on text and style read the tree directly. Tests on position or
// size first pass it through surface, which gives the elements their bounds. The text, pill and
// row-collection helpers are called on their own, without a node. Nodes made by typed share the id
// x, so a prop override stored under x applies to whatever is drawn next in that test.
class Gallery : public render_tests::WidgetTest {
protected:
    // The props and children are spliced in as raw JSON, so a caller must pass valid JSON text.
    // The type is put between quotes without escaping.
    ui::Element typed(std::string_view type, std::string_view props = "{}",
                      std::string_view children = "[]") {
        return draw(std::string(R"({"id":"x","type":")") + std::string(type) + R"(","props":)" +
                    std::string(props) + R"(,"children":)" + std::string(children) + "}");
    }
};

// Five types are checked one by one and fourteen through the table, which makes the nineteen of
// the name. A new type needs a row here and a mark that its renderer draws with empty props.
TEST_F(Gallery, EachOfTheNineteenTypesReachesItsRenderer) {
    // The four primitives built here and the sky dome show their own marks.
    EXPECT_TRUE(find_text(typed("deck"), "Presentation Deck"));
    EXPECT_TRUE(find_text(typed("media-player"), "Media Player"));
    EXPECT_TRUE(find_text(typed("world-stage"), "WORLD STAGE · orthogonal · fog:none"));
    EXPECT_TRUE(find_text(typed("sky-dome"), "Polar Az/El Satellite Sky Dome"));
    // The ticker has no heading of its own to look for, so one child going in and one coming out
    // serves as its mark.
    EXPECT_EQ(typed("ticker", "{}", R"([{"id":"t1","type":"text","props":{"content":"AAPL"}}])")
                  .children.size(),
              1u);
    // Each card draws its own default heading or mark.
    struct Card {
        const char* type;
        const char* mark;
    } cards[] = {{"vc-card", "Verifiable Credential"},
                 {"treemap", "Workload Allocation"},
                 {"chain-tx", "tx"},
                 {"topology", "Network Mesh Topology"},
                 {"guard-dsl", "account.guard.v1"},
                 {"grid-board", "Board · grid"},
                 {"zone-stack", "Zone Stack · tabletop"},
                 {"lineage-map", "Data Lineage & Provenance"},
                 {"chain-entity", "Chain Entity"},
                 {"finance-chart", "Market · CANDLESTICK"},
                 {"dual-timeline", "Dual-Scale Timeline"},
                 {"arcade-machine", "ARCADE · CABINET"},
                 {"spectator-pool", "Spectators · room"},
                 {"calendar-heatmap", "Activity Heatmap"}};
    for (const auto& c : cards) EXPECT_TRUE(find_text(typed(c.type), c.mark)) << c.type;
}

TEST_F(Gallery, OtherTypesDeclineToTheIslandFallback) {
    // Near misses of real names: other case, a space before or after, an underscore for the
    // hyphen, a bare prefix, and a longer name that starts with a real one. Matching must
    // therefore be exact, without trimming or folding.
    for (auto type : {"Deck", " deck", "deck ", "TICKER", "media_player", "sky", "abc",
                      "calendar-heatmaps", "world-stage-x"}) {
        // The dispatch is asked directly first, to show that it returns nothing itself. The same
        // type is then drawn through the normal path below, where the fallback takes over and puts
        // the node id x into its own id.
        EXPECT_FALSE(gallery_primitives::render_gallery_primitive(
            render_tests::node(std::string(R"({"id":"x","type":")") + type + R"("})"), *w.store,
            theme, {}, {}, w.cx()))
            << type;
        EXPECT_EQ(typed(type).id, "vop-fallback-x") << type;
    }
}

TEST_F(Gallery, TickerIsABorderedRowOfItsChildren) {
    auto s =
        surface(ui::div().w(600).child(typed("ticker", "{}",
                                             R"([{"id":"a","type":"text","props":{"content":"BTC"}},
                             {"id":"b","type":"text","props":{"content":"ETH"}}])")),
                {600, 400});
    const auto& row = s->root().children.at(0);
    EXPECT_EQ(row.style.background, rgb(theme.surface_muted));
    EXPECT_EQ(row.style.column_gap, ui::Length::px(16));
    // The row takes the full 600 px of its parent although its two short texts need far less.
    EXPECT_EQ(row.layout.bounds.width, 600);
    EXPECT_EQ(all_text(row), "BTC|ETH");
    // The strict comparison of the first child's right edge with the second one's left edge fails
    // if the children are stacked or touch.
    EXPECT_LT(row.children.at(0).layout.bounds.x + row.children.at(0).layout.bounds.width,
              row.children.at(1).layout.bounds.x);

    // Without children: 8 + 8 padding and the two 1 px borders.
    auto empty = surface(ui::div().w(600).flex_col().child(typed("ticker")), {600, 400});
    EXPECT_EQ(empty->root().children.at(0).layout.bounds.height, 18);
    EXPECT_EQ(empty->root().children.at(0).layout.bounds.width, 600);
}

TEST(GalleryText, ShortHashCountsCharacters) {
    const std::string s24(24, 'a');
    // 6 + 15 + 4 = 25 characters, one more than the limit of 24. The shortened form keeps the
    // first six and the last four around an ellipsis.
    const std::string s25 = "abcdef" + std::string(15, 'x') + "wxyz";
    std::string wide;
    // Twenty characters take 60 bytes. A limit of 24 must leave them whole, which a byte count
    // would not, and a limit of 19 must cut between characters, never inside one.
    for (int i = 0; i < 20; ++i) wide += "界";  // three bytes each
    // The limit is inclusive: 24 characters pass a limit of 24 unchanged. It decides whether to
    // cut, not how long the result is, since a cut text is 6 + 1 + 4 = 11 characters for 19 and 24
    // alike.
    struct Case {
        std::string text;
        std::size_t limit;
        std::string want;
    } cases[] = {
        {s24, 24, s24},
        {s25, 24, "abcdef…wxyz"},
        {wide, 24, wide},
        {wide, 19, "界界界界界界…界界界界"},
        {"did:key:" + std::string(58, '1') + "Zz", 24, "did:ke…11Zz"},
        {"", 10, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gallery_primitives::short_hash(c.text, c.limit), c.want) << c.text;
}

TEST_F(Gallery, PillBadgeIsAFullPillAroundItsText) {
    // Aligning to the start keeps the row from stretching the pill, so the bounds are those the
    // pill asks for itself.
    auto s = surface(ui::div().flex_row().items_start().child(
                         gallery_primitives::pill_badge("", 0x112233, 0x445566)),
                     {400, 200});
    const auto& pill = s->root().children.at(0);
    EXPECT_EQ(pill.style.background, rgb(0x112233));
    EXPECT_EQ(pill.style.text.color, rgb(0x445566));
    // A radius far beyond half the pill's height gives fully round ends whatever the text size.
    EXPECT_EQ(pill.style.radius.top_left, 999);
    EXPECT_EQ(pill.layout.bounds.width, 16);  // padding only
    auto text = surface(ui::div().flex_row().items_start().child(
                            gallery_primitives::pill_badge(std::string("LIVE"), 1, 2)),
                        {400, 200});
    // The text's width depends on the font, so the check is only that it adds to the 16 px of
    // padding.
    EXPECT_GT(text->root().children.at(0).layout.bounds.width, 16);
}

TEST_F(Gallery, OhlcRowsKeepItemOrderAndStopAtTwentyEight) {
    std::vector<int> read;
    // Logs each value it is given, so the test can tell how far the collector read. Negative
    // numbers are refused, and the first column carries the item's value, which lets a row be
    // traced back to its item.
    auto reader = [&](const core::JsonValue& v) -> std::optional<gallery_primitives::OhlcRow> {
        const double o = v.as_f64();
        read.push_back(static_cast<int>(o));
        if (o < 0) return std::nullopt;
        return gallery_primitives::OhlcRow{o, o + 1, o - 1, o};
    };
    // The range is half open: items(0, 40) holds 0 to 39.
    auto items = [](int from, int to) {
        core::JsonArray a;
        for (int i = from; i < to; ++i) a.emplace_back(static_cast<std::int64_t>(i));
        return a;
    };
    auto forty = items(0, 40);
    auto rows = gallery_primitives::collect_ohlc_rows(forty, reader);
    ASSERT_EQ(rows.size(), 28u);
    EXPECT_EQ(rows.front()[0], 0);
    EXPECT_EQ(rows.back()[0], 27);
    EXPECT_EQ(read.size(), 28u) << "items after the 28th row are not read";

    read.clear();
    // The cap counts accepted rows, not items read. Of the values -5 to 24, five are refused and
    // 25 kept; a cap on items would have stopped at 22 and left 23 rows.
    auto thirty = items(-5, 25);  // the first five are rejected
    rows = gallery_primitives::collect_ohlc_rows(thirty, reader);
    ASSERT_EQ(rows.size(), 25u);
    // Row i holds the value i, so refused items leave no gap and the order is kept.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][0], static_cast<double>(i));

    auto rejected = items(-3, 0);
    EXPECT_TRUE(gallery_primitives::collect_ohlc_rows(rejected, reader).empty());
}

// The HUD pill and the right-hand text of a world stage.
std::pair<std::string, std::string> hud_of(const ui::Element& root) {
    // The bar is the first child of the stage, with the pill first and the scene text second. A
    // missing child makes at() throw, which fails the test.
    const auto& bar = root.children.at(0);
    return {all_text(bar.children.at(0)), all_text(bar.children.at(1))};
}

TEST_F(Gallery, WorldStageReadsItsHudSceneAndWorld) {
    using Hud = std::pair<std::string, std::string>;
    EXPECT_EQ(hud_of(typed("world-stage")),
              (Hud{"WORLD STAGE · orthogonal · fog:none", "ghibli-watercolor · day"}));
    // The projection inside world wins over renderMode, and a blank renderMode falls back to
    // orthogonal. A fogMode that is a number, or that sits outside world, is ignored, and so is a
    // world that is not an object.
    struct Case {
        const char* props;
        const char* pill;
    } cases[] = {
        {R"({"renderMode":"iso","world":{"projection":"polar","fogMode":"dense"}})",
         "WORLD STAGE · polar · fog:dense"},
        {R"({"renderMode":"iso","world":{"fogMode":3}})", "WORLD STAGE · iso · fog:none"},
        {R"({"renderMode":"iso","world":"polar"})", "WORLD STAGE · iso · fog:none"},
        {R"({"fogMode":"dense"})", "WORLD STAGE · orthogonal · fog:none"},
        {R"({"renderMode":"   "})", "WORLD STAGE · orthogonal · fog:none"},
    };
    for (const auto& c : cases) EXPECT_EQ(hud_of(typed("world-stage", c.props)).first, c.pill);
    EXPECT_EQ(hud_of(typed("world-stage", R"({"hudTheme":"neon","lightingMode":"dusk"})")).second,
              "neon · dusk");

    // An override of `world` replaces the prop as a whole.
    store_tests::replace_props(*w.store, "x", json(R"({"world":{"fogMode":"light"}})").as_object());
    // The prop's polar projection is gone because the override has no projection. Had the two
    // objects been merged, the pill would read polar.
    EXPECT_EQ(hud_of(typed("world-stage", R"({"world":{"projection":"polar"}})")).first,
              "WORLD STAGE · orthogonal · fog:light");
}

TEST_F(Gallery, WorldStageDrawsTheSceneThenItsChildrenBelow) {
    auto s = surface(typed("world-stage", "{}",
                           R"([{"id":"c1","type":"text","props":{"content":"Below one"}},
                               {"id":"c2","type":"text","props":{"content":"Below two"}}])"),
                     {800, 900});
    const auto& root = s->root();
    // The bar, the stage and the two children.
    ASSERT_EQ(root.children.size(), 4u);
    const auto& stage = root.children.at(1);
    EXPECT_EQ(stage.layout.bounds.height, 300);
    EXPECT_TRUE(stage.children.at(0).image().image);
    EXPECT_EQ(root.style.background, rgb(0x1f7a9c));
    EXPECT_GE(root.children.at(2).layout.bounds.y,
              stage.layout.bounds.y + stage.layout.bounds.height);
    EXPECT_EQ(all_text(root.children.at(3)), "Below two");
    // The scene builder's picture is what the stage shows.
    auto scene = gallery_primitives::build_world_stage_svg("ghibli-watercolor", "day", "none",
                                                           "village", "");
    // The scene must be built with the values that empty props lead to, or the two images differ.
    // Changing a default in the renderer means changing these arguments too.
    EXPECT_EQ(stage.children.at(0).image().image, ui::render_svg_trusted(scene.svg)->image);
}

TEST_F(Gallery, ATileMapStageViewDrawsTheWorldStage) {
    const char* props = R"({"variant":"tile-map-stage","selected":"harbour","hudTheme":"ink"})";
    const char* kids = R"([{"id":"c1","type":"text","props":{"content":"Child"}}])";
    auto view = typed("view", props, kids);
    auto stage = typed("world-stage", props, kids);
    EXPECT_EQ(all_text(view), all_text(stage));
    // Comparing the two nodes with each other would also pass if both were wrong in the same way,
    // so the text is pinned here as well.
    EXPECT_EQ(all_text(view), "WORLD STAGE · orthogonal · fog:none|ink · day|Child");
    EXPECT_EQ(view.children.size(), stage.children.size());
}

}  // namespace
}  // namespace gallery_tests
