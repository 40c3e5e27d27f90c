// kel-render on a page holding one long scrolling column: the printed tree puts every row where a
// whole layout does, while a picture alone lays out only the first screens and draws the same
// pixels. And a page-language file's compile is kept for the next render.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/test_paths.hpp"
#include "core/json.hpp"

namespace long_page {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 3000;
constexpr int kTallRow = 2500;  // far past the first screens

// A scrolling column of one-line rows; every seventh row, and row kTallRow, wraps onto several
// lines, so rows differ in height and an estimate of the rows after the first screens is wrong.
std::string row_text(int i) {
    std::string text = "Row " + std::to_string(i);
    const int words = i == kTallRow ? 600 : i % 7 == 3 ? 80 : 0;
    for (int w = 0; w < words; ++w) text += " word";
    return text;
}

std::string long_page_json() {
    std::string rows;
    for (int i = 0; i < kRows; ++i) {
        if (i) rows += ',';
        rows += R"({"type":"text","props":{"content":")" + row_text(i) + R"("}})";
    }
    return R"({"id":"rows","type":"view","props":{"layout":{"direction":"column","gap":"none"},)"
           R"("style":{"height":"100%","overflowY":"auto"}},"children":[)" +
           rows + "]}";
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Rendered {
    int status = -1;
    std::string out, err, picture;
};

// kel-render of the page at 1280×800 with `args`, its own home and the trace on.
Rendered render(const test_support::TempDir& dir, const std::string& name, const std::string& args) {
    const fs::path page = dir.path() / "long.json";
    if (!fs::exists(page)) std::ofstream(page) << long_page_json();
    const fs::path png = dir.path() / (name + ".png"), out = dir.path() / (name + ".out"),
                   err = dir.path() / (name + ".err");
    const std::string home = dir.path().string();
    const std::string command = "env QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 HOME='" + home +
                                "' XDG_CACHE_HOME='" + home + "/cache' KEL_RENDER_TRACE=1 " +
                                KEL_RENDER_BINARY + " '" + page.string() + "' " + args +
                                " --out '" + png.string() + "' >'" + out.string() + "' 2>'" +
                                err.string() + "'";
    Rendered r;
    r.status = std::system(command.c_str());
    r.out = read_file(out);
    r.err = read_file(err);
    r.picture = read_file(png);
    return r;
}

// The rows of long columns the trace says the layout left for later.
long rows_left(const std::string& trace) {
    std::smatch m;
    if (!std::regex_search(trace, m, std::regex(R"(layout [0-9.]+ ms, ([0-9]+) of [0-9]+ rows)")))
        return -1;
    return std::stol(m[1].str());
}

const core::JsonValue* find_rows(const core::JsonValue& e) {
    const auto* children = e.find("children");
    if (!children || !children->if_array()) return nullptr;
    if (children->if_array()->size() == kRows) return &e;
    for (const auto& c : *children->if_array())
        if (const auto* found = find_rows(c)) return found;
    return nullptr;
}

TEST(KelRenderLongPage, TreePutsEveryRowWhereAWholeLayoutDoes) {
    test_support::TempDir dir;
    const Rendered r = render(dir, "tree", "");
    ASSERT_EQ(r.status, 0) << r.err;
    auto tree = core::JsonValue::parse(r.out);
    ASSERT_TRUE(tree.has_value());
    const core::JsonValue* column = find_rows(*tree);
    ASSERT_NE(column, nullptr);
    const auto& rows = *column->find("children")->if_array();
    auto y = [&](int i) { return rows[i].find("y")->as_f64(); };
    auto height = [&](int i) { return rows[i].find("height")->as_f64(); };
    // The tall row is measured, not given the others' mean height.
    EXPECT_GT(height(kTallRow), 4 * height(0));
    EXPECT_NEAR(height(kTallRow + 1), height(0), 0.01);
    // Each row starts where the one before ends, to the last.
    for (int i = 1; i < kRows; ++i)
        ASSERT_NEAR(y(i), y(i - 1) + height(i - 1), 0.05) << "row " << i;
    // Each row its own text, those past the first screens too.
    for (int i = 0; i < kRows; ++i) {
        const auto* text = rows[i].find("text");
        ASSERT_TRUE(text && text->is_string()) << "row " << i;
        ASSERT_EQ(text->as_string(), row_text(i)) << "row " << i;
    }
    EXPECT_EQ(rows_left(r.err), 0) << r.err;
}

TEST(KelRenderLongPage, PictureAloneLaysOutTheFirstScreensAndDrawsTheSamePixels) {
    test_support::TempDir dir;
    const Rendered whole = render(dir, "whole", "");
    const Rendered picture = render(dir, "picture", "--no-tree");
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(picture.status, 0) << picture.err;
    EXPECT_EQ(picture.out, "");
    // At 800 px, some 34 rows a screen: the first screens and a few after, not the column.
    const long left = rows_left(picture.err);
    EXPECT_GE(left, kRows - 500) << picture.err;
    EXPECT_LT(left, kRows) << picture.err;
    ASSERT_FALSE(picture.picture.empty());
    EXPECT_TRUE(picture.picture == whole.picture) << "the two pictures differ";
}

TEST(KelRenderLongPage, AnAuditLaysOutTheWholePage) {
    test_support::TempDir dir;
    const Rendered r = render(dir, "audit", "--no-tree --audit-layout");
    EXPECT_EQ(rows_left(r.err), 0) << r.err;
}

// A page-language file is compiled once: the record kept in the cache folder under the home is
// read back by the next render, not written again.
TEST(KelRenderCompileCache, AnUnchangedPageIsCompiledOnce) {
    test_support::TempDir dir;
    const fs::path page = dir.path() / "hello.vop";
    std::ofstream(page) << "view #hello {\n  text \"Hello\"\n}\n";
    const std::string home = dir.path().string();
    const std::string command = "env QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 HOME='" + home +
                                "' XDG_CACHE_HOME='" + home + "/cache' " + KEL_RENDER_BINARY +
                                " '" + page.string() + "' --no-tree --out '" + home +
                                "/hello.png' >/dev/null 2>&1";
    auto records = [&] {
        std::vector<std::pair<fs::path, fs::file_time_type>> found;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir.path() / "cache", ec))
            if (e.path().extension() == ".json") found.emplace_back(e.path(), e.last_write_time());
        return found;
    };
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto first = records();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(records(), first);
}

}  // namespace
}  // namespace long_page
