// The finance chart: height basis, row reading, candle geometry and the quote line.

#include <gtest/gtest.h>

#include "gallery_card_fixture.hpp"
#include "render/gallery_primitives/gallery.hpp"

namespace gallery_tests {
namespace {

using render_tests::all_text;
using render_tests::rgb;

class FinanceChart : public GalleryCard {
protected:
    ui::Element chart(std::string_view props = "{}") { return typed("finance-chart", props); }
};

struct Candle {
    float wick_bottom, wick_height, body_bottom, body_height;
    ui::Color colour;
};

Candle candle(const ui::Element& column) {
    const auto& wick = column.children.at(0);
    const auto& body = column.children.at(1);
    return {wick.style.inset().bottom.value, wick.style.height.value, body.style.inset().bottom.value,
            body.style.height.value, body.style.background};
}

TEST_F(FinanceChart, HeightBasisGivesPlotHeight) {
    struct Case {
        const char* height;  // JSON
        float plot;
    } cases[] = {
        {R"("300px")", 236}, {"300", 236},        {"150", 110},        {"900", 496},
        {"300.5", 176},      {R"("abc")", 176},   {R"(" 300 ")", 236}, {R"("300 px")", 176},
        {"-300", 176},       {R"("300PX")", 176}, {"100", 110},
    };
    for (const auto& c : cases) {
        const auto e = chart(std::string(R"({"height":)") + c.height + "}");
        EXPECT_EQ(e.children.at(1).style.height, ui::Length::px(c.plot)) << c.height;
    }
    // A plot of 236 leaves a candle area of 218: the sample's highest wick reaches its top.
    const auto e = chart(R"({"height":300})");
    const auto last = candle(e.children.at(1).children.back());
    EXPECT_FLOAT_EQ(last.wick_bottom + last.wick_height, 218);
    const auto small = chart(R"({"height":150})");
    const auto top = candle(small.children.at(1).children.back());
    EXPECT_FLOAT_EQ(top.wick_bottom + top.wick_height, 92);
}

TEST_F(FinanceChart, SampleRowsTitleAndQuote) {
    const auto e = chart();
    EXPECT_EQ(all_text(e), "Market · CANDLESTICK|Close 264.00  (L 176.0 / H 268.0)");
    ASSERT_EQ(e.children.at(1).children.size(), 7u);
    EXPECT_EQ(all_text(chart(R"({"variant":"ohlc"})")),
              "Market · OHLC|Close 264.00  (L 176.0 / H 268.0)");
    // Sample row 3 falls (218 → 210); row 1 rises.
    EXPECT_EQ(candle(e.children.at(1).children.at(2)).colour, rgb(0xdc2626));
    EXPECT_EQ(candle(e.children.at(1).children.at(0)).colour, rgb(0x16a34a));
    // Only invalid rows: the samples again.
    EXPECT_EQ(chart(R"({"data":[{"open":"10"},3,{"close":4}]})").children.at(1).children.size(),
              7u);
}

TEST_F(FinanceChart, RowsAreReadWidenedAndCapped) {
    // One flat row: range 1, a 6 px body and wick on the floor.
    const auto flat = chart(R"({"data":[{"open":10},{"open":10,"high":10,"low":10,"close":10}]})");
    ASSERT_EQ(flat.children.at(1).children.size(), 2u);
    for (const auto& column : flat.children.at(1).children) {
        const auto c = candle(column);
        EXPECT_FLOAT_EQ(c.body_bottom, 0);
        EXPECT_FLOAT_EQ(c.body_height, 6);
        EXPECT_FLOAT_EQ(c.wick_bottom, 0);
        EXPECT_FLOAT_EQ(c.wick_height, 6);
    }
    EXPECT_EQ(all_text(flat.children.at(0).children.at(1)), "Close 10.00  (L 10.0 / H 10.0)");

    // A high below open and close is widened to the largest value.
    const auto widened = chart(R"({"data":[{"open":20,"high":5,"low":10,"close":30}]})");
    EXPECT_EQ(all_text(widened.children.at(0).children.at(1)), "Close 30.00  (L 5.0 / H 30.0)");

    std::string forty = "[";
    for (int i = 0; i < 40; ++i)
        forty += std::string(i ? "," : "") + R"({"open":)" + std::to_string(100 + i) +
                 R"(,"close":)" + std::to_string(101 + i) + "}";
    forty += "]";
    const auto capped = chart(R"({"data":)" + forty + "}");
    EXPECT_EQ(capped.children.at(1).children.size(), 28u);
    EXPECT_EQ(all_text(capped.children.at(0).children.at(1)), "Close 128.00  (L 100.0 / H 128.0)");
}

TEST_F(FinanceChart, CandlesSitOnTheScale) {
    // Area 158 (default basis 240): lo 0, hi 100.
    const auto e = chart(R"({"data":[{"open":0,"high":100,"low":0,"close":50},
                                     {"open":60,"high":61,"low":59,"close":60.5}]})");
    const auto first = candle(e.children.at(1).children.at(0));
    EXPECT_FLOAT_EQ(first.body_bottom, 0);
    EXPECT_FLOAT_EQ(first.body_height, 79);
    EXPECT_FLOAT_EQ(first.wick_height, 158);
    const auto second = candle(e.children.at(1).children.at(1));
    EXPECT_NEAR(second.body_bottom, 94.8, 1e-3);
    EXPECT_FLOAT_EQ(second.body_height, 6);  // the minimum body
    EXPECT_FLOAT_EQ(second.wick_height, 6);  // never shorter than the body
    // Columns share the row equally.
    auto s = laid_out(chart(R"({"data":[{"open":1},{"open":2},{"open":3}]})"));
    const auto& columns = s->root().children.at(0).children.at(1).children;
    EXPECT_NEAR(columns[0].layout.bounds.width, columns[2].layout.bounds.width, 0.5);
    // Each column spans the row's content height (176 less 8 above and 4 below), so the
    // candles' offsets count from the chart floor.
    for (const auto& column : columns) EXPECT_FLOAT_EQ(column.layout.bounds.height, 164);
}

}  // namespace
}  // namespace gallery_tests
