/*
 * Tests the layout probe from its inputs to its records: comparing boxes within a tolerance,
 * reading boxes out of a measured page, generating trees and paragraphs, parsing CSS, and writing
 * recordings and reading them back. Each test builds its own data, and several run through a table
 * of cases whose name or input is printed on failure. Generated input comes from fixed seeds, so a
 * change in the order of random draws can fail tests here without any fault in layout. Where a
 * result may hold an error, ASSERT ends the test before the value is used.
 */
#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <set>

#include "box_tree.hpp"
#include "css_style.hpp"
#include "generate.hpp"
#include "paragraph_corpus.hpp"
#include "recording.hpp"

namespace {

// Builds a box that is not marked as text; tests that need the mark set it afterwards. Children
// are taken by value and moved, so nested calls read like the tree they build.
probe::Box box(float x, float y, float w, float h, std::vector<probe::Box> children = {}) {
    return probe::Box{x, y, w, h, false, std::move(children)};
}

// Keeps the order in which the differences were reported, so the expected lists below check that
// order as well.
std::vector<std::string> paths(const std::vector<probe::Difference>& diffs) {
    std::vector<std::string> out;
    for (const auto& d : diffs) out.push_back(d.path);
    return out;
}

// A path starts with "0" for the root and adds a child index for each level, so "0.1.0" is the
// first child of the root's second child.
TEST(LayoutCompare, BoxesDifferOnlyBeyondTheTolerance) {
    struct Case {
        const char* name;
        probe::Box theirs;
        bool text;
        std::vector<std::string> differing;
    };
    const probe::Box ours =
        box(0, 0, 100, 50, {box(10, 10, 20, 20), box(40, 10, 20, 20, {box(40, 10, 5, 5)})});
    // The tolerance is one pixel and includes its bound: a width of 101 against 100 passes, an x
    // of 11.5 against 10 does not. A text box gets four, so 3.5 passes and 4.5 fails. A missing
    // child is reported once, at the parent's path, not at the path the child would have had.
    const Case cases[] = {
        {"identical", ours, false, {}},
        {"one pixel off is the same",
         box(1, 0, 101, 49, {box(10, 11, 20, 20), box(40, 10, 21, 20, {box(40, 10, 5, 5)})}),
         false,
         {}},
        {"x beyond a pixel",
         box(0, 0, 100, 50, {box(11.5f, 10, 20, 20), box(40, 10, 20, 20, {box(40, 10, 5, 5)})}),
         false,
         {"0.0"}},
        {"deep height",
         box(0, 0, 100, 50, {box(10, 10, 20, 20), box(40, 10, 20, 20, {box(40, 10, 5, 7)})}),
         false,
         {"0.1.0"}},
        {"text boxes get four pixels",
         box(0, 3.5f, 100, 46.5f, {box(10, 10, 20, 20), box(40, 10, 20, 20, {box(40, 10, 5, 5)})}),
         true,
         {}},
        {"text beyond four pixels",
         box(0, 0, 104.5f, 50, {box(10, 10, 20, 20), box(40, 10, 20, 20, {box(40, 10, 5, 5)})}),
         true,
         {"0"}},
        {"a missing child is a difference",
         box(0, 0, 100, 50, {box(10, 10, 20, 20)}),
         false,
         {"0"}},
    };
    for (const auto& c : cases) {
        probe::Box mine = ours;
        // Marks the root alone as text. The boxes below it keep the one-pixel tolerance, and the
        // text cases leave them identical.
        mine.text = c.text;
        EXPECT_EQ(paths(probe::compare_boxes(mine, c.theirs)), c.differing) << c.name;
    }
}

TEST(LayoutCompare, TextMarksFollowTheToolkitTreeAndItsTolerance) {
    probe::Box ours = box(0, 0, 100, 20, {box(0, 0, 50, 20)});
    ours.children[0].text = true;
    ours.text = true;
    // Each size is 3 pixels larger than ours: beyond the one pixel of a plain box, within the four
    // of text. The same pair can therefore show which tolerance was used.
    probe::Box theirs = box(0, 0, 100, 23, {box(0, 0, 53, 23)});
    EXPECT_EQ(probe::compare_boxes(ours, theirs).size(), 0u);
    // Copies the marks from the second tree to the first, box by box. The comparison above has to
    // come first, since it shows that marks on our side alone are enough.
    probe::mark_text(theirs, ours);
    EXPECT_TRUE(theirs.children[0].text);
    // Now the marks are on their side only, and both boxes differ with a tolerance of 1. So
    // compare_boxes takes the tolerance from its first argument, and swapping the arguments would
    // change the result.
    auto diffs = probe::compare_boxes(box(0, 0, 100, 20, {box(0, 0, 50, 20)}), theirs);
    EXPECT_EQ(paths(diffs), (std::vector<std::string>{"0", "0.0"}));
    EXPECT_FLOAT_EQ(diffs[0].tolerance, 1.f);
}

TEST(LayoutCompare, ReadsTheTreesABatchPageMeasured) {
    std::string dom =
        R"(<html><body><pre id="kel-boxes">[{"x":0,"y":0,"width":10,"height":5,"children":[{"x":1,"y":2,"width":3,"height":4,"children":[]}]},{"x":0,"y":0,"width":7.5,"height":1,"children":[]}]</pre></body></html>)";
    // The second argument is the number of trees the page was asked to measure. Any other number
    // in the page is an error, so a page cut short cannot pair boxes with the wrong trees.
    auto trees = probe::read_batch_boxes(dom, 2);
    ASSERT_TRUE(trees) << trees.error();
    ASSERT_EQ(trees->size(), 2u);
    EXPECT_FLOAT_EQ((*trees)[0].children.at(0).height, 4);
    EXPECT_FLOAT_EQ((*trees)[1].width, 7.5f);

    struct Bad {
        const char* dom;
        std::size_t expected;
        const char* error;
    };
    // Each row breaks one thing: no element with the boxes, too few trees, a box without a height,
    // and an object where an array belongs. The message is searched for a fragment, so its other
    // words are free to change.
    const Bad bad[] = {
        {"<html><body>crashed</body></html>", 1, "no boxes"},
        {R"(<pre id="kel-boxes">[{"x":0,"y":0,"width":1,"height":1}]</pre>)", 2, "1 trees of 2"},
        {R"(<pre id="kel-boxes">[{"x":0,"y":0,"width":1}]</pre>)", 1, "height"},
        {R"(<pre id="kel-boxes">{"x":0}</pre>)", 1, "not a JSON array"},
    };
    for (const auto& b : bad) {
        auto r = probe::read_batch_boxes(b.dom, b.expected);
        ASSERT_FALSE(r) << b.dom;
        EXPECT_NE(r.error().find(b.error), std::string::npos) << r.error();
    }
}

// Checks the page built for several trees at once. Each tree gets a wrapper as wide as its own
// viewport, so trees with different viewports can share one page.
TEST(LayoutCompare, BatchPageWrapsEachTreeInItsViewportAndEscapesText) {
    auto a = probe::read_probe_input(
        R"({"viewport":{"width":320,"height":200},"root":{"style":{"width":"10px"},"text":"<b>&"}})");
    auto b = probe::read_probe_input(
        R"({"viewport":{"width":640,"height":480},"root":{"style":{"display":"grid"}}})");
    ASSERT_TRUE(a && b);
    std::string html = probe::to_batch_html({*a, *b}, "<script>measure()</script>");
    // The text "<b>&" has to arrive as &lt;b&gt;&amp;. Unescaped, the browser would make an
    // element of it and measure another tree than the one given.
    EXPECT_NE(
        html.find(
            "width:320px;min-height:200px\"><div style=\"width:10px;\">&lt;b&gt;&amp;</div></div>"),
        std::string::npos)
        << html;
    EXPECT_NE(html.find("width:640px;min-height:480px\"><div style=\"display:grid;\"></div></div>"),
              std::string::npos);
    // The script goes in unescaped and last in the body, where the browser runs it after parsing
    // the trees before it.
    EXPECT_NE(html.find("<script>measure()</script></body>"), std::string::npos);
    // Both engines shape with the toolkit's family list, primary font first.
    EXPECT_NE(html.find("font-family:'Noto Sans','Noto Sans CJK SC'"), std::string::npos);
}

TEST(LayoutCompare, GeneratedTreesAreReproducibleAndIndependentOfTheCount) {
    // QJsonObject keeps its keys sorted, so equal trees give equal compact text and the bytes can
    // be compared.
    auto json = [](const QJsonObject& o) {
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    auto a = probe::generate_trees(7, 20), b = probe::generate_trees(7, 5),
         c = probe::generate_trees(8, 20);
    ASSERT_EQ(a.size(), 20u);
    // Tree i must be the same in a batch of 20 and in a batch of 5. This fails if trees come to
    // share one random stream in a way that depends on the count.
    for (std::size_t i = 0; i < b.size(); ++i) EXPECT_EQ(json(a[i]), json(b[i])) << i;
    int same = 0;
    // Compares trees at the same index under seeds 7 and 8. Not one of the 20 may agree, or the
    // seed would not reach every tree.
    for (std::size_t i = 0; i < a.size(); ++i) same += json(a[i]) == json(c[i]);
    EXPECT_EQ(same, 0);
}

// Style keys and key:value pairs of the tree; those of grids and their items also as "grid "
// and "grid item " followed by the pair.
void collect(const QJsonObject& box, std::set<QString>& seen, bool in_grid = false) {
    const QJsonObject style = box.value("style").toObject();
    const bool grid = style.value("display") == "grid";
    for (auto it = style.begin(); it != style.end(); ++it) {
        // Goes through QVariant because some values are numbers: toString() on a numeric
        // QJsonValue gives an empty string, while this gives "flex-grow:2".
        QString pair = it.key() + ":" + it.value().toVariant().toString();
        seen.insert(it.key());
        seen.insert(pair);
        if (grid) seen.insert("grid " + pair);
        if (in_grid) seen.insert("grid item " + pair);
    }
    if (box.contains("text")) seen.insert("text");
    // Passes on whether this box is a grid, not whether some ancestor is, so "grid item" marks
    // direct children only. A flex box in a grid with align-self: baseline adds "align-self",
    // "align-self:baseline" and "grid item align-self:baseline".
    for (const auto& c : box.value("children").toArray()) collect(c.toObject(), seen, grid);
}

// Walks two trees drawn from one seed with and without grid baselines: they differ only where a
// grid or a grid item is aligned by baseline. Counts the boxes that differ.
int baseline_differences(const QJsonObject& with, const QJsonObject& without, bool in_grid,
                         const std::string& where) {
    QJsonObject a = with.value("style").toObject(), b = without.value("style").toObject();
    const bool grid = a.value("display") == "grid";
    int differ = 0;
    // align-items counts on the grid itself, align-self on its children. std::pair turns both
    // names into const char*, so the two entries have one type and can stand in one list.
    for (auto [key, applies] : {std::pair{"align-items", grid}, std::pair{"align-self", in_grid}}) {
        // Skips a property that is baseline on both sides: it was not drawn by the feature, and it
        // stays in so that the comparison below still covers it.
        if (!applies || a.value(key) != "baseline" || b.value(key) == "baseline") continue;
        // Removed from both sides, because the feature may have replaced another value. With
        // baseline against center, taking it from one side alone would leave a center behind and
        // fail the comparison. A grid inside a grid can count twice, once for each property.
        a.remove(key);
        b.remove(key);
        ++differ;
    }
    EXPECT_EQ(a, b) << where;
    EXPECT_EQ(with.value("text"), without.value("text")) << where;
    QJsonArray ca = with.value("children").toArray(), cb = without.value("children").toArray();
    EXPECT_EQ(ca.size(), cb.size()) << where;
    // The sizes were only checked with EXPECT, which does not stop the test, so the loop ends at
    // the shorter array and stays in range.
    for (qsizetype i = 0; i < std::min(ca.size(), cb.size()); ++i)
        differ += baseline_differences(ca[i].toObject(), cb[i].toObject(), grid,
                                       where + "/" + std::to_string(i));
    return differ;
}

TEST(LayoutCompare, GridBaselinesLeaveTheOtherDrawsAsTheyWere) {
    auto with = probe::generate_trees(53, 200);
    // Clears a single bit, so any difference between the two corpora must come from the grid
    // baselines.
    auto without = probe::generate_trees(53, 200, probe::kAllFeatures & ~probe::kGridBaseline);
    int differ = 0;
    for (std::size_t i = 0; i < with.size(); ++i) {
        EXPECT_EQ(with[i].value("viewport"), without[i].value("viewport"));
        // The root has no parent, hence false for in_grid. The last argument names the tree as
        // seed/index and grows by a child index at each level, so a failure shows its place.
        differ += baseline_differences(with[i].value("root").toObject(),
                                       without[i].value("root").toObject(), false,
                                       "53/" + std::to_string(i));
    }
    // Without this the test would also pass if no grid baseline were ever drawn.
    EXPECT_GT(differ, 0);
}

TEST(LayoutCompare, TheCorpusUsesEveryFeatureAndTheToolkitReadsEveryTree) {
    std::set<QString> seen;
    for (const auto& tree : probe::generate_trees(53, 200)) {
        // Each tree goes through the text form, as a stored fixture would, so the reader is tested
        // as well as the layout. The text is printed when layout fails, which is enough to repeat
        // the case.
        std::string json = QJsonDocument(tree).toJson(QJsonDocument::Compact).toStdString();
        auto input = probe::read_probe_input(json);
        ASSERT_TRUE(input) << input.error();
        auto boxes = probe::toolkit_layout(*input);
        ASSERT_TRUE(boxes) << boxes.error() << "\n" << json;
        collect(tree.value("root").toObject(), seen);
    }
    // A pair must match the whole value. "grid-template-columns:min-content" therefore needs a
    // plain list with one track: 1/4 for the form, 1/4 for one track and 1/9 for the option, or
    // about one grid in 144. Changing odds or draw order in the generator can lose such a rare
    // entry from these 200 trees.
    for (const char* feature : {"display:flex",
                                "display:grid",
                                "display:block",
                                "flex-direction:column",
                                "flex-direction:row-reverse",
                                "flex-direction:column-reverse",
                                "flex-wrap:wrap",
                                "flex-wrap:wrap-reverse",
                                "gap",
                                "flex-grow",
                                "flex-shrink",
                                "flex-basis",
                                "min-width",
                                "max-width",
                                "min-height",
                                "max-height",
                                "margin:auto",
                                "margin:0 auto",
                                "padding",
                                "grid-template-columns",
                                "grid-template-rows",
                                "grid-column:span 2",
                                "grid-row:span 2",
                                "position:absolute",
                                "top",
                                "left",
                                "right",
                                "bottom",
                                "aspect-ratio",
                                "text",
                                "justify-content:space-evenly",
                                "align-items:baseline",
                                "align-self:baseline",
                                "grid align-items:baseline",
                                "grid item align-self:baseline",
                                "justify-content:start",
                                "justify-content:right",
                                "justify-content:safe center",
                                "align-items:self-end",
                                "justify-self:left",
                                "box-sizing:content-box",
                                "row-gap:10%",
                                "column-gap:10%",
                                "grid-template-areas",
                                "grid item grid-area:h",
                                "grid item grid-column:b / c",
                                "grid item grid-column:-6 / span 1",
                                "grid-auto-rows",
                                "grid-auto-columns",
                                "grid-auto-flow:dense",
                                "grid-template-columns:min-content"})
        EXPECT_TRUE(seen.count(feature)) << feature;
}

TEST(LayoutCompare, ToolkitRefusesWhatItCannotRead) {
    // Most rows here are a minimal input with one thing wrong, so the refusal can be put down to
    // that. The delimiter j is needed where a value ends in a bracket and a quote, as in
    // "fit-content(1fr)", because that pair would close a plain raw string.
    const char* bad[] = {
        R"({"viewport":{"width":10},"root":{}})",
        R"({"viewport":{"width":10,"height":10}})",
        R"({"viewport":{"width":10,"height":10},"root":{"style":{"float":"left"}}})",
        R"({"viewport":{"width":10,"height":10},"root":{"text":"a","children":[{}]}})",
        // left and right only on the inline axis; safe and unsafe only with a position
        R"({"viewport":{"width":10,"height":10},"root":{"style":{"align-items":"left"}}})",
        R"({"viewport":{"width":10,"height":10},"root":{"style":{"justify-content":"safe space-between"}}})",
        R"({"viewport":{"width":10,"height":10},"root":{"style":{"align-self":"unsafe stretch"}}})",
        R"({"viewport":{"width":10,"height":10},"root":{"style":{"box-sizing":"padding-box"}}})",
        // no line 0, no negative span
        R"({"viewport":{"width":10,"height":10},"root":{"style":{"grid-column":"0 / 2"}}})",
        R"({"viewport":{"width":10,"height":10},"root":{"style":{"grid-row":"1 / span -2"}}})",
        R"({"viewport":{"width":10,"height":10},"root":{"style":{"grid-auto-flow":"dense column"}}})",
        // an fr only as a maximum; an auto repeat only of and beside fixed tracks, once, without
        // names
        R"j({"viewport":{"width":10,"height":10},"root":{"style":{"grid-template-columns":"minmax(1fr, 10px)"}}})j",
        R"j({"viewport":{"width":10,"height":10},"root":{"style":{"grid-template-columns":"repeat(auto-fill, auto)"}}})j",
        R"j({"viewport":{"width":10,"height":10},"root":{"style":{"grid-template-columns":"repeat(auto-fit, 10px) repeat(auto-fill, 5px)"}}})j",
        R"j({"viewport":{"width":10,"height":10},"root":{"style":{"grid-template-columns":"[a] repeat(auto-fill, 10px)"}}})j",
        R"j({"viewport":{"width":10,"height":10},"root":{"style":{"grid-template-columns":"fit-content(5px) repeat(auto-fill, 10px)"}}})j",
        R"j({"viewport":{"width":10,"height":10},"root":{"style":{"grid-template-columns":"fit-content(1fr)"}}})j",
        // areas are rectangles in rows of one length
        R"j({"viewport":{"width":10,"height":10},"root":{"style":{"grid-template-areas":"\"a b\" \"b a\""}}})j",
        R"j({"viewport":{"width":10,"height":10},"root":{"style":{"grid-template-areas":"\"a b\" \"c\""}}})j",
        R"j({"viewport":{"width":10,"height":10},"root":{"style":{"grid-area":"1 / 2 / 3 / 4 / 5"}}})j",
        R"j({"viewport":{"width":10,"height":10},"root":{"style":{"grid-column":"a 0"}}})j",
    };
    for (const char* json : bad) {
        auto input = probe::read_probe_input(json);
        // Either step may refuse: the reader or the layout. The || also keeps *input from being
        // used when reading has failed.
        bool refused = !input || !probe::toolkit_layout(*input);
        EXPECT_TRUE(refused) << json;
    }
}

