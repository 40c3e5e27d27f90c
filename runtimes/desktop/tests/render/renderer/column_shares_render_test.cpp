// What a page's column gives each of its children, read from the boxes kel-render lays out for a
// crafted page: explorers side by side, and a picture not loaded yet beside a bar of fixed height.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/test_paths.hpp"
#include "ui/geometry.hpp"
#include "core/json.hpp"

namespace {

namespace fs = std::filesystem;

// The element tree kel-render prints for `page` drawn at 1280×800, with `listings` (cache key,
// entries) in the list cache.
core::JsonValue render_tree(const test_support::TempDir& dir, const std::string& page,
                            const std::vector<std::pair<std::string, std::string>>& listings = {}) {
    const fs::path page_file = dir.path() / "page.json";
    std::ofstream(page_file) << page;
    std::string command = std::string(KEL_RENDER_BINARY) + " '" + page_file.string() + "'";
    for (std::size_t i = 0; i < listings.size(); ++i) {
        const fs::path entries = dir.path() / ("listing" + std::to_string(i) + ".json");
        std::ofstream(entries) << listings[i].second;
        command += " --listing '" + listings[i].first + "' '" + entries.string() + "'";
    }
    command += " --out '" + (dir.path() / "page.png").string() + "' 2>/dev/null";
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0) << command;
    }
    auto tree = core::JsonValue::parse(out);
    EXPECT_TRUE(tree.has_value()) << command;
    return tree ? std::move(*tree) : core::JsonValue();
}

std::optional<ui::Rect> bounds_of(const core::JsonValue& e, std::string_view id) {
    if (!e.is_object()) return std::nullopt;
    if (const auto* own = e.find("id"); own && own->if_string() && *own->if_string() == id)
        return ui::Rect{float(e.find("x")->as_f64()), float(e.find("y")->as_f64()),
                        float(e.find("width")->as_f64()), float(e.find("height")->as_f64())};
    if (const auto* children = e.find("children"); children && children->if_array())
        for (const auto& c : *children->if_array())
            if (auto found = bounds_of(c, id)) return found;
    return std::nullopt;
}

// `n` files under `dir`.
std::string files(const std::string& dir, int n) {
    std::string out = "[";
    for (int i = 0; i < n; ++i)
        out += std::string(i ? "," : "") + R"({"id":"f)" + std::to_string(i) + R"(.txt","path":")" +
               dir + "/f" + std::to_string(i) + R"(.txt","meta":{"size":10}})";
    return out + "]";
}

// An explorer of /d{index} with the header rows `rows` names: s the search row, c a filter row
// of chips.
std::string explorer(std::size_t index, std::string_view rows) {
    std::string props = R"("src":"/d)" + std::to_string(index) + "\"";
    if (rows.find('s') != std::string_view::npos) props += R"(,"searchable":"auto")";
    if (rows.find('c') != std::string_view::npos)
        props += R"(,"serverFilters":[{"key":"kind","control":"chips","options":[)"
                 R"({"value":"","label":"All"},{"value":"img","label":"Images"}]}])";
    return R"({"id":"l)" + std::to_string(index) + R"(","type":"hox-list","props":{)" + props +
           "}}";
}

constexpr float kRow = 38;  // one list row

struct SideBySide {
    std::string name;
    std::vector<std::string> lists;  // header rows of each explorer, in column order
    std::vector<int> entries;        // files each one lists
    std::string column_style;        // the column view's style; empty: sized by its content
    // Row area heights: each list's own rows when the column is as tall as its content;
    // otherwise those of the lists expected whole (the others scroll within what is left).
    std::vector<std::optional<float>> row_areas;
};

// Explorers that share a column each get a row area of their own rows, whatever header rows the
// others have, and every first entry shows whole inside its own list.
TEST(ColumnShares, ExplorersSideBySideEachKeepTheirOwnRows) {
    const std::vector<SideBySide> cases = {
        {"plain and search with chips", {"", "sc"}, {1, 1}, "", {kRow, kRow}},
        {"chips, plain, plain", {"c", "", ""}, {1, 1, 1}, "", {kRow, kRow, kRow}},
        {"ten entries each", {"c", ""}, {10, 10}, "", {10 * kRow, 10 * kRow}},
        {"a short list beside a long one in 700 px", {"", "sc"}, {3, 200}, R"({"height":"700px"})",
         {3 * kRow, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir dir;
        std::string children;
        std::vector<std::pair<std::string, std::string>> listings;
        for (std::size_t i = 0; i < c.lists.size(); ++i) {
            children += (i ? "," : "") + explorer(i, c.lists[i]);
            listings.emplace_back("/d" + std::to_string(i),
                                  files("/d" + std::to_string(i), c.entries[i]));
        }
        const std::string style = c.column_style.empty() ? "" : R"("style":)" + c.column_style;
        const auto tree = render_tree(
            dir, R"({"type":"view","props":{)" + style + R"(},"children":[)" + children + "]}",
            listings);
        float previous_bottom = 0;
        for (std::size_t i = 0; i < c.lists.size(); ++i) {
            const std::string n = std::to_string(i);
            const auto area = bounds_of(tree, "hox-scroll-l" + n);
            const auto first = bounds_of(tree, "hox-row-l" + n + "-0");
            ASSERT_TRUE(area && first) << "list " << n;
            if (c.row_areas[i]) { EXPECT_NEAR(area->height, *c.row_areas[i], 0.5f) << "list " << n; }
            EXPECT_GE(area->height, kRow) << "list " << n;
            EXPECT_GE(first->y, area->y - 0.5f) << "list " << n;
            EXPECT_LE(first->y + first->height, area->y + area->height + 0.5f) << "list " << n;
            EXPECT_GE(area->y, previous_bottom) << "list " << n << " starts inside the one above";
            previous_bottom = area->y + area->height;
        }
        if (!c.column_style.empty()) { EXPECT_LE(previous_bottom, 700.5f) << "past the column"; }
    }
}

// A picture not loaded yet, without a height of its own, takes what its column's fixed bar
// leaves: the bar keeps its 40 px, and the two fill the column.
TEST(ColumnShares, PictureStandInLeavesAFixedBarItsHeight) {
    for (const std::string source : {"/d/photo.jpg", "/d/clip.mp4"}) {
        for (const int column : {120, 300}) {
            SCOPED_TRACE(source + " in " + std::to_string(column) + " px");
            test_support::TempDir dir;
            const auto tree = render_tree(
                dir, R"({"type":"view","props":{"style":{"height":")" + std::to_string(column) +
                         R"(px"}},"children":[{"id":"pic","type":"media","props":{"src":")" +
                         source +
                         R"("}},{"id":"bar","type":"view","props":{"style":{"height":"40px"}}}]})");
            const auto bar = bounds_of(tree, "view-bar");
            ASSERT_TRUE(bar);
            EXPECT_NEAR(bar->height, 40, 0.5f);
            EXPECT_NEAR(bar->y + bar->height, float(column), 0.5f) << "the bar ends the column";
        }
    }
}

}  // namespace
