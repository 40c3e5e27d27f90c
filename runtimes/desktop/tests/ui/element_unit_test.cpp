#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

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
    ASSERT_TRUE(copy.native() && copy.style.gradient() && copy.style.rare);
    EXPECT_EQ(copy.native()->key, "notes");
    EXPECT_EQ(copy.native()->kind, ui::NativeKind::TextArea);
    EXPECT_EQ(copy.style.gradient()->angle_deg, 90);
    ASSERT_EQ(copy.style.gradient()->stops.size(), 2u);
    EXPECT_EQ(copy.style.gradient()->stops[1].color, ui::Color::rgb(0x445566));
    EXPECT_EQ(copy.style.tracks().columns.size(), 3u);
    EXPECT_EQ(copy.style.tracks().rows, std::vector<ui::Track>{ui::Track::px(40)});

    copy.native_mut()->key = "other";
    copy.style.gradient_mut()->stops.clear();
    copy.style.tracks_mut().columns.clear();
    EXPECT_EQ(original.native()->key, "notes");
    EXPECT_EQ(original.style.gradient()->stops.size(), 2u);
    EXPECT_EQ(original.style.tracks().columns.size(), 3u);

    // Assigned over an element that has them, a copy replaces every part; reset parts go away.
    ui::Element target = with_rare_parts();
    target.native_mut()->key = "before";
    ui::Element plain = ui::div();
    target = plain;
    EXPECT_FALSE(target.native() || target.style.gradient() || target.style.rare);
    target = original;
    EXPECT_EQ(target.native()->key, "notes");
    target.style.clear_gradient();
    EXPECT_FALSE(target.style.gradient().has_value());
    EXPECT_TRUE(original.style.gradient().has_value());
}

TEST(ElementRareParts, AMovedElementTakesThePartsAndLeavesNone) {
    ui::Element from = with_rare_parts();
    ui::Element to = std::move(from);
    EXPECT_EQ(to.native()->key, "notes");
    EXPECT_EQ(to.style.tracks().columns.size(), 3u);
    EXPECT_FALSE(from.native() || from.style.gradient() || from.style.rare);  // NOLINT(bugprone-use-after-move)
}

