// Our flex layout beside the yardstick engine's, in one run, on two huge nested trees
// (bench/nested_flex_shape.hpp): each round lays out a whole tree once with each engine, every box
// computed afresh, and the medians are printed. A ratio is printed only for a tree both engines lay
// out alike (every box within half a pixel): on any other the two do different work.
//   kel_layout_vs_yoga [--rounds N]   (default 41); exits 1 when the yardstick's own tree differs

#include <Yoga.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "../nested_flex_shape.hpp"
#include "ui/layout/layout.hpp"

namespace {

YGNodeRef yoga_tree(YGConfigRef config, int depth, int index, bool first) {
    const nested_flex::Node n = nested_flex::node_at(depth, index);
    YGNodeRef node = YGNodeNewWithConfig(config);
    if (n.width >= 0) YGNodeStyleSetWidth(node, n.width);
    if (n.height >= 0) YGNodeStyleSetHeight(node, n.height);
    if (n.min_height >= 0) YGNodeStyleSetMinHeight(node, n.min_height);
    YGNodeStyleSetFlexGrow(node, n.grow);
    YGNodeStyleSetFlexShrink(node, 1);
    if (n.padding > 0) YGNodeStyleSetPadding(node, YGEdgeAll, n.padding);
    // This engine has no gap: the parent's gap is a leading margin on every child but the first.
    if (!first && depth < nested_flex::kDepth) {
        const nested_flex::Node parent = nested_flex::node_at(depth + 1, 0);
        YGNodeStyleSetMargin(node, parent.column ? YGEdgeTop : YGEdgeLeft, parent.gap);
    }
    if (n.leaf) return node;
    YGNodeStyleSetFlexDirection(node, n.column ? YGFlexDirectionColumn : YGFlexDirectionRow);
    for (int i = 0; i < nested_flex::kChildren; ++i)
        YGNodeInsertChild(node, yoga_tree(config, depth - 1, i, i == 0), std::uint32_t(i));
    return node;
}

YGNodeRef yardstick_tree(YGConfigRef config, int depth = yardstick_nested::kDepth) {
    YGNodeRef node = YGNodeNewWithConfig(config);
    YGNodeStyleSetFlexShrink(node, 0);
    if (depth < yardstick_nested::kDepth) {
        YGNodeStyleSetWidth(node, 10);
        YGNodeStyleSetHeight(node, 10);
        YGNodeStyleSetFlexGrow(node, 1);
    }
    if (depth == 0) return node;
    YGNodeStyleSetFlexDirection(node, yardstick_nested::column_at(depth) ? YGFlexDirectionColumn
                                                                          : YGFlexDirectionRow);
    for (int i = 0; i < yardstick_nested::kChildren; ++i)
        YGNodeInsertChild(node, yardstick_tree(config, depth - 1), std::uint32_t(i));
    return node;
}

class NoText final : public ui::TextMeasurer {
public:
    ui::Size measure(const std::vector<ui::TextRun>&, const ui::TextStyle&, float) override {
        return {};
    }
};

// Boxes of the two trees that agree within half a pixel, and all boxes.
void compare(const ui::Element& ours, YGNodeRef theirs, std::size_t& same, std::size_t& all) {
    auto near = [](float a, float b) { return std::abs(a - b) <= 0.5f; };
    ++all;
    if (near(ours.layout.x, YGNodeLayoutGetLeft(theirs)) &&
        near(ours.layout.y, YGNodeLayoutGetTop(theirs)) &&
        near(ours.layout.size.width, YGNodeLayoutGetWidth(theirs)) &&
        near(ours.layout.size.height, YGNodeLayoutGetHeight(theirs)))
        ++same;
    for (std::size_t i = 0; i < ours.children.size(); ++i)
        compare(ours.children[i], YGNodeGetChild(theirs, std::uint32_t(i)), same, all);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Timing {
    std::size_t boxes = 0, alike = 0;
    double ours_ms = 0, theirs_ms = 0;
};

Timing time_both(ui::Element& ours, YGNodeRef theirs, int rounds) {
    const float vw = nested_flex::kViewportWidth, vh = nested_flex::kViewportHeight;
    NoText text;
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::vector<double> our_ms, their_ms;
    const int warm_up = 3;
    for (int r = 0; r < warm_up + rounds; ++r) {
        auto t0 = Clock::now();
        ui::layout(ours, {vw, vh}, text);
        auto t1 = Clock::now();
        // The engine keeps what it laid out: every node is marked for layout again, as ours
        // computes every box again each time.
        YGNodeMarkDirtyAndPropogateToDescendants(theirs);
        auto t2 = Clock::now();
        YGNodeCalculateLayout(theirs, vw, vh, YGDirectionLTR);
        auto t3 = Clock::now();
        if (r < warm_up) continue;
        our_ms.push_back(ms(t1 - t0));
        their_ms.push_back(ms(t3 - t2));
    }
    Timing t;
    compare(ours, theirs, t.alike, t.boxes);
    t.ours_ms = median(our_ms);
    t.theirs_ms = median(their_ms);
    return t;
}

// Prints one tree's row; false when the two engines gave it different boxes.
bool report(const char* name, const Timing& t, int rounds) {
    std::printf("%s: %zu boxes, %zu laid out alike by both engines\n", name, t.boxes, t.alike);
    std::printf("  ours:  median %.3f ms over %d rounds\n", t.ours_ms, rounds);
    std::printf("  yoga:  median %.3f ms over %d rounds\n", t.theirs_ms, rounds);
    if (t.alike != t.boxes) {
        std::printf("  ratio: none, the engines did different work on %zu boxes\n", t.boxes - t.alike);
        return false;
    }
    std::printf("  ratio: %.3f (ours / yoga)\n", t.ours_ms / t.theirs_ms);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 41;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N]\n", argv[0]);
            return 2;
        }
    }

    // The yardstick's own tree, with its own defaults (columns, no shrink) given to both.
    YGConfigRef own_defaults = YGConfigNew();
    YGConfigSetPointScaleFactor(own_defaults, 0);  // unrounded boxes, as ours are
    ui::Element ours_huge = yardstick_nested::ui_tree();
    YGNodeRef theirs_huge = yardstick_tree(own_defaults);
    const bool huge_alike =
        report("yardstick's huge nested tree", time_both(ours_huge, theirs_huge, rounds), rounds);

    // Ours, with CSS's defaults on both (rows, items that shrink, lines that stretch). The yardstick
    // has no gap (given as leading margins) and no automatic minimum size, so overflowing items'
    // boxes differ and no ratio is claimed.
    YGConfigRef web = YGConfigNew();
    YGConfigSetUseWebDefaults(web, true);
    YGConfigSetPointScaleFactor(web, 0);
    ui::Element ours_nested = nested_flex::ui_tree();
    YGNodeRef theirs_nested = yoga_tree(web, nested_flex::kDepth, 0, true);
    report("mixed nested tree", time_both(ours_nested, theirs_nested, rounds), rounds);

    YGNodeFreeRecursive(theirs_huge);
    YGNodeFreeRecursive(theirs_nested);
    YGConfigFree(own_defaults);
    YGConfigFree(web);
    return huge_alike ? 0 : 1;
}
