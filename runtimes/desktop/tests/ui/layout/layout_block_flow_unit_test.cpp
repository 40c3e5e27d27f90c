#include <gtest/gtest.h>

#include "ui/layout/layout.hpp"

namespace {

class NoTextMeasurer final : public ui::TextMeasurer {
public:
    ui::Size measure(const std::vector<ui::TextRun>&, const ui::TextStyle&, float) override {
        return {};
    }
};

struct BlockCase {
    const char* name;
    ui::Element child;
    ui::Rect expected;  // the child's box in the 200 px wide block
};

// A block's child: as wide as the block beside its margins unless its width says otherwise, auto
// side margins sharing what is left, its height its own or its content's. The flex properties it
// may carry play no part in block flow.
TEST(BlockFlow, SizesAndPlacesEachChildByItsWidthMarginsAndHeight) {
    using ui::Length;
    BlockCase cases[] = {
        {"fills the width beside its margins", ui::div().h(30).m(10), {10, 10, 180, 30}},
        {"auto side margins centre it", ui::div().w(100).h(10).mx_auto(), {50, 0, 100, 10}},
        {"an auto left margin alone pushes it right",
         ui::div().max_w(80).h(10).margin(
             {Length::px(0), Length::px(0), Length::px(0), Length::automatic()}),
         {120, 0, 80, 10}},
        {"overflowing, it stays at the left", ui::div().w(300).h(10).mx_auto(), {0, 0, 300, 10}},
        {"flex-basis and grow do not size it",
         ui::div().basis(Length::px(50)).grow(1).p(2),
         {0, 0, 200, 4}},
    };
    NoTextMeasurer text;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Element root = ui::div().block().w(200).child(std::move(c.child));
        ui::layout(root, {400, 300}, text);
        const ui::LayoutBox& box = root.children[0].layout;
        EXPECT_FLOAT_EQ(box.x, c.expected.x);
        EXPECT_FLOAT_EQ(box.y, c.expected.y);
        EXPECT_FLOAT_EQ(box.size.width, c.expected.width);
        EXPECT_FLOAT_EQ(box.size.height, c.expected.height);
    }
}

// Adjoining vertical margins collapse to the larger; the block is as tall as what it stacks.
TEST(BlockFlow, StacksChildrenWithTheirVerticalMarginsCollapsed) {
    NoTextMeasurer text;
    ui::Element root = ui::div()
                           .block()
                           .w(200)
                           .child(ui::div().h(10).mb(20))
                           .child(ui::div().h(10).mt(10).mb(5))
                           .child(ui::div().h(10).mt(8));
    // An unbounded viewport leaves the block its own height.
    ui::layout(root, {400, ui::kInfinity}, text);
    EXPECT_FLOAT_EQ(root.children[0].layout.y, 0);
    EXPECT_FLOAT_EQ(root.children[1].layout.y, 30);
    EXPECT_FLOAT_EQ(root.children[2].layout.y, 48);
    EXPECT_FLOAT_EQ(root.layout.size.height, 58);
}

}  // namespace
