// The photo studios' pictures (globes, maps, charts with their labels) are drawn by the toolkit's
// own painter: opening every studio loads neither the full SVG renderer nor the text stack it
// brings, which would weigh more than the studios themselves. A suite of its own, so nothing
// another test drew has loaded them first.

#include <gtest/gtest.h>
#include <unistd.h>

#include "map_studio_fixture.hpp"
#include "support/process_maps.hpp"

namespace studio_tests {
namespace {

class PhotoStudioPictures : public MapStudio {};

TEST_F(PhotoStudioPictures, EveryStudioIsDrawnWithoutTheFullSvgRenderer) {
    ASSERT_FALSE(test_support::maps_file(::getpid(), "librsvg-2.so"));
    trip();
    const std::vector<std::pair<std::string, std::string>> studios = {
        {"map", "places-hero"},       {"map", "geo-footprint"},
        {"map", "flighty-passport"},  {"map", "camera-forensics"},
        {"map", "time-capsule"},      {"map", "privacy-guardrails"},
        {"map", "local-ai-impression"}, {"photo-story", "capability-portal"},
        {"photo-story", "people-social-hub"},
    };
    for (const auto& [type, variant] : studios) {
        SCOPED_TRACE(variant);
        const VopJsonNode& n = keep(R"({"id":"s","type":")" + type + R"(","props":{"variant":")" +
                                    variant +
                                    R"(","city":"Lisbon","lat":"38.7","lng":"-9.1","place":"Alfama"}})");
        const ui::Element& drawn =
            lay(renderer::render_vop_node_with_ctx(n, *w.store, theme, {}, {}, w.cx()));
        // A story over no slides of its own draws nothing; every map studio draws its frame.
        if (type == "map") { EXPECT_FALSE(all_ids(drawn).empty()); }
        EXPECT_FALSE(test_support::maps_file(::getpid(), "librsvg-2.so"));
    }
}

}  // namespace
}  // namespace studio_tests
