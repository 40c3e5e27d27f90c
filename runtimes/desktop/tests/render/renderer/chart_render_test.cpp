/*
 * Draws chart nodes from JSON props and checks the resulting elements: their text, bar heights,
 * strip widths and colours. The tests mostly go through chart(), which puts the props on a bare
 * chart node and draws it, and then pick out parts by position, so they depend on the root's child
 * order. The series test also calls the prop reader directly, to compare names, values and colours
 * before drawing. Locale and session values live in the fixture's store and must be set before the
 * draw that should see them.
 */
#include <gtest/gtest.h>

#include "render/renderer/chart.hpp"
#include "render/widgets/widget_fixture.hpp"

namespace {

using render_tests::all_text;
using render_tests::json;
using render_tests::node;
using render_tests::rgb;

class Chart : public render_tests::WidgetTest {
protected:
    ui::Element chart(std::string_view props) {
        auto n = node(R"({"type":"chart"})");
        n.props = json(props).as_object();
        return draw(n);
    }
    // Children of the root: header, then the plot row (or strip), then the labels (or legend).
    static const ui::Element& header(const ui::Element& c) { return c.children.at(0); }
    static const ui::Element& body(const ui::Element& c) { return c.children.at(1); }
    // Axis and plot exist in the bar layout alone. For a pie the body's children are the slices
    // themselves, so these two helpers would return slices.
    static const ui::Element& axis(const ui::Element& c) { return body(c).children.at(0); }
    static const ui::Element& plot(const ui::Element& c) { return body(c).children.at(1); }
    static float plot_height(const ui::Element& c) { return plot(c).style.height.value; }
    // The bar heights of category i, one per series.
    static std::vector<float> bars(const ui::Element& c, std::size_t i) {
        std::vector<float> out;
        for (const auto& bar : plot(c).children.at(i).children)
            out.push_back(bar.style.height.value);
        return out;
    }
};

TEST_F(Chart, NoPropsDrawsAnEmptyBarChart) {
    const auto c = draw(R"({"type":"chart"})");
    EXPECT_EQ(all_text(header(c)), "BAR");
    // Top, middle and bottom of the scale. With no data the top is 1, and its half, 0.5, prints as
    // 0 because ties go to even.
    EXPECT_EQ(all_text(axis(c)), "1|0|0");
    EXPECT_EQ(all_text(plot(c)), "No chart data");
    EXPECT_FLOAT_EQ(plot_height(c), 132);
    EXPECT_TRUE(c.children.at(2).children.empty());
}

// At 250px the plot gets 182, so the other parts take 68. By that sum 500px would give 432 and
// 100px 32, but the plot stops at 292 and 80. A height without a unit, as text or number, falls
// back to the 132 of a chart without props.
TEST_F(Chart, HeightClampsAndOnlyLengthsWithUnitsCount) {
    struct Case {
        const char* props;
        float plot;
    };
    for (const auto& c : std::vector<Case>{{R"({"height":"100px"})", 80},
                                           {R"({"height":"500px"})", 292},
                                           {R"({"height":"300"})", 132},
                                           {R"({"height":300})", 132},
                                           {R"({"height":"250px"})", 182}}) {
        SCOPED_TRACE(c.props);
        EXPECT_FLOAT_EQ(plot_height(chart(c.props)), c.plot);
    }
}

// Values that are not numbers are dropped and later ones move up, so 3, "x", 5 becomes 3, 5. The
// background colour counts when no border colour is given; a border colour that is present but
// unusable goes to the palette instead, as in series 2 and 5. The palette follows position and
// repeats after six, so series 7 has the colour of series 1.
TEST_F(Chart, SeriesNamesValuesAndColours) {
    const auto n = node(R"({"type":"chart","props":{"datasets":[
        {"data":[3,"x",5]},
        {"label":"B ${$session.who}","borderColor":7,"backgroundColor":"#00ff00"},
        {"borderColor":"#0f0"},
        {"backgroundColor":"#123456"},
        {"borderColor":"nope","backgroundColor":"#00ff00"},
        {}, {}]}})");
    // The second label refers to this value, so it has to be in the session before the series are
    // read.
    w.store->page_session().apply_session_ctx({{"who", core::JsonValue("Ada")}});
    const auto series = renderer::chart::chart_series(
        renderer::chart::read_chart_props(runtime::PropReader(n, *w.store)), *w.store, {}, {});
    using S = renderer::chart::Series;
    EXPECT_EQ(series, (std::vector<S>{{"Series 1", {3, 5}, 0x3b82f6},
                                      {"B Ada", {}, 0xef4444},
                                      {"Series 3", {}, 0x00ff00},
                                      {"Series 4", {}, 0x123456},
                                      {"Series 5", {}, 0x8b5cf6},
                                      {"Series 6", {}, 0x06b6d4},
                                      {"Series 7", {}, 0x3b82f6}}));
    EXPECT_EQ(all_text(header(draw(n))),
              "Series 1|B Ada|Series 3|Series 4|Series 5|Series 6|Series 7|BAR");
}