TEST(LayoutCompare, BorderWidthGivesEachSideItsOwnWidth) {
    struct Row {
        const char* property;
        const char* value;
        ui::Edges<float> expected;
    };
    // The expected edges run top, right, bottom, left, as in CSS. A missing left copies the right
    // and a missing bottom copies the top, so "1px 2px 3px" gives 1, 2, 3, 2.
    const Row rows[] = {
        {"border-width", "3px", {3, 3, 3, 3}},
        {"border-width", "1px 2px", {1, 2, 1, 2}},
        {"border-width", "1px 2px 3px", {1, 2, 3, 2}},
        {"border-width", "2px 4px 6px 8px", {2, 4, 6, 8}},
        {"border", "5px solid #000", {5, 5, 5, 5}},
    };
    for (const Row& r : rows) {
        // A new Style for each row, so a width set by one row cannot make the next one pass.
        ui::Style s;
        ASSERT_TRUE(probe::apply_css(s, r.property, r.value)) << r.value;
        EXPECT_EQ(s.border_width, r.expected) << r.property << ": " << r.value;
    }
    // One bad part refuses the whole value, as in "1px 2em", where the first length is fine. A
    // percentage and a fifth length are refused too.
    for (const char* v : {"10%", "1px 2em", "1px 2px 3px 4px 5px"}) {
        ui::Style s;
        EXPECT_FALSE(probe::apply_css(s, "border-width", v)) << v;
    }
}

