// The printed element tree is the same text whether long lists of children are written in pieces
// on other threads or all on the calling one.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/piece_runner.hpp"
#include "element_tree.hpp"
#include "runtime/worker_pool.hpp"
#include "ui/element.hpp"
#include "ui/layout/layout.hpp"
#include "ui/text/text.hpp"

namespace {

// Runs the pieces on the calling thread, last first: a join that follows the order pieces finish
// in, or pieces that share what they write, come out in the wrong order.
class BackwardsRunner final : public core::PieceRunner {
public:
    std::size_t width() const override { return 3; }
    void run(std::size_t count, const std::function<void(std::size_t)>& piece) override {
        for (std::size_t i = count; i-- > 0;) piece(i);
    }
};

struct Written {
    std::string text;
    std::size_t parts = 0;
};

// Where two texts first differ, with a little of each from there.
std::string first_difference(std::string_view a, std::string_view b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return "at byte " + std::to_string(at) + ": \"" + std::string(a.substr(at, 80)) + "\" / \"" +
           std::string(b.substr(at, 80)) + "\"";
}

Written written(const ui::Element& root, core::PieceRunner* runner, kel_render::TreePieces pieces) {
    Written out;
    kel_render::write_element_tree(
        root,
        [&](std::string_view part) {
            out.text += part;
            ++out.parts;
        },
        runner, pieces);
    return out;
}

ui::Element rows(std::string_view id, int count, const std::function<std::string(int)>& text) {
    auto column = ui::div().with_id(id).flex_col().size_full().overflow_y_scroll();
    for (int i = 0; i < count; ++i) column.child(ui::text(text(i)));
    return column;
}

ui::Element long_column() {
    return ui::div().size_full().flex_col().child(
        rows("rows", 3001, [](int i) { return "Row " + std::to_string(i + 1) + ": a line"; }));
}

// Long lists inside long lists and beside them: the inner ones are written inside a piece.
ui::Element nested_views() {
    auto outer = ui::div().with_id("outer").flex_col();
    for (int g = 0; g < 40; ++g) {
        auto group = ui::div().with_id("group-" + std::to_string(g)).flex_row().gap(2);
        for (int i = 0; i < (g % 3 == 0 ? 25 : 3); ++i)
            group.child(ui::div().with_id("cell").p(1).child(ui::text(std::to_string(g * 100 + i))));
        outer.child(std::move(group));
    }
    return ui::div().flex_col().child(std::move(outer)).child(
        rows("after", 30, [](int i) { return "after " + std::to_string(i); }));
}

// Quotes, backslashes, control characters and several runs in ids and texts, and links whose
// boxes are worked out in the style the rows inherit from their column.
ui::Element texts_to_escape() {
    auto column = ui::div().with_id("quoted \"column\"\\").flex_col().text_size(22).font_weight(700);
    for (int i = 0; i < 60; ++i) {
        ui::Element row;
        row.with_id("row\t" + std::to_string(i));
        row.run("say \"" + std::to_string(i) + "\"\\ then\na tab\t");
        row.run(std::string("bell\x07 and \x1f end "));
        ui::TextRun link;
        link.text = "link " + std::to_string(i);
        link.link = std::make_shared<const ui::Element>(ui::div().with_id("lk-\"" + std::to_string(i)));
        row.run(std::move(link));
        column.child(std::move(row));
    }
    return ui::div().w_full().flex_col().child(std::move(column));
}

ui::Element cjk_texts() {
    auto column = ui::div().with_id("cjk").flex_col().w(300).font_family("Noto Sans CJK SC");
    for (int i = 0; i < 50; ++i)
        column.child(ui::text("第" + std::to_string(i) + "行：中文的文字在窄的一栏里换行，标点“引号”也在。"));
    return ui::div().flex_col().child(std::move(column));
}

struct PageCase {
    const char* name;
    std::function<ui::Element()> build;
};

TEST(ElementTree, WrittenInPiecesEqualsWrittenWhole) {
    const std::vector<PageCase> pages = {{"long column", long_column},
                                         {"nested views", nested_views},
                                         {"texts to escape", texts_to_escape},
                                         {"CJK texts", cjk_texts}};
    // Splits even short lists, in pieces that leave a short last one.
    const kel_render::TreePieces small{.min_children = 2, .children_per_piece = 7};
    runtime::WorkerPool pool(3);
    BackwardsRunner backwards;
    for (const PageCase& page : pages) {
        SCOPED_TRACE(page.name);
        ui::Element root = page.build();
        ui::QtTextMeasurer text;
        ui::layout(root, {1000, 700}, text);
        const Written whole = written(root, nullptr, small);
        ASSERT_TRUE(core::JsonValue::parse(whole.text)) << whole.text.substr(0, 300);
        for (core::PieceRunner* runner : {static_cast<core::PieceRunner*>(&pool),
                                          static_cast<core::PieceRunner*>(&backwards)}) {
            const Written pieces = written(root, runner, small);
            EXPECT_TRUE(pieces.text == whole.text) << first_difference(pieces.text, whole.text);
            EXPECT_GT(pieces.parts, 1u);
        }
    }
}

// The text read back holds each element's own strings and laid-out boxes, and a long tree reaches
// the sink in parts rather than whole.
TEST(ElementTree, ReadsBackAsTheLaidOutTree) {
    ui::Element root = texts_to_escape();
    ui::QtTextMeasurer text;
    ui::layout(root, {1000, 700}, text);
    runtime::WorkerPool pool(3);
    const Written out = written(root, &pool, {.min_children = 2, .children_per_piece = 5});
    auto tree = core::JsonValue::parse(out.text);
    ASSERT_TRUE(tree) << tree.error();
    const core::JsonValue& column = tree->find("children")->as_array()[0];
    EXPECT_EQ(column.find("id")->as_string(), "quoted \"column\"\\");
    const auto& written_rows = column.find("children")->as_array();
    ASSERT_EQ(written_rows.size(), 60u);
    const ui::Element& row = root.children[0].children[41];
    const core::JsonValue& read = written_rows[41];
    EXPECT_EQ(read.find("id")->as_string(), "row\t41");
    EXPECT_EQ(read.find("text")->as_string(), row.text());
    EXPECT_EQ(read.find("y")->as_f64(), double(row.layout.bounds.y));
    EXPECT_GT(row.layout.bounds.y, 0.f);
    const auto& links = read.find("links")->as_array();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].find("id")->as_string(), "lk-\"41");
    // The link's box in the row's own 22 px bold text, not the default 16 px.
    const auto box = ui::link_boxes(row, ui::TextStyle{.size = 22, .weight = 700});
    ASSERT_TRUE(box[2]);
    EXPECT_EQ(links[0].find("x")->as_f64(), double(box[2]->x));
    EXPECT_EQ(links[0].find("width")->as_f64(), double(box[2]->width));
}

}  // namespace
