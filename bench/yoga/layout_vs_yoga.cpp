// Our flex layout beside the yardstick engine's, in one run, on the same huge nested tree
// (bench/nested_flex_shape.hpp): each round lays out the whole tree once with each engine, every
// box computed afresh, and the medians and their ratio are printed.
//   kel_layout_vs_yoga [--rounds N]   (default 41)

#include <Yoga.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "../nested_flex_shape.hpp"
#include "ui/layout.hpp"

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

class NoText final : public ui::TextMeasurer {
public:
    ui::Size measure(const std::vector<ui::TextRun>&, const ui::TextStyle&, float) override {
        return {};
    }
};

// Boxes of the two trees that agree within a hundredth of a pixel, and all boxes.
void compare(const ui::Element& ours, YGNodeRef theirs, std::size_t& same, std::size_t& all) {
    auto near = [](float a, float b) { return std::abs(a - b) < 0.01f; };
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
    const float vw = nested_flex::kViewportWidth, vh = nested_flex::kViewportHeight;

    ui::Element ours = nested_flex::ui_tree();
    NoText text;
    YGConfigRef config = YGConfigNew();
    // Its web defaults are CSS's: rows, items that shrink, lines that stretch.
    YGConfigSetUseWebDefaults(config, true);
    // Unrounded boxes, as ours are.
    YGConfigSetPointScaleFactor(config, 0);
    YGNodeRef theirs = yoga_tree(config, nested_flex::kDepth, 0, true);

    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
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

    std::size_t same = 0, all = 0;
    compare(ours, theirs, same, all);
    const double a = median(our_ms), b = median(their_ms);
    std::printf("nested flex tree: %zu boxes, %zu laid out alike by both engines\n", all, same);
    std::printf("ours:  median %.3f ms over %d rounds\n", a, rounds);
    std::printf("yoga:  median %.3f ms over %d rounds\n", b, rounds);
    std::printf("ratio: %.3f (ours / yoga)\n", a / b);

    YGNodeFreeRecursive(theirs);
    YGConfigFree(config);
    return 0;
}