TEST(LayoutRecording, KeepsEachTreesBoxesOneALineAndReadsThemBack) {
    probe::Recording r{"Chromium 1.2", {}};
    // The height has more than two decimals on purpose: the file stores 50.33, and that is what
    // reading gives back.
    r.trees.push_back({"a.json", "00ff", box(0, 0, 100, 50.333f, {box(1.5f, 2, 3, 4)})});
    r.trees.push_back({"7/3", "0a0b", box(0, 0, 10, 5)});
    std::string text = probe::write_recording(r);
    // A diff of two recordings names the trees that changed: one tree a line.
    EXPECT_NE(text.find("\n[\"a.json\",\"00ff\",[0,0,100,50.33,[[1.5,2,3,4]]]],\n"),
              std::string::npos)
        << text;
    auto back = probe::read_recording(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->browser, "Chromium 1.2");
    ASSERT_EQ(back->trees.size(), 2u);
    // Looks a tree up by name and gives null when there is none, so the pointer is checked before
    // use.
    const probe::RecordedTree* a = back->find("a.json");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->digest, "00ff");
    EXPECT_FLOAT_EQ(a->boxes.height, 50.33f);
    EXPECT_FLOAT_EQ(a->boxes.children.at(0).x, 1.5f);
    EXPECT_EQ(back->find("7/4"), nullptr);

    // The fragments show how far each input gets: no object, no list, an entry without boxes, a
    // box with three numbers, a string among the numbers, and a name used twice. The last is
    // refused although the digests differ, because trees are found by name.
    const char* bad[][2] = {
        {"[]", "not a JSON object"},
        {R"({"browser":"c"})", "list of trees"},
        {R"({"browser":"c","trees":[["a","d"]]})", "[name, digest, boxes]"},
        {R"({"browser":"c","trees":[["a","d",[0,0,1]]]})", "a: a box is"},
        {R"({"browser":"c","trees":[["a","d",[0,0,1,"2"]]]})", "holds numbers"},
        {R"({"browser":"c","trees":[["a","d",[0,0,1,1]],["a","e",[0,0,1,1]]]})", "twice"},
    };
    for (const auto& [json, error] : bad) {
        auto r2 = probe::read_recording(json);
        ASSERT_FALSE(r2) << json;
        EXPECT_NE(r2.error().find(error), std::string::npos) << r2.error();
    }
}

