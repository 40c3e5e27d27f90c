#include <gtest/gtest.h>

#include <functional>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "ui/layout/layout.hpp"
#include "ui/layout/layout_internal.hpp"

namespace {

using ui::layout_detail::compute_node;
using ui::layout_detail::Engine;
using ui::layout_detail::kNone;
using ui::layout_detail::SizingInput;

// Each character 10 px wide, one line 20 px high; counts what it is asked to measure.
class CountingMeasurer final : public ui::TextMeasurer {
public:
    int calls = 0;
    ui::Size measure(const std::vector<ui::TextRun>& runs, const ui::TextStyle&, float) override {
        ++calls;
        std::size_t chars = 0;
        for (const auto& r : runs) chars += r.text.size();
        return {float(chars) * 10, 20};
    }
};

// A text 50 px tall by its own height, 20 px by its content; its width comes from its content,
// so measuring it by its own height lays it out (and keeps the answer) too.
ui::Element tall_text() {
    return ui::text("abcd").h(50);
}

SizingInput measuring(bool as_if_auto) {
    SizingInput in;
    in.known_w = kNone;
    in.height_as_auto = as_if_auto;
    return in;
}

TEST(MeasureCache, AsIfAutoMeasurementIsServedFromTheCacheTheSecondTime) {
    CountingMeasurer text;
    Engine e{text};
    ui::Element el = tall_text();
    const ui::Size first = compute_node(e, el, {}, measuring(true));
    const int calls = text.calls;
    ASSERT_GT(calls, 0);
    const ui::Size second = compute_node(e, el, {}, measuring(true));
    EXPECT_EQ(text.calls, calls);
    EXPECT_EQ(second.width, first.width);
    EXPECT_EQ(second.height, first.height);
    EXPECT_EQ(first.height, 20);
}

// Whichever is measured first and kept, the other asks again and gets its own answer.
TEST(MeasureCache, AsIfAutoAndPlainMeasurementsNeverAnswerEachOther) {
    struct Case {
        bool first_as_if_auto;
        float first_height, second_height;
    };
    for (const Case c : {Case{true, 20, 50}, Case{false, 50, 20}}) {
        SCOPED_TRACE(c.first_as_if_auto ? "as if auto first" : "plain first");
        CountingMeasurer text;
        Engine e{text};
        ui::Element el = tall_text();
        const ui::Size first = compute_node(e, el, {}, measuring(c.first_as_if_auto));
        const ui::Size second = compute_node(e, el, {}, measuring(!c.first_as_if_auto));
        EXPECT_EQ(first.height, c.first_height);
        EXPECT_EQ(second.height, c.second_height);
        EXPECT_EQ(first.width, 40);
        EXPECT_EQ(second.width, 40);
        // Both answers are kept: asking either again measures nothing.
        const int calls = text.calls;
        EXPECT_EQ(compute_node(e, el, {}, measuring(true)).height, 20);
        EXPECT_EQ(compute_node(e, el, {}, measuring(false)).height, 50);
        EXPECT_EQ(text.calls, calls);
    }
}

// Of a box whose own height is auto, both measurements are one: whichever comes first answers
// the other from the cache.
TEST(MeasureCache, AutoHeightBoxSharesOneEntryForBothMeasurements) {
    for (const bool first_as_if_auto : {true, false}) {
        SCOPED_TRACE(first_as_if_auto ? "as if auto first" : "plain first");
        CountingMeasurer text;
        Engine e{text};
        ui::Element el = ui::text("abcd");
        const ui::Size first = compute_node(e, el, {}, measuring(first_as_if_auto));
        const int calls = text.calls;
        const ui::Size second = compute_node(e, el, {}, measuring(!first_as_if_auto));
        EXPECT_EQ(text.calls, calls);
        EXPECT_EQ(first.width, 40);
        EXPECT_EQ(first.height, 20);
        EXPECT_EQ(second.width, first.width);
        EXPECT_EQ(second.height, first.height);
    }
}

// A content size measured without the box's own limits (a flex base size, a block child's content
// height) is kept beside the clamped one, and neither answers the other.
TEST(MeasureCache, ContentSizeWithoutLimitsIsKeptApartFromTheClampedOne) {
    CountingMeasurer text;
    Engine e{text};
    ui::Element el = ui::text("abcd").min_h(50);
    SizingInput unclamped = measuring(false);
    unclamped.unclamped_h = true;
    EXPECT_EQ(compute_node(e, el, {}, measuring(false)).height, 50);
    EXPECT_EQ(compute_node(e, el, {}, unclamped).height, 20);
    const int calls = text.calls;
    EXPECT_EQ(compute_node(e, el, {}, unclamped).height, 20);
    EXPECT_EQ(compute_node(e, el, {}, measuring(false)).height, 50);
    EXPECT_EQ(text.calls, calls);
}

// A parent sizes its children again on every pass (measured, then placed); a child whose content
// size sits at one of its limits is measured without it, and that measurement is found again.
TEST(MeasureCache, AChildAtItsLimitIsMeasuredOnceOverItsParentsPasses) {
    struct LimitCase {
        const char* name;
        ui::Element parent;
        ui::Size child;  // as placed
    };
    LimitCase cases[] = {
        {"a block's child at its min-height", ui::div().block().child(ui::text("abcd").min_h(50)),
         {200, 50}},
        {"a block's child at its max-height", ui::div().block().child(ui::text("abcd").max_h(10)),
         {200, 10}},
        {"a flex column's item at its min-height",
         ui::div().flex_col().child(ui::text("abcd").min_h(50)), {200, 50}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingMeasurer text;
        Engine e{text};
        SizingInput in = measuring(false);
        in.known_w = 200;
        compute_node(e, c.parent, {}, in);
        const int calls = text.calls;
        ASSERT_GT(calls, 0);
        in.perform = true;
        compute_node(e, c.parent, {}, in);
        EXPECT_EQ(text.calls, calls);
        EXPECT_EQ(c.parent.children[0].layout.size.width, c.child.width);
        EXPECT_EQ(c.parent.children[0].layout.size.height, c.child.height);
    }
}

// What one layout measured answers nothing in the next: a tree changed since is measured afresh,
// though no pass cleared what the first layout kept.
TEST(MeasureCache, AChangedTreeIsMeasuredAfreshByItsNextLayout) {
    struct Change {
        const char* name;
        std::function<void(ui::Element&)> apply;
        float width;  // of the changed item as placed
    };
    const Change changes[] = {
        {"its text", [](ui::Element& item) { item.runs[0].text = "abcdef"; }, 60},
        {"its padding", [](ui::Element& item) { item.px(5); }, 30},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        CountingMeasurer text;
        // The item's width comes from its content, measured (and kept) before it is placed.
        ui::Element root = ui::div().flex_row().items_start().child(ui::text("ab"));
        ui::layout(root, {400, 100}, text);
        ASSERT_EQ(root.children[0].layout.size.width, 20);
        c.apply(root.children[0]);
        ui::layout(root, {400, 100}, text);
        EXPECT_EQ(root.children[0].layout.size.width, c.width);
    }
}

// A container is measured before its parent places it. Placed at another size than it measured
// for itself, or where percentages inside now resolve against its height, its items are laid out
// again there, not where the measurement put them.
TEST(MeasureCache, AContainerPlacedOtherwiseThanMeasuredLaysItsItemsOutAgain) {
    struct Case {
        const char* name;
        std::function<ui::Element()> tree;
        int depth;        // of the container below the root, each a first child
        float y, height;  // of the container's first item as placed
    };
    using ui::Length;
    const Case cases[] = {
        {"a column grown past its content",
         [] {
             return ui::div().flex_col().h(100).child(
                 ui::div().flex_col().grow(1).justify_center().child(ui::div().h(10)));
         },
         1, 45, 10},
        {"a row stretched past its content",
         [] {
             return ui::div().flex_col().h(100).child(
                 ui::div().flex_row().grow(1).items_center().child(ui::div().size(10)));
         },
         1, 45, 10},
        {"a percentage height resolving against the height found",
         [] {
             return ui::div().flex_col().items_start().child(
                 ui::div().grid_cols(1).child(ui::div()
                                                  .flex_col()
                                                  .child(ui::div().h(Length::pct(50)).shrink(0))
                                                  .child(ui::div().h(40).shrink(0))));
         },
         2, 0, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingMeasurer text;
        ui::Element root = c.tree();
        ui::layout(root, {200, 400}, text);
        const ui::Element* container = &root;
        for (int i = 0; i < c.depth; ++i) container = &container->children[0];
        const ui::Element& item = container->children[0];
        EXPECT_EQ(item.layout.y, c.y);
        EXPECT_EQ(item.layout.size.height, c.height);
    }
}

// A container placed where its measurement put its items places them from what that measurement
// kept, while each item, placed, may lay out containers measured for the first time: the second
// item is placed as measured however much the first one's subtree kept meanwhile.
TEST(MeasureCache, AContainerPlacedAsMeasuredPlacesEveryItemAfterTheFirstLaidOutMore) {
#ifdef __GLIBC__
    // Large blocks come straight from the system and go back to it when freed, so that a block
    // still read after it was given back faults rather than reading what it held.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
#endif
    CountingMeasurer text;
    auto rows = [](ui::Element box, int n) {
        for (int i = 0; i < n; ++i) box.child(ui::div().flex_row().child(ui::div().size(1)));
        return box;
    };
    // Measured first, so that what is kept is large by the time the container below is placed.
    ui::Element before = rows(ui::div().flex_col(), 10000);
    // Of a height of its own and no automatic minimum: its rows are measured only once it is
    // placed, which keeps as much again.
    ui::Element first = rows(ui::div().flex_col().h(100).min_h(0), 20000);
    ui::Element root = ui::div().flex_col().child(std::move(before)).child(
        ui::div().flex_col().child(std::move(first)).child(ui::div().h(10)));
    ui::layout(root, {200, 400}, text);
    const ui::Element& container = root.children[1];
    EXPECT_EQ(container.children[0].layout.size.height, 100);
    EXPECT_EQ(container.children[1].layout.y, 100);
    EXPECT_EQ(container.children[1].layout.size, (ui::Size{200, 10}));
}

// Nor does what one layout found for a container answer the next, though its inputs are the same:
// an item changed since moves its siblings, also where the container, of a height of its own now,
// is placed without being measured first.
TEST(MeasureCache, AContainerIsLaidOutAfreshByTheNextLayoutOfAChangedTree) {
    CountingMeasurer text;
    ui::Element root = ui::div().flex_col().child(
        ui::div().flex_row().justify_center().child(ui::div().size(30)).child(ui::div().size(30)));
    ui::layout(root, {200, 100}, text);
    const ui::Element& row = root.children[0];
    ASSERT_EQ(row.children[1].layout.x, 100);
    root.children[0].h(30).children[0].w(50);
    ui::layout(root, {200, 100}, text);
    EXPECT_EQ(row.children[0].layout.x, 60);
    EXPECT_EQ(row.children[1].layout.x, 110);
}

}  // namespace