TEST_F(Chart, BarsScaleToTheLargestValueWithATwoPixelFloor) {
    // Two series of lengths 2 and 4 under three labels: four categories.
    const auto c = chart(R"({"labels":["a",2.0,null],"datasets":[
        {"data":[5,-1]},{"data":[2.5,1,0,5]}]})");
    EXPECT_EQ(all_text(axis(c)), "5|2|0");  // 2.5 prints "2": ties go to even
    ASSERT_EQ(plot(c).children.size(), 4u);
    // The tallest bar is 6 short of the plot's height, so 5 gives 126, 2.5 gives 63 and 1 gives
    // 25.2. Negative, zero and missing values all get the 2 pixel floor.
    const float s = 132 - 6;
    EXPECT_EQ(bars(c, 0), (std::vector<float>{s, float(2.5 / 5) * s}));
    EXPECT_EQ(bars(c, 1), (std::vector<float>{2, float(1.0 / 5) * s}));
    EXPECT_EQ(bars(c, 2), (std::vector<float>{2, 2}));
    EXPECT_EQ(bars(c, 3), (std::vector<float>{2, s}));
    // Null prints as a dash, while the fourth category, which has no label at all, gets empty
    // text.
    EXPECT_EQ(all_text(c.children.at(2)), "a|2.0|—|");
    EXPECT_EQ(plot(c).children[0].children[0].style.background, rgb(0x3b82f6));

    // The largest value is never below 1.
    const auto small = chart(R"({"datasets":[{"data":[0.2,0.2]}]})");
    EXPECT_EQ(all_text(axis(small)), "1|0|0");
    // Measured against 1 and not against 0.2, the bar is 25.2 high instead of filling the plot.
    EXPECT_EQ(bars(small, 0), (std::vector<float>{float(0.2) * s}));
}

TEST_F(Chart, PieAndDoughnutDrawAStripOfTheFirstSeries) {
    const auto pie = chart(R"({"variant":"pie","datasets":[{"data":[10,40]},{"data":[1]}]})");
    // The legend still names the second series although its value is not drawn. The slices are
    // shares of the first series' sum: 10 of 50 is 20% and 40 of 50 is 80%.
    EXPECT_EQ(all_text(header(pie)), "Series 1|Series 2|PIE");
    ASSERT_EQ(body(pie).children.size(), 2u);
    EXPECT_FLOAT_EQ(body(pie).children[0].style.width.value, 20);
    EXPECT_FLOAT_EQ(body(pie).children[1].style.width.value, 80);
    EXPECT_EQ(all_text(pie.children.at(2)), "Slice 1: 20%|Slice 2: 80%");

    const auto negative =
        chart(R"({"variant":"doughnut","labels":["x"],"datasets":[{"data":[0,-5]}]})");
    // Zero and a negative value leave no positive total to divide by, and each slice then comes
    // out as 0%.
    EXPECT_EQ(body(negative).children[0].style.width, ui::Length::pct(0));
    EXPECT_EQ(all_text(negative.children.at(2)), "x: 0%|Slice 2: 0%");

    // Other spellings draw bars; a pie without datasets falls back to the bar body.
    EXPECT_EQ(all_text(plot(chart(R"({"variant":"line"})"))), "No chart data");
    EXPECT_EQ(all_text(header(chart(R"({"variant":"PIE","datasets":[{"data":[1]}]})"))),
              "Series 1|PIE");
    // The header reads PIE either way, so the single category in the plot is what shows that bars
    // were drawn.
    EXPECT_EQ(plot(chart(R"({"variant":"PIE","datasets":[{"data":[1]}]})")).children.size(), 1u);
    EXPECT_EQ(all_text(plot(chart(R"({"variant":"pie"})"))), "No chart data");
}

// Text supplied in the props, such as Sales, Mon and Ada, must come through untouched in either
// language. An unknown variant has no translation and keeps its upper-case name, hence RADAR under
// zh.
TEST_F(Chart, ItsOwnWordsFollowThePageLanguageAndDataStaysAsGiven) {
    struct Case {
        const char *locale, *props, *header, *below;
    };
    const char* bar = R"({"labels":["Mon"],"datasets":[{"data":[1]},{"label":"Sales","data":[2]}]})";
    const char* pie = R"({"variant":"pie","labels":["Ada"],"datasets":[{"data":[1,3]}]})";
    for (const auto& c : std::vector<Case>{
             {"en", bar, "Series 1|Sales|BAR", "Mon"},
             {"zh", bar, "系列 1|Sales|柱状图", "Mon"},
             {"en", pie, "Series 1|PIE", "Ada: 25%|Slice 2: 75%"},
             {"zh-CN", pie, "系列 1|饼图", "Ada: 25%|扇区 2: 75%"},
             {"zh", R"({"variant":"line"})", "折线图", ""},
             {"zh", R"({"variant":"radar"})", "RADAR", ""}}) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.props);
        w.store->page_session().set_locale(c.locale);
        const auto drawn = chart(c.props);
        EXPECT_EQ(all_text(header(drawn)), c.header);
        EXPECT_EQ(all_text(drawn.children.at(2)), c.below);
    }
    w.store->page_session().set_locale("zh");
    EXPECT_EQ(all_text(plot(chart("{}"))), "暂无图表数据");
}

}  // namespace