// The digest is taken from the parsed tree, so spaces and the order of keys do not count, while a
// width of 11 instead of 10 does. Its length is fixed at 16 characters.
TEST(LayoutRecording, DigestNamesTheTreeNotItsSpacing) {
    auto object = [](const char* json) { return QJsonDocument::fromJson(json).object(); };
    std::string a = probe::tree_digest(object(R"({"viewport":{"width":10,"height":5},"root":{}})"));
    EXPECT_EQ(a, probe::tree_digest(object(
                     "{ \"root\" : {},\n  \"viewport\": {\"height\": 5, \"width\": 10} }")));
    EXPECT_NE(a, probe::tree_digest(object(R"({"viewport":{"width":11,"height":5},"root":{}})")));
    EXPECT_EQ(a.size(), 16u);
}

TEST(LayoutRecording, ChangesNameEachTreeThatMovedCameOrWent) {
    // One tree for each outcome. In "edited" the boxes agree and only the digest differs, which is
    // reported as another tree and not as a move.
    probe::Recording before{"old", {}}, after{"new", {}};
    before.trees = {{"same", "d", box(0, 0, 10, 10, {box(0, 0, 5, 5)})},
                    {"moved", "d", box(0, 0, 10, 10, {box(0, 0, 5, 5), box(5, 0, 5, 5)})},
                    {"edited", "d", box(0, 0, 10, 10)},
                    {"gone", "d", box(0, 0, 10, 10)}};
    // 10.004 counts as unchanged, since it is 10 at the two decimals a recording keeps. A width of
    // 5.5 against 5 counts as moved, although compare_boxes would let half a pixel pass: a
    // recording is held to its own precision.
    after.trees = {{"same", "d", box(0, 0, 10, 10.004f, {box(0, 0, 5, 5)})},
                   {"moved", "d", box(0, 0, 10, 10, {box(0, 0, 5, 5), box(5, 0, 5.5f, 5)})},
                   {"edited", "e", box(0, 0, 10, 10)},
                   {"new", "d", box(0, 0, 10, 10)}};
    // Trees are listed in the order of the newer recording, and those that are gone follow at the
    // end.
    EXPECT_EQ(probe::recording_changes(before, after),
              (std::vector<std::string>{"moved: box 0.1 moved",
                                        "edited: another tree than was recorded", "new: new",
                                        "gone: gone"}));
}

