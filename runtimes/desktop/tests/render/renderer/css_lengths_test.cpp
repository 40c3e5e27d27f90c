// Lengths written as CSS keep their units until the layout, which resolves them against the
// viewport it lays out in and each element's font.

#include <gtest/gtest.h>

#include "render/renderer/css_values.hpp"
#include "ui/layout/layout.hpp"
#include "ui/testing.hpp"

namespace {

// Every character is 10 px wide whatever the font, so a ch is 10 px; lines are 20 px.
class TenPixelGlyphs final : public ui::TextMeasurer {
public:
    ui::Size measure(const std::vector<ui::TextRun>& runs, const ui::TextStyle&, float) override {
        std::size_t n = 0;
        for (const auto& r : runs) n += r.text.size();
        return {float(n) * 10, 20};
    }
};

ui::Length css(const char* text) {
    auto l = renderer::parse_css_length(text);
    EXPECT_TRUE(l) << text;
    return l.value_or(ui::Length::automatic());
}

// A 300 px wide parent, in a column at the top left of the viewport, holding the box measured.
ui::Rect box_in(ui::Size viewport, ui::Element box, float font_size = 16) {
    ui::Element root;
    std::move(root).flex_col().items(ui::Align::Start).child(
        ui::Element().w(300).text_size(font_size).child(std::move(box).with_id("box")));
    TenPixelGlyphs text;
    ui::layout(root, viewport, text);
    auto found = ui::find(root, "box");
    EXPECT_TRUE(found);
    return found ? found->bounds : ui::Rect{};
}

TEST(CssLengths, ResolveAgainstTheViewportAndTheFont) {
    struct Case {
        const char* width;
        ui::Size viewport;
        float want;
    };
    const Case cases[] = {
        {"50vw", {800, 600}, 400},
        {"50vw", {1000, 600}, 500},
        {"10vh", {800, 600}, 60},
        {"10vmin", {800, 600}, 60},
        {"10vmax", {800, 600}, 80},
        {"10dvw", {800, 600}, 80},
        {"2em", {800, 600}, 40},  // the box's font is 20 px
        {"3ch", {800, 600}, 30},  // the advance of "0", not a fixed guess
        {"1.5rem", {800, 600}, 24},
        {"calc(10vw - 1em + 3ch)", {800, 600}, 80 - 20 + 30},
        {"calc(2 * 10vw / 4)", {800, 600}, 40},
        // clamp reads its middle value, and the bounds win where it is outside them.
        {"clamp(100px, 20vw, 200px)", {800, 600}, 160},
        {"clamp(100px, 20vw, 200px)", {1200, 600}, 200},
        {"clamp(100px, 20vw, 200px)", {400, 600}, 100},
        {"min(50vh, 30vw, 2em)", {800, 600}, 40},
        {"max(10vh, 5vw)", {800, 600}, 60},
        // A size never comes out below zero.
        {"calc(10px - 50vw)", {800, 600}, 0},
    };
    for (const auto& c : cases) {
        auto r = box_in(c.viewport, ui::Element().h(10).shrink(0).w(css(c.width)).text_size(20));
        EXPECT_FLOAT_EQ(r.width, c.want) << c.width << " in " << c.viewport.width;
    }
}

// An expression mixing a percentage with other lengths is read, but the layout does not size by
// it yet: a size is then auto and an edge none, never its table number taken for pixels.
TEST(CssLengths, APercentageMixedWithOtherLengthsIsLeftOut) {
    for (const char* text : {"calc(100% - 8px)", "clamp(10px, 10%, 20vw)", "min(50%, 30vw)"}) {
        ASSERT_TRUE(renderer::parse_css_length(text)) << text;
        const ui::Length l = css(text);
        auto sized = box_in({800, 600}, ui::Element().w(l).h(10).child(ui::Element().w(30).h(10)));
        EXPECT_FLOAT_EQ(sized.width, 30) << text;
        auto edged = box_in({800, 600}, ui::Element().w(10).h(10).margin({l, l, l, l}));
        EXPECT_FLOAT_EQ(edged.x, 0) << text;
        EXPECT_FLOAT_EQ(edged.y, 0) << text;
    }
}

TEST(CssLengths, MarginsPaddingAndLimitsResolveToo) {
    ui::Element root;
    std::move(root).flex_col().items(ui::Align::Start).child(
        ui::Element().w(300).child(
            ui::Element()
                .with_id("box")
                .w(css("50vw"))
                .min_h(css("calc(50vh - 100px)"))
                .max_w(css("25vw"))
                .margin({css("1em"), ui::Length::px(0), ui::Length::px(0), css("5vw")})
                .padding({ui::Length::px(0), ui::Length::px(0), ui::Length::px(0),
                          css("calc(1em + 1ch)")})
                .child(ui::Element().with_id("inner").w(10).h(10))));
    TenPixelGlyphs text;
    ui::layout(root, {800, 600}, text);
    auto r = ui::find(root, "box")->bounds;
    EXPECT_FLOAT_EQ(r.x, 40);       // 5vw
    EXPECT_FLOAT_EQ(r.y, 16);       // 1em of the inherited 16 px
    EXPECT_FLOAT_EQ(r.width, 200);  // 50vw, held to 25vw
    EXPECT_FLOAT_EQ(r.height, 200);
    EXPECT_FLOAT_EQ(ui::find(root, "inner")->bounds.x, 40 + 16 + 10);  // an em and a ch
}

TEST(CssLengths, AViewportThatChangesIsFollowedWithoutANewTree) {
    ui::Element root;
    std::move(root).flex_col().child(
        ui::Element().with_id("box").min_h(css("calc(100vh - 32px)")).w(css("clamp(50px, 50vw, 600px)")));
    TenPixelGlyphs text;
    for (ui::Size viewport : {ui::Size{800, 600}, ui::Size{1400, 1000}, ui::Size{80, 300}}) {
        ui::layout(root, viewport, text);
        auto r = ui::find(root, "box")->bounds;
        EXPECT_FLOAT_EQ(r.height, viewport.height - 32) << viewport.height;
        EXPECT_FLOAT_EQ(r.width, std::clamp(viewport.width / 2, 50.f, 600.f)) << viewport.width;
    }
}

TEST(CssLengths, APlainLengthWrittenAfterAnExpressionReplacesIt) {
    ui::Element root;
    std::move(root).flex_col().items(ui::Align::Start).child(
        ui::Element().with_id("box").h(10).w(css("50vw")).w(120));
    TenPixelGlyphs text;
    ui::layout(root, {800, 600}, text);
    EXPECT_FLOAT_EQ(ui::find(root, "box")->bounds.width, 120);
}

TEST(CssLengths, WhatIsNotALengthIsNone) {
    for (const char* text : {"", "12", "auto", "-4px", "10vx", "calc(10px * 2px)",
                             "calc(10px / 2px)", "calc(10px + 2)", "calc(100vh-32px)",
                             "calc(100vh -32px)", "clamp(1px, 2px)", "clamp(1px, 2, 3px)",
                             "min()", "calc(1px", "var(--x)"})
        EXPECT_FALSE(renderer::parse_css_length(text)) << text;
}

}  // namespace
