// Lengths written as CSS keep their units until the layout, which resolves them against the
// viewport it lays out in and each element's font.

#include <gtest/gtest.h>

#include "render/renderer/css_values.hpp"
#include "ui/layout/layout.hpp"
#include "ui/lengths.hpp"
#include "ui/scroll.hpp"
#include "ui/surface/testing.hpp"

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

// A percentage inside an expression is a share of the basis a plain percentage has there, the
// rest of the expression resolved as anywhere else; the layout knows that basis, not the builder.
TEST(CssLengths, APercentageInsideAnExpressionIsAShareOfItsBasis) {
    struct Case {
        const char* width;
        float want;  // in the 300 px parent, the box's font 20 px, the viewport 800 px wide
    };
    const Case cases[] = {
        {"calc(100% - 8px)", 292},
        {"calc(100% / 3)", 100},
        {"calc(50% + 2em)", 150 + 40},
        {"min(50%, 300px)", 150},
        {"min(50%, 100px)", 100},
        {"max(10%, 5vw)", 40},
        // Inside, below and above the bounds.
        {"clamp(100px, 50%, 200px)", 150},
        {"clamp(160px, 50%, 200px)", 160},
        {"clamp(100px, 80%, 200px)", 200},
        // A size never comes out below zero.
        {"calc(100% - 400px)", 0},
    };
    for (const auto& c : cases) {
        auto r = box_in({800, 600}, ui::Element().h(10).shrink(0).w(css(c.width)).text_size(20));
        EXPECT_FLOAT_EQ(r.width, c.want) << c.width;
    }
}

TEST(CssLengths, EdgesHeightsAndTheRootShareTheirOwnBases) {
    // Margins and padding are shares of the containing block's width, on both axes.
    const ui::Length share = css("calc(10% - 5px)");
    auto edged = box_in({800, 600}, ui::Element().w(10).h(10).margin({share, share, share, share}));
    EXPECT_FLOAT_EQ(edged.x, 25);
    EXPECT_FLOAT_EQ(edged.y, 25);
    {
        ui::Element root;
        std::move(root).flex_col().items(ui::Align::Start).child(
            ui::Element().w(300).h(200).flex_col().items(ui::Align::Start).child(
                ui::Element()
                    .with_id("padded")
                    .padding({ui::Length::px(0), ui::Length::px(0), ui::Length::px(0),
                              css("calc(10% + 4px)")})
                    .child(ui::Element().with_id("inner").w(10).h(10))));
        root.children[0].child(ui::Element().with_id("tall").w(10).h(css("calc(50% - 10px)")));
        TenPixelGlyphs text;
        ui::layout(root, {800, 600}, text);
        EXPECT_FLOAT_EQ(ui::find(root, "inner")->bounds.x, 34);
        // Of the parent's definite height.
        EXPECT_FLOAT_EQ(ui::find(root, "tall")->bounds.height, 90);
    }
    // Of a height its content gives: auto, as a percentage of it is.
    auto of_auto = box_in({800, 600}, ui::Element().w(10).h(css("calc(50% + 10px)")).child(
                                          ui::Element().w(10).h(30)));
    EXPECT_FLOAT_EQ(of_auto.height, 30);
    // The root's containing block is the viewport.
    ui::Element root;
    std::move(root).w(css("calc(50% + 10px)")).h(css("calc(100% - 100px)"));
    TenPixelGlyphs text;
    ui::layout(root, {800, 600}, text);
    EXPECT_FLOAT_EQ(root.layout.size.width, 410);
    EXPECT_FLOAT_EQ(root.layout.size.height, 500);
}

// A share of a width not known while the parent is measured by its content counts as auto then,
// and as its share once the parent's width is decided; a resize is followed without a new tree.
TEST(CssLengths, AShareFollowsItsBasisAsTheBasisChanges) {
    ui::Element root;
    std::move(root).flex_col().items(ui::Align::Start).child(
        ui::Element().flex_col().items(ui::Align::Start).child(
            ui::Element().with_id("wide").w(200).h(10)).child(
            ui::Element().with_id("half").w(css("calc(50% - 10px)")).h(10)));
    root.child(ui::Element().with_id("full").w(css("calc(100% - 20px)")).h(10));
    root.child(ui::Element().with_id("viewport").w(css("calc(100% - 10vw)")).h(10));
    TenPixelGlyphs text;
    for (float width : {800.f, 500.f}) {
        ui::layout(root, {width, 600}, text);
        EXPECT_FLOAT_EQ(ui::find(root, "half")->bounds.width, 90) << width;
        EXPECT_FLOAT_EQ(ui::find(root, "full")->bounds.width, width - 20) << width;
        EXPECT_FLOAT_EQ(ui::find(root, "viewport")->bounds.width, width * 0.9f) << width;
    }
}

