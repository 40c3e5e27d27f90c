#include <gtest/gtest.h>

#include "ui/element.hpp"

namespace {

ui::Element with_rare_parts() {
    return ui::div()
        .grid_cols(3)
        .grid_rows({ui::Track::px(40)})
        .bg_gradient(90, {{ui::Color::rgb(0x112233), 0}, {ui::Color::rgb(0x445566), 1}})
        .native_child(ui::NativeKind::TextArea, "notes");
}

// The parts few elements have live out of line; a copied element (a drag ghost, a kept subtree)
// must still own its own copy of each, never share or lose one.
TEST(ElementRareParts, ACopyOwnsItsOwnNativeSlotGradientAndTracks) {
    const ui::Element original = with_rare_parts();
    ui::Element copy = original;
    ASSERT_TRUE(copy.native && copy.style.gradient && copy.style.grid_tracks);
    EXPECT_EQ(copy.native->key, "notes");
    EXPECT_EQ(copy.native->kind, ui::NativeKind::TextArea);
    EXPECT_EQ(copy.style.gradient->angle_deg, 90);
    ASSERT_EQ(copy.style.gradient->stops.size(), 2u);
    EXPECT_EQ(copy.style.gradient->stops[1].color, ui::Color::rgb(0x445566));
    EXPECT_EQ(copy.style.tracks().columns.size(), 3u);
    EXPECT_EQ(copy.style.tracks().rows, std::vector<ui::Track>{ui::Track::px(40)});

    copy.native->key = "other";
    copy.style.gradient->stops.clear();
    copy.style.tracks_mut().columns.clear();
    EXPECT_EQ(original.native->key, "notes");
    EXPECT_EQ(original.style.gradient->stops.size(), 2u);
    EXPECT_EQ(original.style.tracks().columns.size(), 3u);

    // Assigned over an element that has them, a copy replaces every part; reset parts go away.
    ui::Element target = with_rare_parts();
    target.native->key = "before";
    ui::Element plain = ui::div();
    target = plain;
    EXPECT_FALSE(target.native || target.style.gradient || target.style.grid_tracks);
    target = original;
    EXPECT_EQ(target.native->key, "notes");
    target.style.gradient.reset();
    EXPECT_FALSE(target.style.gradient.has_value());
    EXPECT_TRUE(original.style.gradient.has_value());
}

TEST(ElementRareParts, AMovedElementTakesThePartsAndLeavesNone) {
    ui::Element from = with_rare_parts();
    ui::Element to = std::move(from);
    EXPECT_EQ(to.native->key, "notes");
    EXPECT_EQ(to.style.tracks().columns.size(), 3u);
    EXPECT_FALSE(from.native || from.style.gradient || from.style.grid_tracks);  // NOLINT(bugprone-use-after-move)
}

// An element that sets no tracks reads as a grid of auto tracks; the first track list it sets
// makes the only list it owns, and setting rows keeps the columns.
TEST(ElementRareParts, TracksAreAutoUntilSetAndOneBoxHoldsBothLists) {
    ui::Element grid = ui::div().grid();
    EXPECT_FALSE(grid.style.grid_tracks);
    EXPECT_TRUE(grid.style.tracks().columns.empty() && grid.style.tracks().rows.empty());
    EXPECT_EQ(grid.style.tracks().auto_rows, ui::Track::automatic());
    EXPECT_EQ(grid.style.tracks().auto_columns, ui::Track::automatic());

    grid = std::move(grid).grid_columns({ui::Track::fr(1), ui::Track::px(10)}).grid_rows({ui::Track::px(5)});
    EXPECT_EQ(grid.style.tracks().columns.size(), 2u);
    EXPECT_EQ(grid.style.tracks().rows.size(), 1u);
    grid.style.tracks_mut().auto_rows = ui::Track::px(30);
    EXPECT_EQ(grid.style.tracks().auto_rows, ui::Track::px(30));
    // Another element without tracks still reads auto ones.
    EXPECT_EQ(ui::div().style.tracks().auto_rows, ui::Track::automatic());
}

}  // namespace

namespace {

// Rows of `width` leaves under one list: each row's list and the list of rows are lists of
// children, as a renderer's page has them.
ui::Element rows_of(int rows, int width) {
    auto list = ui::div();
    for (int r = 0; r < rows; ++r) {
        auto row = ui::div().flex_row();
        for (int c = 0; c < width; ++c) row.child(ui::text("cell " + std::to_string(r * width + c)));
        list.child(std::move(row));
    }
    return list;
}

}  // namespace

// The next frame's tree takes back the lists the last one freed, and a thread never keeps more
// than its bound however large the tree it freed.
TEST(ElementChildrenStorage, AFreedTreesListsServeTheNextTreeAndWhatIsKeptIsBounded) {
    const std::size_t before = ui::kept_children_bytes();
    {
        ui::Element tree = rows_of(20, 3);
        ASSERT_EQ(tree.children.size(), 20u);
    }
    const std::size_t kept = ui::kept_children_bytes();
    EXPECT_GT(kept, before);
    {
        ui::Element again = rows_of(20, 3);
        // Its final lists come from what was kept (what stays kept is the lists it outgrew as
        // it was built), and freed it gives the same lists back.
        EXPECT_LT(ui::kept_children_bytes(), kept);
        EXPECT_EQ(again.children[19].children[2].text(), "cell 59");
    }
    EXPECT_EQ(ui::kept_children_bytes(), kept);

    // Far more than the bound: the rows' lists beyond it go back to the heap.
    { ui::Element large = rows_of(4000, 3); }
    const std::size_t after_large = ui::kept_children_bytes();
    EXPECT_GT(after_large, kept);
    EXPECT_LE(after_large, std::size_t(2) << 20);
    EXPECT_LT(after_large, 4000 * 3 * sizeof(ui::Element));

    ui::drop_kept_children();
    EXPECT_EQ(ui::kept_children_bytes(), 0u);
    ui::Element built_after = rows_of(2, 2);
    EXPECT_EQ(built_after.children[1].children[1].text(), "cell 3");
}