// An element that sets no tracks reads as a grid of auto tracks; the first track list it sets
// makes the only list it owns, and setting rows keeps the columns.
TEST(ElementRareParts, TracksAreAutoUntilSetAndOneBoxHoldsBothLists) {
    ui::Element grid = ui::div().grid();
    EXPECT_FALSE(grid.style.rare);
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

// Reading what an element does not have reads the shared default and makes nothing; writing one
// element's rare part is that element's alone, and an empty shadow list is nothing to keep.
TEST(ElementRareParts, ReadingMakesNoBlockAndWritingOneLeavesEveryOtherAtTheDefault) {
    ui::Element plain = ui::div().shadows({});
    EXPECT_TRUE(plain.style.inset().top.is_auto());
    EXPECT_TRUE(plain.style.shadows().empty() && !plain.style.gradient());
    EXPECT_EQ(plain.style.grid_column().span, 1);
    EXPECT_FALSE(plain.image().image || plain.painter() || plain.native());
    plain.style.clear_gradient();
    plain.style.clear_background_images();
    EXPECT_FALSE(plain.style.rare || plain.rare);

    ui::Element placed = ui::div().absolute().top(7).col_span(2).shadow({ui::Color::rgb(0), 0, 1, 2, 0});
    ASSERT_TRUE(placed.style.rare);
    EXPECT_EQ(placed.style.inset().top, ui::Length::px(7));
    EXPECT_EQ(placed.style.shadows().size(), 1u);
    EXPECT_EQ(placed.style.grid_column().span, 2);
    const ui::Element fresh = ui::div();
    EXPECT_TRUE(fresh.style.inset().top.is_auto());
    EXPECT_TRUE(fresh.style.shadows().empty());
    EXPECT_EQ(fresh.style.grid_column().span, 1);

    // A hover refinement works on a copy of the style: the copy's block is its own.
    ui::Style hovered = placed.style;
    hovered.inset_mut().top = ui::Length::px(9);
    hovered.shadows_mut().clear();
    EXPECT_EQ(placed.style.inset().top, ui::Length::px(7));
    EXPECT_EQ(placed.style.shadows().size(), 1u);
}

// Each text setting keeps its unset state in its own bytes: setting any one, to any value (false,
// zero, a computed NaN), is seen as set and applied over what the parent had, and only it.
TEST(TextRefinementPacking, EachSettingIsSetByAnyValueAndAppliesAloneOverTheInherited) {
    ui::TextStyle inherited;
    inherited.family = "Parent";
    inherited.size = 20;
    inherited.weight = 700;
    inherited.italic = inherited.underline = inherited.line_through = true;
    inherited.color = ui::Color::rgb(0x123456);
    inherited.line_height = {ui::LineHeightKind::Px, 30};
    inherited.letter_spacing = 2;
    inherited.align = ui::TextAlign::Right;
    inherited.nowrap = inherited.break_words = inherited.ellipsis = true;
    inherited.line_clamp = 3;

    using R = ui::TextRefinement;
    using S = ui::TextStyle;
    struct Case {
        const char* field;
        void (*set)(R&);
        void (*expect)(S&);  // the inherited style with that one setting applied by hand
    };
    const Case cases[] = {
        {"family", [](R& r) { r.family = std::string("Child"); }, [](S& s) { s.family = "Child"; }},
        {"size 0", [](R& r) { r.size = 0.f; }, [](S& s) { s.size = 0; }},
        {"weight", [](R& r) { r.weight = 400; }, [](S& s) { s.weight = 400; }},
        {"italic false", [](R& r) { r.italic = false; }, [](S& s) { s.italic = false; }},
        {"underline false", [](R& r) { r.underline = false; }, [](S& s) { s.underline = false; }},
        {"line_through false", [](R& r) { r.line_through = false; }, [](S& s) { s.line_through = false; }},
        {"color clear", [](R& r) { r.color = ui::Color{}; }, [](S& s) { s.color = ui::Color{}; }},
        {"line_height normal", [](R& r) { r.line_height = ui::LineHeight{}; }, [](S& s) { s.line_height = {}; }},
        {"letter_spacing -1", [](R& r) { r.letter_spacing = -1.f; }, [](S& s) { s.letter_spacing = -1; }},
        {"align left", [](R& r) { r.align = ui::TextAlign::Left; }, [](S& s) { s.align = ui::TextAlign::Left; }},
        {"nowrap false", [](R& r) { r.nowrap = false; }, [](S& s) { s.nowrap = false; }},
        {"break_words false", [](R& r) { r.break_words = false; }, [](S& s) { s.break_words = false; }},
        {"ellipsis false", [](R& r) { r.ellipsis = false; }, [](S& s) { s.ellipsis = false; }},
        {"line_clamp 0", [](R& r) { r.line_clamp = 0; }, [](S& s) { s.line_clamp = 0; }},
    };
    EXPECT_TRUE(R{}.empty());
    S untouched = inherited;
    R{}.apply_to(untouched);
    EXPECT_EQ(untouched, inherited);
    for (const Case& c : cases) {
        R refinement;
        c.set(refinement);
        EXPECT_FALSE(refinement.empty()) << c.field;
        S applied = inherited, expected = inherited;
        refinement.apply_to(applied);
        c.expect(expected);
        EXPECT_EQ(applied, expected) << c.field;
        const R copied = refinement;
        EXPECT_FALSE(copied.empty()) << c.field;
    }

    R computed;
    computed.size = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(computed.size.has_value());
    computed.size.reset();
    EXPECT_TRUE(computed.empty());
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

namespace {

// What the kernel says of the mapping holding `at` (a field of /proc/self/smaps), empty where it
// says nothing.
std::string mapping_field(const void* at, const std::string& field) {
    std::ifstream smaps("/proc/self/smaps");
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= address && address < to;
            continue;
        }
        if (inside && line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 1);
    }
    return {};
}

}  // namespace