// Gaps are shares of the box's own content box; a flex basis of the flex container's; the
// lengths of an absolutely placed box of the padding box; a grid item's of its area.
TEST(CssLengths, GapsBasesPlacedBoxesAndGridItemsShareTheirBases) {
    TenPixelGlyphs text;
    {
        ui::Element row = ui::Element().w(300).h(50);
        const ui::Length gap = css("calc(10% + 2px)");
        row.style.column_gap = gap;
        row.style.note_length(ui::LengthSlot::ColumnGap, gap);
        for (const char* id : {"a", "b", "c"}) row.child(ui::Element().with_id(id).w(50).h(10));
        row.child(ui::Element().with_id("based").basis(css("calc(50% - 100px)")).h(10));
        ui::Element root = ui::Element().flex_col().items(ui::Align::Start).child(std::move(row));
        ui::layout(root, {800, 600}, text);
        EXPECT_FLOAT_EQ(ui::find(root, "b")->bounds.x, 50 + 32);
        EXPECT_FLOAT_EQ(ui::find(root, "c")->bounds.x, 2 * (50 + 32));
        EXPECT_FLOAT_EQ(ui::find(root, "based")->bounds.x, 3 * (50 + 32));
        EXPECT_FLOAT_EQ(ui::find(root, "based")->bounds.width, 50);
    }
    {
        ui::Element placed = ui::Element().with_id("placed").absolute().h(10);
        std::move(placed).w(css("calc(100% - 20px)"));
        for (auto [slot, text_of] : {std::pair{ui::LengthSlot::InsetLeft, "calc(50% - 10px)"},
                                     std::pair{ui::LengthSlot::InsetTop, "calc(10% + 1px)"}}) {
            const ui::Length l = css(text_of);
            placed.style.length_mut(slot) = l;
            placed.style.note_length(slot, l);
        }
        ui::Element root = ui::Element().flex_col().items(ui::Align::Start).child(
            ui::Element().w(300).h(200).p(10).child(std::move(placed)));
        ui::layout(root, {800, 600}, text);
        auto r = ui::find(root, "placed")->bounds;
        EXPECT_FLOAT_EQ(r.x, 140);
        EXPECT_FLOAT_EQ(r.y, 21);
        EXPECT_FLOAT_EQ(r.width, 280);
    }
    {
        ui::Element root = ui::Element().flex_col().items(ui::Align::Start).child(
            ui::Element()
                .grid_columns({ui::Track::px(200), ui::Track::px(100)})
                .child(ui::Element().with_id("cell").w(css("calc(100% - 10px)")).h(10))
                .child(ui::Element().h(10)));
        ui::layout(root, {800, 600}, text);
        EXPECT_FLOAT_EQ(ui::find(root, "cell")->bounds.width, 190);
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

// Two thousand rows, one of which holds a box sized by the viewport two levels down.
constexpr std::size_t kRows = 2000, kHolder = 1500;
ui::Element rows_with_one_relative_length() {
    ui::Element root;
    std::move(root).flex_col().items(ui::Align::Start);
    for (std::size_t i = 0; i < kRows; ++i)
        root.child(ui::Element().with_id("row" + std::to_string(i)).h(10));
    root.children[kHolder].child(ui::Element().child(
        ui::Element().with_id("box").w(css("50vw")).h(css("calc(100vh - 32px)"))));
    return root;
}

// A layout again, as for a resize, resolves what the tree holds by the paths to it, not a walk of
// every row; a tree changed since, by a length set or a row added, is still resolved whole.
TEST(CssLengths, ALayoutAgainVisitsOnlyWhatHoldsRelativeLengths) {
    struct Case {
        const char* name;
        bool row10_relative;  // row 10 made 25vw wide with the tree
        void (*change)(ui::Element& root);
        const char* changed_id;  // an element 25vw wide after the change
    };
    const Case cases[] = {
        {"nothing changed", false, [](ui::Element&) {}, nullptr},
        {"a length set on another row", false,
         [](ui::Element& root) { std::move(root.children[10]).w(css("25vw")); }, "row10"},
        // A copy shares the lengths it was made with: no new length is made.
        {"a row added that holds one already made", true,
         [](ui::Element& root) {
             ui::Element copy = root.children[10];
             root.children.push_back(std::move(copy).with_id("added"));
         },
         "added"},
    };
    for (const auto& c : cases) {
        ui::Element root = rows_with_one_relative_length();
        if (c.row10_relative) std::move(root.children[10]).w(css("25vw"));
        TenPixelGlyphs text;
        ui::layout(root, {800, 600}, text);
        EXPECT_FLOAT_EQ(ui::find(root, "box")->bounds.height, 600 - 32) << c.name;
        c.change(root);
        ui::layout(root, {1000, 900}, text);
        auto box = ui::find(root, "box")->bounds;
        EXPECT_FLOAT_EQ(box.width, 500) << c.name;
        EXPECT_FLOAT_EQ(box.height, 900 - 32) << c.name;
        if (c.changed_id) {
            EXPECT_FLOAT_EQ(ui::find(root, c.changed_id)->bounds.width, 250) << c.name;
            continue;
        }
        // The root, the holding row, the box's parent and the box, of two thousand rows.
        EXPECT_EQ(ui::relative_lengths_visited(), 4u);
        ui::layout(root, {400, 300}, text);
        EXPECT_EQ(ui::relative_lengths_visited(), 4u);
        EXPECT_FLOAT_EQ(ui::find(root, "box")->bounds.height, 300 - 32);
    }
}

// Rows a long column lays out in later slices are resolved against the viewport of the layout
// that left them, one that changed since the tree was made included.
TEST(CssLengths, ARowOfALongColumnsLaterSliceResolves) {
    auto handle = std::make_shared<ui::ScrollHandle>();
    auto list =
        ui::div().with_id("rows").flex_col().size_full().overflow_y_scroll().track_scroll(handle);
    // Rows of auto height, as a long column lays out in part.
    for (int i = 0; i < 3000; ++i) list.child(ui::Element().child(ui::Element().h(10)));
    list.children[2500].child(
        ui::Element().with_id("box").w(css("50vw")).h(css("calc(10vh + 5px)")));
    ui::Element root = ui::div().size_full().flex_col().child(std::move(list));
    TenPixelGlyphs text;
    std::vector<const ui::Element*> partly;
    ui::layout_in_part(root, {800, 600}, text, 0, {}, &partly);
    ASSERT_FALSE(partly.empty());
    ui::layout_in_part(root, {1000, 400}, text, 0, {}, &partly);
    ASSERT_FALSE(partly.empty());
    ASSERT_LT(root.children[0].layout.rows_laid_out, 2500u);  // the box's row comes in a slice
    for (int slices = 0; !partly.empty() && slices < 100; ++slices) {
        auto left = ui::layout_more_rows(text, 200, partly);
        ASSERT_TRUE(left);
        if (!*left) break;
    }
    const ui::Element* box = ui::find(root, "box")->element;
    EXPECT_FLOAT_EQ(box->layout.size.width, 500);
    EXPECT_FLOAT_EQ(box->layout.size.height, 45);
}

// Before the first layout or after it, where the layout wrote what the expression came to.
TEST(CssLengths, APlainLengthWrittenAfterAnExpressionReplacesIt) {
    for (const char* written : {"50vw", "calc(100% - 8px)"}) {
        ui::Element root;
        std::move(root).flex_col().items(ui::Align::Start).child(
            ui::Element().with_id("box").h(10).w(css(written)).w(120));
        TenPixelGlyphs text;
        ui::layout(root, {800, 600}, text);
        EXPECT_FLOAT_EQ(ui::find(root, "box")->bounds.width, 120) << written;
        std::move(root.children[0]).w(css(written));
        ui::layout(root, {800, 600}, text);
        std::move(root.children[0]).w(140);
        ui::layout(root, {800, 600}, text);
        EXPECT_FLOAT_EQ(ui::find(root, "box")->bounds.width, 140) << written;
    }
}

// A copy of an element that holds relative lengths, put in place of a row the index of them does
// not lead to, is resolved as the window is resized, though no count of children changed.
TEST(CssLengths, ARowReplacedByACopyHoldingRelativeLengthsResolves) {
    const ui::Element holder = ui::Element().with_id("copy").w(10).shrink(0).h(css("10vh"));
    ui::Element root = rows_with_one_relative_length();
    TenPixelGlyphs text;
    ui::layout(root, {800, 600}, text);
    root.children[10] = holder;
    ui::layout(root, {1000, 900}, text);
    EXPECT_FLOAT_EQ(ui::find(root, "copy")->bounds.height, 90);
    EXPECT_FLOAT_EQ(ui::find(root, "box")->bounds.height, 900 - 32);
}

TEST(CssLengths, WhatIsNotALengthIsNone) {
    for (const char* text : {"", "12", "auto", "-4px", "10vx", "calc(10px * 2px)",
                             "calc(10px / 2px)", "calc(10px + 2)", "calc(100vh-32px)",
                             "calc(100vh -32px)", "clamp(1px, 2px)", "clamp(1px, 2, 3px)",
                             "min()", "calc(1px", "var(--x)"})
        EXPECT_FALSE(renderer::parse_css_length(text)) << text;
}

}  // namespace
