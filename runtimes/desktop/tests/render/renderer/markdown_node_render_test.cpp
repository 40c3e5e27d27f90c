/*
 * Draws markdown nodes, and text nodes that carry markdown or long plain text, through the
 * renderer's node dispatch and checks the element tree that comes back. The fixture holds a store,
 * a theme taken from it and a list that collects clipboard writes. Tests set the locale, reader
 * preferences or image tables first, then draw, since the tree reflects the store at the time of
 * drawing. Those about clicks, hovering or pixels lay the tree out on a surface as well, then look
 * at the host's recorded calls, the clipboard list or an offscreen picture.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdio>

#include "render_fixture.hpp"
#include "ui/focus.hpp"
#include "ui/image.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/store.hpp"

namespace {

using render_tests::Call;
using render_tests::find_element;
using render_tests::find_text;
using render_tests::lay_out;
using render_tests::node;
using render_tests::StoreWorld;

class MarkdownNode : public ::testing::Test {
protected:
    // Must be declared before the theme, which is read from this store while the fixture is being
    // built.
    StoreWorld w{render_tests::kTwoPageApp};
    VopTheme theme = renderer::page_theme(*w.store);
    // Filled by the callback that surface() installs, in the order of the writes; a tree laid out
    // without surface() writes nothing here.
    std::vector<std::string> clipboard;

    void SetUp() override {
        app_modules::register_all_renderers();
        // Gives the template tests a text to look up: with the locale set to en below, `$t(greet)`
        // becomes "Hi there".
        w.reload_bundle([](VopAppBundle& b) { b.locales["en"] = {{"greet", "Hi there"}}; });
        w.store->page_session().set_locale("en");
    }

    ui::Element draw(const VopJsonNode& n, const core::JsonObject& ctx = {}) {
        return renderer::render_vop_node_with_ctx(n, *w.store, theme, {}, ctx, w.cx());
    }
    // Parses into a temporary node that lives until the drawing returns. A test that needs the
    // node's address has to keep its own node and call the other overload.
    ui::Element draw(std::string_view json_node, const core::JsonObject& ctx = {}) {
        return draw(node(json_node), ctx);
    }
    // A markdown node with this content and extra props.
    ui::Element draw_content(std::string_view content, std::string_view extra = "") {
        // The content goes through JsonValue so that quotes, line feeds and control characters
        // arrive escaped. The extra props are pasted in as raw JSON members, without braces or a
        // leading comma; the comma is added here when there are any.
        std::string json = R"({"id":"m","type":"markdown","props":{"content":)" +
                           core::JsonValue(std::string(content)).to_string() +
                           (extra.empty() ? "" : ",") + std::string(extra) + "}}";
        return draw(json);
    }
    std::unique_ptr<ui::Surface> surface(ui::Element root) {
        auto s = lay_out(std::move(root));
        // The callback keeps a pointer to the fixture, so the surface must not outlive the test
        // that made it.
        s->on_clipboard = [this](const std::string& t) { clipboard.push_back(t); };
        return s;
    }
    static float text_size(const ui::Element& root, std::string_view text) {
        const auto* e = find_text(root, text);
        // Gives -1 both when the text is not found and when it sets no size of its own, so a
        // comparison with a real size fails instead of crashing.
        return e && e->style.text.size ? *e->style.text.size : -1;
    }
    void put_image(const std::string& url,
                   std::optional<std::pair<std::uint32_t, std::uint32_t>> size) {
        // The bitmap is 8 × 8 whatever size is recorded. The sizes the tests expect can therefore
        // come from the size table or from defaults, but not from the bitmap.
        auto ref = std::make_shared<ui::Image>(QImage(8, 8, QImage::Format_RGB32));
        w.store->view_tables().images().with([&](auto& t) { t.insert_or_assign(url, ref); });
        // Without a size the entry is left out of the size table, which is how a loaded picture of
        // unknown dimensions is set up.
        if (size) w.store->view_tables().image_sizes().with([&](auto& t) { t[url] = *size; });
    }
    static const ui::Element* image_of(const ui::Element& root) {
        return find_element(root, [](const ui::Element& e) { return e.image().image != nullptr; });
    }
};

TEST_F(MarkdownNode, SourceByLocaleWithTheChineseVariant) {
    // The Chinese text is shown for zh and zh-CN when it is a string with something in it. A blank
    // string, a number, the locale "ZH" in capitals or an English locale falls back to the plain
    // content.
    struct Row {
        const char* locale;
        const char* zh;  // the contentZh prop's JSON, or null
        const char* shown;
    } rows[] = {
        {"zh-CN", R"("   ")", "English"}, {"zh-CN", R"("中文")", "中文"},
        {"zh", R"("中文")", "中文"},      {"ZH", R"("中文")", "English"},
        {"en", R"("中文")", "English"},   {"zh", "5", "English"},
    };
    for (const auto& row : rows) {
        w.store->page_session().set_locale(row.locale);
        auto root = draw_content("English", row.zh ? std::string(R"("contentZh":)") + row.zh : "");
        EXPECT_NE(find_text(root, row.shown), nullptr)
            << row.locale << " " << (row.zh ? row.zh : "");
    }
    // A node without props draws an empty element rather than failing.
    EXPECT_TRUE(draw(R"({"id":"m","type":"markdown"})").children.empty());
}

TEST_F(MarkdownNode, TemplatesExpandUnlessVerbatimOrReader) {
    // The same template is drawn four ways: expanded by default, and left as typed when verbatim
    // is set, when reader mode is set even with verbatim false, or when the context says the node
    // sits in an article reader.
    EXPECT_NE(find_text(draw_content("$t(greet)"), "Hi there"), nullptr);
    EXPECT_NE(find_text(draw_content("$t(greet)", R"("verbatim":true)"), "$t(greet)"), nullptr);
    EXPECT_NE(
        find_text(draw_content("$t(greet)", R"("readerMode":true,"verbatim":false)"), "$t(greet)"),
        nullptr);
    // Here the reader is known from the context alone; the node itself has no readerMode prop.
    core::JsonObject article;
    article.insert_or_assign("__in_article_reader", core::JsonValue(true));
    EXPECT_NE(
        find_text(draw(node(R"J({"id":"m","type":"markdown","props":{"content":"$t(greet)"}})J"),
                       article),
                  "$t(greet)"),
        nullptr);
}

TEST_F(MarkdownNode, ReaderTypographyFollowsThePreferences) {
    struct Row {
        const char* measure;
        const char* scale;
        float size;
        // The middle scale gives 17 px, lg 17 × 1.15 = 19.55 and sm 17 × 0.9 = 15.3. The measure
        // is matched by exact case, so "Wide" gets the same 672 px as "comfort".
        float width;
    } rows[] = {{"wide", "lg", 19.55f, 820},
                {"narrow", "sm", 15.3f, 560},
                {"comfort", "md", 17, 672},
                {"Wide", "md", 17, 672}};
    // With no recorded size the picture takes the full measure as its width, which lets the loop
    // read the column width from the picture.
    put_image("p.png", std::nullopt);
    for (const auto& row : rows) {
        w.store->page_chrome().set_reader_pref("measure", row.measure);
        w.store->page_chrome().set_reader_pref("scale", row.scale);
        auto root = draw_content("Body text\n\n![](p.png)", R"("readerMode":true)");
        EXPECT_NEAR(text_size(root, "Body text"), row.size, 1e-4) << row.measure;
        ASSERT_NE(image_of(root), nullptr);
        EXPECT_FLOAT_EQ(image_of(root)->style.width.value, row.width) << row.measure;
        EXPECT_FLOAT_EQ(root.style.row_gap.value, 14);
    }
    // A text is not a boolean: the standard look.
    auto standard = draw_content("Body text", R"("readerMode":"true")");
    EXPECT_FLOAT_EQ(text_size(standard, "Body text"), 13.5f);
    EXPECT_FLOAT_EQ(standard.style.row_gap.value, 10);
}

TEST_F(MarkdownNode, PicturesComeFromTheStoreTables) {
    put_image("sized.png", std::pair{100u, 50u});
    put_image("unsized.png", std::nullopt);
    // A 100 × 50 picture is widened to 220, and its height follows the 2:1 shape: 220 × 50 / 100 =
    // 110.
    auto sized = draw_content("![](sized.png)");
    ASSERT_NE(image_of(sized), nullptr);
    EXPECT_FLOAT_EQ(image_of(sized)->style.width.value, 220);
    EXPECT_FLOAT_EQ(image_of(sized)->style.height.value, 110);
    // A picture that is loaded but has no recorded size gets a fixed 680 × 400 box.
    auto unsized = draw_content("![](unsized.png)");
    ASSERT_NE(image_of(unsized), nullptr);
    EXPECT_FLOAT_EQ(image_of(unsized)->style.width.value, 680);
    EXPECT_FLOAT_EQ(image_of(unsized)->style.height.value, 400);
    EXPECT_NE(find_text(draw_content("![](absent.png)"), "Loading figure\u2026"), nullptr);
}

TEST_F(MarkdownNode, LinksNavigateInAppCopyCleanWebAddressesOrDoNothing) {
    auto s =
        surface(draw_content("[Notes](notes) [Site](https://example.com/a) [Mail](mailto:a@b.c) "
                             "[Spaced](<https://a.org/b c>) [Broken](https://a.org/&#10;x)"));
    // Link ids are made of `md-lk-`, the node's id and a number counted from 1 through the node.
    // Each label here is one word, so the five links are numbered 1 to 5.
    auto first = ui::find(s->root(), "md-lk-m-1");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->text, "Notes");
    EXPECT_EQ(first->style->cursor, ui::Cursor::Pointer);
    const ui::Element* para = find_element(s->root(), [](const ui::Element& e) {
        return !e.runs.empty() && e.runs[0].link && e.runs[0].link->id == "md-lk-m-1";
    });
    ASSERT_NE(para, nullptr) << "the links are runs of the paragraph's one text";
    EXPECT_EQ(para->runs[0].style.color, ui::Color::rgb(theme.accent));
    EXPECT_EQ(para->runs[0].style.underline, true);
    EXPECT_EQ(para->runs[0].style.weight, 500);
    EXPECT_EQ(para->runs[1].text, " ") << "the space between two links stays";

    ASSERT_TRUE(ui::dispatch_click(*s, "md-lk-m-1"));
    // The in-app link reaches the host as one call and leaves the clipboard alone; the web link
    // after it does the reverse.
    EXPECT_EQ(w.host->calls, (std::vector<Call>{{"vop_dispatch_events", {"", "1", "{}"}}}));
    ASSERT_TRUE(ui::dispatch_click(*s, "md-lk-m-2"));
    EXPECT_EQ(clipboard, std::vector<std::string>{"https://example.com/a"});
    // dispatch_click returns true for the mail link too, although that link has no click handler.
    // The unchanged counts below are what show that nothing was copied or sent.
    for (const char* id : {"md-lk-m-3", "md-lk-m-4", "md-lk-m-5"}) {
        ASSERT_TRUE(ui::dispatch_click(*s, id)) << id;
    }
    EXPECT_EQ(clipboard.size(), 1u) << "a mail link, a spaced and a line-feed address copy nothing";
    EXPECT_EQ(w.host->calls.size(), 1u);
    EXPECT_TRUE(ui::find(s->root(), "md-lk-m-4")->element->handlers->click)
        << "an unclean web address still stops the click";
    // The handlers pointer may be null on an element without any, so it is tested before the click
    // member is read.
    EXPECT_FALSE(ui::find(s->root(), "md-lk-m-3")->element->handlers &&
                 ui::find(s->root(), "md-lk-m-3")->element->handlers->click);
}

// Each word of a link is a link token with its own number, and the words still act as one link:
// a click on either follows it, the pointer over one lights both.
TEST_F(MarkdownNode, TheWordsOfALinkAreTokensOfOneLink) {
    auto s = surface(draw_content("Read [two words](notes) then [next](https://example.com/n)."));
    const auto first = ui::find(s->root(), "md-lk-m-1");
    const auto second = ui::find(s->root(), "md-lk-m-2");
    const auto next = ui::find(s->root(), "md-lk-m-3");
    ASSERT_TRUE(first && second && next);
    // The space belongs to the word before it, so the first token is "two " and the two boxes meet
    // without a gap.
    EXPECT_EQ(first->text, "two ");
    EXPECT_EQ(second->text, "words");
    // Numbers count words, not links: the first link uses up 1 and 2, so the second link starts at
    // 3.
    EXPECT_EQ(next->text, "next");
    EXPECT_NEAR(second->bounds.x, first->bounds.x + first->bounds.width, 0.5)
        << "the second word follows the first's space";
    EXPECT_GT(next->bounds.x, second->bounds.x + second->bounds.width);
    const ui::Element* para = find_element(s->root(), [](const ui::Element& e) {
        return e.text().starts_with("Read");
    });
    ASSERT_NE(para, nullptr);
    EXPECT_EQ(ui::accessible_name(*para), "Read two words then next.") << "read as one text";

    // One underline runs under both words, without a seam where they meet.
    const QImage still = ui::render_offscreen(*s);
    // Building the colour from QRgb ignores alpha and gives an opaque one, which can be compared
    // exactly with rendered pixels.
    const QColor ink(QRgb(theme.accent));
    // The scan starts a little inside the first word and stops a little before the end of the
    // second, so the outer edges do not decide the result.
    const int left = int(std::ceil(first->bounds.x)) + 1;
    const int right = int(second->bounds.x + second->bounds.width) - 2;
    bool unbroken = false;
    for (int y = int(first->bounds.y); y < int(first->bounds.y + first->bounds.height); ++y) {
        int x = left;
        while (x <= right && still.pixelColor(x, y) == ink) ++x;
        // x passes `right` only if the whole pixel row from `left` on has the link colour. Rows
        // through the letters stop at a gap, so it takes the underline to do it.
        unbroken = unbroken || x > right;
    }
    EXPECT_TRUE(unbroken);

    // Renders afresh on each call, so it sees the hover state of that moment, and counts the
    // pixels in the token's box that have exactly the highlight colour.
    auto lit = [&](const ui::Found& token) {
        const QImage image = ui::render_offscreen(*s);
        const QColor bg(QRgb(theme.accent_bg));  // opaque
        int count = 0;
        for (int y = int(token.bounds.y); y < int(token.bounds.y + token.bounds.height); ++y)
            for (int x = int(token.bounds.x); x < int(token.bounds.x + token.bounds.width); ++x)
                count += image.pixelColor(x, y) == bg;
        return count;
    };
    // Taken before the pointer moves, to show that the highlight is absent until then.
    EXPECT_EQ(lit(*second), 0);
    ASSERT_TRUE(ui::dispatch_move(*s, "md-lk-m-1"));
    EXPECT_GT(lit(*first), 20);
    EXPECT_GT(lit(*second), 20) << "the whole link lights up";
    EXPECT_EQ(lit(*next), 0);

    ASSERT_TRUE(ui::dispatch_click(*s, "md-lk-m-1"));
    ASSERT_TRUE(ui::dispatch_click(*s, "md-lk-m-2"));
    // Both words carry the same target, so two clicks on different words leave two equal calls.
    EXPECT_EQ(w.host->calls, (std::vector<Call>{{"vop_dispatch_events", {"", "1", "{}"}},
                                                {"vop_dispatch_events", {"", "1", "{}"}}}));
    ASSERT_TRUE(ui::dispatch_click(*s, "md-lk-m-3"));
    EXPECT_EQ(clipboard, std::vector<std::string>{"https://example.com/n"});
}

TEST_F(MarkdownNode, IdLessNodesKeyTheirElementsByAddress) {
    // Kept in a named variable because the address of this very object goes into the ids; a
    // temporary or a copy would have another address.
    const VopJsonNode n =
        node(R"({"type":"markdown","props":{"content":"[a](https://x.org)\n\n```\nx\n```"}})");
    // Room for "md-" and the hex digits of a 64-bit address. The key replaces the missing id
    // whole, so the first link of a node at 0x7f10 is `md-lk-md-7f10-1`.
    char key[40];
    std::snprintf(key, sizeof key, "md-%zx", reinterpret_cast<std::uintptr_t>(&n));
    auto root = draw(n);
    EXPECT_NE(find_element(root,
                           [&](const ui::Element& e) {
                               return !e.runs.empty() && e.runs[0].link &&
                                      e.runs[0].link->id == "md-lk-" + std::string(key) + "-1";
                           }),
              nullptr);
    // The copy button ends in -1 because the code block comes after a paragraph. A code block that
    // opens the content ends in 0, as in the next test.
    EXPECT_NE(
        find_element(
            root, [&](const ui::Element& e) { return e.id == "md-cp-" + std::string(key) + "-1"; }),
        nullptr);
}

TEST_F(MarkdownNode, CopyWritesTheCodeWithoutControlsOrTrailingSpace) {
    auto s = surface(draw_content("```\nline\x01 one\x1b[0m\u0085\ttab\nsecond  \n\n```"));
    ASSERT_NE(find_text(s->root(), "code"), nullptr) << "every code block has a header";
    ASSERT_TRUE(ui::dispatch_click(*s, "md-cp-m-0"));
    // The \x01, the escape character and U+0085 are dropped, while the tab and the inner line feed
    // stay. The `[0m` after the escape is ordinary text and is kept. The spaces and blank line at
    // the end go.
    EXPECT_EQ(clipboard, std::vector<std::string>{"line one[0m\ttab\nsecond"});
    EXPECT_TRUE(w.host->calls.empty());
}

}  // namespace

namespace {

// Text nodes in the markdown format go through the same drawing, with the plain callbacks.
TEST_F(MarkdownNode, ATextNodeInTheMarkdownFormatDrawsBlocks) {
    auto root = draw(
        R"({"id":"t","type":"text","props":{"format":"markdown","content":"# Title\n\n- one\n- two"}})");
    const auto* title = find_text(root, "Title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->runs.at(0).style.weight, 700);
    // The predicate returns false for each element, so find_element does not stop early and walks
    // the whole tree while the lambda counts.
    int bullets = 0;
    find_element(root, [&](const ui::Element& e) {
        bullets += e.has_text() && e.text() == "\u2022";
        return false;
    });
    EXPECT_EQ(bullets, 2);
    EXPECT_NE(find_text(root, "two"), nullptr);

    // Drawn offscreen, the heading and the list leave ink on the page background.
    const QImage image = ui::render_offscreen(std::move(root), {400, 200}, QColor(QRgb(theme.bg)));
    // Counts pixel rows, not pixels: the corner pixel stands for the background, and the first
    // pixel that differs ends its row. The tree was moved into the render, so pointers into it are
    // not used from here on.
    int ink_rows = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0)) {
                ++ink_rows;
                break;
            }
    EXPECT_GT(ink_rows, 40);
}

}  // namespace

namespace {

// What a long paragraph or table leaves out is said in the page's language, whether the text
// comes as markdown, as a text node in the markdown format or as plain text.
TEST_F(MarkdownNode, CutNotesFollowThePageLanguage) {
    const std::string cap = std::to_string(ui::kMaxParagraphCharacters);
    std::string words, table = "| a | b |\n|---|---|\n";
    // The words are ASCII, so size() in bytes equals the number of characters, and twice the limit
    // is sure to be cut.
    for (int i = 0; words.size() < 2 * ui::kMaxParagraphCharacters; ++i)
        words += "note" + std::to_string(i) + " ";
    for (int r = 0; r < 5000; ++r) table += "| " + std::to_string(r) + " | x |\n";
    // The format prop is left out when empty, which makes a text node plain text. The content is
    // escaped by JsonValue because the table holds line feeds.
    auto node_of = [](std::string_view type, std::string_view format, const std::string& text) {
        return R"({"id":"n","type":")" + std::string(type) + R"(","props":{)" +
               (format.empty() ? "" : R"("format":")" + std::string(format) + R"(",)") +
               R"("content":)" + core::JsonValue(text).to_string() + "}}";
    };
    struct Case {
        const char* locale;
        std::string node;
        std::string note;
        bool in_view = true;  // a long table's note lies far below the first screen
    } cases[] = {
        {"en", node_of("markdown", "", words),
         "Showing the first " + cap + " characters of this paragraph."},
        {"zh-CN", node_of("markdown", "", words), "仅显示本段的前 " + cap + " 个字符。"},
        {"zh", node_of("text", "markdown", table), "仅显示前 4095 行，共 5000 行。", false},
        {"en", node_of("text", "markdown", table), "Showing the first 4095 of 5000 rows.", false},
        {"zh", node_of("text", "", words), "\n仅显示本段的前 " + cap + " 个字符。"},
        {"en", node_of("text", "", words),
         "\nShowing the first " + cap + " characters of this paragraph."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.note);
        w.store->page_session().set_locale(c.locale);
        const auto s = lay_out(ui::div().flex_col().child(draw(c.node)), {1280, 3000});
        // A plain text ends with its note, on a line of its own under its first characters.
        const ui::Element* with_note = find_element(s->root(), [&](const ui::Element& e) {
            // Matching the end of the text serves both shapes: markdown may put the note in an
            // element of its own, while plain text carries it after its own characters.
            return e.has_text() && e.text().ends_with(c.note);
        });
        ASSERT_NE(with_note, nullptr);
        if (!c.in_view) continue;
        const ui::Rect box = with_note->layout.bounds;
        const QImage image = ui::render_offscreen(*s);
        bool inked = false;
        // Looks at the bottom 16 px of the box, where the last line and so the note is drawn. One
        // pixel that is not white ends both loops.
        for (int y = int(box.y + box.height) - 16; y < int(box.y + box.height) && !inked; ++y)
            for (int x = int(box.x); x < int(box.x + box.width) && !inked; ++x)
                inked = y >= 0 && y < image.height() && x < image.width() &&
                        image.pixel(x, y) != qRgb(255, 255, 255);
        EXPECT_TRUE(inked);
        EXPECT_LT(box.y + box.height, 3000);
        // A leading line feed in the expected note marks the plain-text cases. There the note
        // shares an element with the paragraph, so the box must also be taller than a line or two.
        if (c.note.starts_with('\n')) {
            EXPECT_TRUE(with_note->text().starts_with("note0 note1 "));
            EXPECT_GT(box.height, 40);
        }
    }
}

}  // namespace