// A long column's list of boxes is written whole in the frame that builds it: its pages are
// asked for in the kernel's large pages, some thirty faults in place of fourteen thousand, and
// mapped as the list is taken.
TEST(ElementChildrenStorage, ALongListStandsInPagesThatMayBeLarge) {
    std::ifstream offered("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(offered, modes);
    if (modes.empty() || modes.find("[never]") != std::string::npos)
        GTEST_SKIP() << "the kernel offers no large pages";
    ui::Element column;
    column.children.resize(100'000);
    const std::string eligible = mapping_field(column.children.data(), "THPeligible");
    if (eligible.empty()) GTEST_SKIP() << "the kernel does not say which mappings may use them";
    EXPECT_EQ(eligible.find_first_not_of(' '), eligible.find('1')) << eligible;
    // Its pages are mapped as it is taken, before anything is written to them (on the threads
    // beside the one that builds, where the kernel can).
    ui::Element reserved;
    reserved.children.reserve(100'000);
#if defined(MADV_POPULATE_WRITE)
    // Kernels before 5.14 refuse the advice: the pages are then mapped as they are written.
    if (::madvise(reserved.children.data(), 1, MADV_POPULATE_WRITE) == 0) {
        const std::string resident = mapping_field(reserved.children.data(), "Rss");
        ASSERT_FALSE(resident.empty());
        EXPECT_GE(std::stoul(resident) * 1024, 100'000 * sizeof(ui::Element)) << resident;
    }
#endif
    // A short list keeps to the allocator's ordinary storage.
    ui::Element row;
    row.children.resize(3);
    EXPECT_NE(reinterpret_cast<std::uintptr_t>(row.children.data()) % (std::uintptr_t(2) << 20), 0u);
}

namespace {

ui::TextRun text_run(std::string text) {
    ui::TextRun r;
    r.text = std::move(text);
    return r;
}

ui::TextRun picture_run() {
    ui::TextRun r;
    r.text = "alt";
    r.image = std::make_shared<const ui::InlineImage>();
    return r;
}

}  // namespace

// A paragraph keeps its first characters, never half of one, and drops the runs past the cut; one
// within the limit is left as it is.
TEST(ParagraphCap, KeepsTheFirstWholeCharactersAndSaysHowManyThereWere) {
    constexpr std::size_t cap = ui::kMaxParagraphCharacters;
    const std::string ascii(cap - 1, 'a');
    struct Case {
        const char* what;
        std::vector<ui::TextRun> runs;
        std::optional<std::size_t> held;
        std::vector<std::string> kept;  // each run's text after the cut
    } cases[] = {
        {"at the limit", {text_run(std::string(cap, 'a'))}, std::nullopt, {std::string(cap, 'a')}},
        {"one past, in two runs",
         {text_run(ascii), text_run("bc")},
         cap + 1,
         {ascii, "b"}},
        // Three bytes a character: the cut falls between characters, not inside one.
        {"wide characters",
         {text_run(ascii), text_run("\u4e2d\u6587\u5b57")},
         cap + 2,
         {ascii, "\u4e2d"}},
        {"a picture counts as one",
         {text_run(ascii), picture_run(), text_run("x")},
         cap + 1,
         {ascii, "alt"}},
        {"runs past the cut dropped",
         {text_run(std::string(cap, 'a')), text_run("more"), text_run("")},
         cap + 4,
         {std::string(cap, 'a')}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ui::cap_paragraph(c.runs), c.held);
        std::vector<std::string> kept;
        for (const auto& r : c.runs) kept.push_back(r.text);
        EXPECT_EQ(kept, c.kept);
    }
}