TEST(ParagraphRecording, KeepsEachParagraphsLinesOneALineAndReadsThemBack) {
    // A height and then one entry for each line: the run it starts in, the offset in that run, and
    // x. 120.004 is written as 120, so the values read back are the rounded ones.
    const probe::ParagraphLines lines{37.5f, {{0, 0, 0}, {2, 14, 120.004f}}};
    probe::RecordedAnswers r{"Chromium 1.2", {{"64/0", "00ff", probe::lines_json(lines)}}};
    // The same kParagraphWords must be given for writing and for reading.
    const std::string text = probe::write_answers(r, probe::kParagraphWords);
    EXPECT_NE(text.find("\n[\"64/0\",\"00ff\",[37.5,[[0,0,0],[2,14,120]]]]\n"), std::string::npos)
        << text;
    auto back = probe::read_answers(text, probe::kParagraphWords);
    ASSERT_TRUE(back) << back.error();
    ASSERT_NE(back->find("64/0"), nullptr);
    auto read = probe::lines_from_json(back->find("64/0")->answer, "64/0");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->height, 37.5f);
    EXPECT_EQ(read->lines, (std::vector<probe::LineStart>{{0, 0, 0}, {2, 14, 120}}));

    // A recording of trees is not one of paragraphs, and lines must be whole.
    EXPECT_FALSE(probe::read_answers(R"({"browser":"c","trees":[]})", probe::kParagraphWords));
    // In turn: no list of lines, a line with two numbers instead of three, a height that is a
    // string, and an offset that is a string.
    for (const char* bad : {R"([1])", R"([1,[[0,0]]])", R"(["1",[]])", R"([1,[[0,"0",1]]])"}) {
        // The extra array around the text lets at(0) return the QJsonValue that lines_from_json
        // takes.
        auto v = QJsonDocument::fromJson(QByteArray("[") + bad + "]").array().at(0);
        auto r2 = probe::lines_from_json(v, "7/1");
        ASSERT_FALSE(r2) << bad;
        EXPECT_NE(r2.error().find("7/1: lines are"), std::string::npos) << r2.error();
    }
}

