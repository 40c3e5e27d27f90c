/*
 * Checks how a wm-surface node gets its name and its key. Each case parses JSON into a node, reads
 * it through a PropReader and compares the resulting string. The key uses the name only when the
 * node has no id.
 */
#include "runtime/wm_surface.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table_rows.hpp"
#include "core/vop_node.hpp"
#include "runtime/prop_reader.hpp"

namespace {

using runtime_tests::expect_rows;

// Text that does not parse records a failure and yields an empty node.
VopJsonNode surface(std::string_view text) {
    auto node = VopJsonNode::deserialize(text);
    EXPECT_TRUE(node.has_value()) << text;
    return node.value_or(VopJsonNode{});
}

TEST(WmSurface, NameFallsFromSurfaceNameToTitleToStrippedId) {
    // An empty surfaceName still wins over the title, while a number is passed over. The id loses
    // its prefix as often as it repeats, but not a suffix.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"type":"wm-surface","id":"wm-surface-x","props":{"surfaceName":"","title":"T"}})", ""},
        {R"({"type":"wm-surface","id":"wm-surface-x","props":{"surfaceName":7,"title":"{{t}}"}})",
         "{{t}}"},
        {R"({"type":"wm-surface","id":"wm-surface-editor","props":{"title":null}})", "editor"},
        {R"({"type":"wm-surface","id":"wm-surface-wm-surface-x"})", "x"},
        {R"({"type":"wm-surface","id":"notes-wm-surface-"})", "notes-wm-surface-"},
        {R"({"type":"wm-surface","id":"wm-surface-wm-surface-"})", ""},
        {R"({"type":"wm-surface"})", ""},
    };
    expect_rows(cases, [](std::string_view text) {
        return renderer::wm_surface_name(runtime::PropReader(surface(text)));
    });
}

TEST(WmSurface, KeyJoinsIdOrNameWithIndex) {
    auto key = [](std::string_view text, std::size_t index) {
        return renderer::wm_surface_key(runtime::PropReader(surface(text)), index);
    };
    EXPECT_EQ(key(R"({"type":"wm-surface","id":"editor","props":{"surfaceName":"E"}})", 0),
              "editor-0");
    EXPECT_EQ(key(R"({"type":"wm-surface","props":{"surfaceName":"Notes"}})", 2), "Notes-2");
    // An empty name, a dash and the index 1, not a negative number.
    EXPECT_EQ(key(R"({"type":"wm-surface"})", 1), "-1");
    // Unlike the name, the key keeps the id's prefix.
    EXPECT_EQ(key(R"({"type":"wm-surface","id":"wm-surface-a"})", 12), "wm-surface-a-12");
}

}  // namespace
