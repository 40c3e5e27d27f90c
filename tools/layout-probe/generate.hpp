#pragma once

// Random box trees for the conformance corpus: the same seed always gives the same trees, on any
// machine, so a failing tree can be named by its seed and index and kept as a fixture.

#include <QJsonObject>
#include <cstdint>
#include <vector>

namespace probe {

// Kinds of box the generator may draw. Turning one off leaves the random stream of every other
// choice as it is, so a corpus can be narrowed to find what a fault needs.
enum Feature : std::uint32_t {
    kBlockFlow = 1u << 0,    // block containers (margins collapse)
    kGrid = 1u << 1,         // grid containers and their items
    kAbsolute = 1u << 2,     // absolutely positioned children
    kBaseline = 1u << 3,     // baseline alignment
    kReverse = 1u << 4,      // row-reverse, column-reverse, wrap-reverse
    kWrap = 1u << 5,         // flex-wrap
    kAspectRatio = 1u << 6,  // aspect-ratio
    kText = 1u << 7,         // text leaves
    kColumn = 1u << 8,       // flex-direction: column
    // Drawn from a second random stream, so the trees of the features above stay as they were.
    kKeywords = 1u << 9,      // start, end, self-start, self-end, left, right, safe, unsafe
    kBoxSizing = 1u << 10,    // box-sizing: content-box
    kGridContent = 1u << 11,  // justify-content and align-content on grids
    kPercentGap = 1u << 12,   // gaps in percentages
    // Drawn from a third stream, so the trees of all the features above stay as they were.
    kGridBaseline = 1u << 13,  // align-items and align-self: baseline in grids
    // Drawn from a fourth stream: minmax() and fit-content() tracks, min- and max-content,
    // repeat(auto-fill | auto-fit), named lines and areas, items on lines before the grid,
    // grid-auto-* track lists and dense packing.
    kGridTracks = 1u << 14,
    // The recorded corpus: the features its trees were drawn with.
    kRecordedFeatures = 0x3fffu,
    kAllFeatures = 0x7fffu,
};

// `count` fixtures in the probe form ({"viewport", "root"}), drawn from `seed`.
std::vector<QJsonObject> generate_trees(std::uint64_t seed, int count,
                                        std::uint32_t features = kAllFeatures);

}  // namespace probe