TEST(ParagraphRecording, ChangesNameTheFirstLineThatMoved) {
    // Names the cases 1/0, 1/1 and so on, all with the digest "d", so that only the lines can make
    // two sets differ.
    auto answers = [](std::vector<probe::ParagraphLines> all) {
        probe::RecordedAnswers r{"c", {}};
        for (std::size_t i = 0; i < all.size(); ++i)
            r.cases.push_back({"1/" + std::to_string(i), "d", probe::lines_json(all[i])});
        return r;
    };
    const probe::ParagraphLines two{40, {{0, 0, 0}, {1, 3, 10}}};
    const auto before = answers({two, two, two, two});
    // Case 0 moves by 0.001, which rounding removes, so it is not reported. Case 1 starts its
    // second line one offset later. Case 2 has a third line and another height, and the line count
    // is what gets named. Case 3 changes the height alone.
    auto after = answers({{40.001f, {{0, 0, 0}, {1, 3, 10}}},
                          {40, {{0, 0, 0}, {1, 4, 10}}},
                          {60, {{0, 0, 0}, {1, 3, 10}, {1, 9, 0}}},
                          {41, {{0, 0, 0}, {1, 3, 10}}}});
    after.cases.push_back({"2/0", "d", probe::lines_json(two)});
    // lines_moved is handed in to describe how two answers differ; the new case is found by its
    // name. Lines are counted from 1 in the message, while the names count from 0.
    EXPECT_EQ(probe::answer_changes(before, after, probe::kParagraphWords, probe::lines_moved),
              (std::vector<std::string>{"1/1: line 2 moved", "1/2: 3 lines, were 2",
                                        "1/3: height changed", "2/0: new"}));
}

TEST(ParagraphCorpus, TheSameSeedGivesTheSameParagraphsAndEachItsOwnDigest) {
    const auto a = probe::generate_paragraphs(64, 30), b = probe::generate_paragraphs(64, 30);
    std::set<std::string> digests;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(probe::paragraph_digest(a[i]), probe::paragraph_digest(b[i]));
        digests.insert(probe::paragraph_digest(a[i]));
    }
    // A set drops duplicates, so equal sizes mean that no two of the 30 paragraphs share a digest.
    EXPECT_EQ(digests.size(), a.size());
    // What decides the layout decides the digest: a recording made for another width is stale.
    probe::Paragraph wider = a[0];
    wider.width += 1;
    EXPECT_NE(probe::paragraph_digest(wider), probe::paragraph_digest(a[0]));
    probe::Paragraph bolder = a[0];
    // Counts on the paragraph having a run whose weight is not 900 already; otherwise nothing
    // would change and the digests would agree.
    bolder.runs[0].style.weight = 900;
    EXPECT_NE(probe::paragraph_digest(bolder), probe::paragraph_digest(a[0]));
}

TEST(ParagraphCorpus, LinesDifferBeyondAPixelOrWhenTheyBreakElsewhere) {
    const probe::ParagraphLines ours{40, {{0, 0, 0}, {1, 3, 10}}};
    struct Row {
        probe::ParagraphLines theirs;
        const char* difference;  // its start; empty when they agree
    };
    // Positions may differ by up to a pixel, so 0.9 passes and 1.5 does not. Runs and offsets must
    // match exactly, because another offset means the line breaks elsewhere. The message rounds x,
    // which turns 11.5 into 12. With a different number of lines, the count is reported and not
    // the height.
    const Row rows[] = {
        {{40.9f, {{0, 0, 0.9f}, {1, 3, 9.1f}}}, ""},
        {{40, {{0, 0, 0}, {1, 3, 11.5f}}}, "line 2 starts at run 1 offset 3 x 10, in chromium at run 1 offset 3 x 12"},
        {{40, {{0, 0, 0}, {1, 4, 10}}}, "line 2 starts"},
        {{60, {{0, 0, 0}, {1, 3, 10}, {1, 8, 0}}}, "2 lines, in chromium 3"},
        {{42, {{0, 0, 0}, {1, 3, 10}}}, "height 40"},
    };
    for (const auto& row : rows) {
        const std::string diff = probe::paragraph_difference(ours, row.theirs);
        // The empty case needs its own check: every string starts with an empty one, so
        // starts_with would accept any difference.
        if (*row.difference == 0)
            EXPECT_EQ(diff, "");
        else
            EXPECT_TRUE(diff.starts_with(row.difference)) << diff;
    }
}

}  // namespace
