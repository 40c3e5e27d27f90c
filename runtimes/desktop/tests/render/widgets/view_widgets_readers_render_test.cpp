// The native article reader and the three page-flip readers.

#include "view_widgets_fixture.hpp"
#include "render/renderer/css_values.hpp"
#include "render/widgets/view_widgets.hpp"

namespace {

using namespace widget_tests;
using render_tests::Call;

// The reader's pills that draw as active, by id, in order.
std::string active_pills(const ui::Element& root) {
    std::string out;
    auto walk = [&](auto& self, const ui::Element& e) -> void {
        // Active pills are recognised by their font weight of 600. The back link shares the "rdr-"
        // prefix without being a choice, so it is excluded by id.
        if (e.id.starts_with("rdr-") && !e.id.starts_with("rdr-back-") &&
            e.style.text.weight == 600) {
            if (!out.empty()) out += ' ';
            out += e.id;
        }
        for (const auto& c : e.children) self(self, c);
    };
    // A lambda cannot name itself, so the walk receives itself as its first argument. It visits a
    // parent before its children, which gives the ids in drawing order.
    walk(walk, root);
    return out;
}

const ui::Element& reader_column(const ui::Element& page) {
    return page.children.front();
}

// Each preference lights one pill in its group, and the measure also sets the column width: 760,
// 900 or 640 px. Unknown values are tolerated: "Night" lights no paper pill. A narrow measure
// leaves the comf pill lit although the column shrinks to 640.
TEST_F(WidgetTest, ArticleReaderFollowsTheWindowsReaderPreferences) {
    struct Row {
        std::string paper, measure, scale, font;
        std::string active;
        float column;
    } rows[] = {
        {"auto", "comfort", "md", "sans",
         "rdr-ff-sans-post rdr-sz-md-post rdr-mw-comf-post rdr-pp-auto-post", 760},
        {"sepia", "wide", "sm", "serif",
         "rdr-ff-serif-post rdr-sz-sm-post rdr-mw-wide-post rdr-pp-sepia-post", 900},
        {"Night", "narrow", "lg", "sans", "rdr-ff-sans-post rdr-sz-lg-post rdr-mw-comf-post", 640},
    };
    for (const auto& r : rows) {
        // Preferences are kept in the page chrome and not on the node, so they carry over from row
        // to row. Every row sets all four to be independent of the one before.
        w.store->page_chrome().set_reader_pref("paper", r.paper);
        w.store->page_chrome().set_reader_pref("measure", r.measure);
        w.store->page_chrome().set_reader_pref("scale", r.scale);
        w.store->page_chrome().set_reader_pref("font", r.font);
        auto el = render(view("post", R"("variant":"native-article-reader")", probes(1)));
        EXPECT_EQ(active_pills(el), r.active) << r.paper;
        EXPECT_EQ(reader_column(el).style.max_width, ui::Length::px(r.column)) << r.paper;
    }
}

TEST_F(WidgetTest, ArticleReaderOnSepiaRecoloursThePageAndItsChildren) {
    // Rendered before any preference is set, this shows the starting point: page and column take
    // their fills from the theme, and sepia replaces both below.
    auto clean = render(view("post", R"("variant":"native-article-reader")", probes(1)));
    EXPECT_EQ(clean.style.background, rgb(theme.bg));
    EXPECT_EQ(reader_column(clean).style.background, rgb(theme.surface));

    w.store->page_chrome().set_reader_pref("paper", "sepia");
    core::JsonObject ctx;
    ctx.insert_or_assign("keep", 1);
    auto el = render(view("post", R"("variant":"native-article-reader")", probes(1)), ctx);
    EXPECT_EQ(el.style.background, rgb(0xf1e8d6));
    EXPECT_EQ(reader_column(el).style.background, rgb(0xf7f0e2));
    EXPECT_EQ(reader_column(el).style.border_color.top, rgb(0xd4c5a9));
    auto back = ui::find(el, "rdr-back-post");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->style->background, rgb(0xe8dcc4));
    EXPECT_TRUE(render_tests::find_text(*back->element, "← All Articles"));
    auto sepia = ui::find(el, "rdr-pp-sepia-post");
    EXPECT_EQ(sepia->style->background, rgb(theme.accent));
    const auto& child = seen()["p0"];
    EXPECT_EQ(child.theme.text, 0x2a2116u);
    EXPECT_EQ(child.theme.text_muted, 0x695843u);
    EXPECT_EQ(child.theme.surface_raised, 0xf7f0e2u);
    // Sepia swaps the text and surface colours handed to the children but leaves the accent alone,
    // which is also why the active pill above is compared with the fixture's accent.
    EXPECT_EQ(child.theme.accent, theme.accent);
    ASSERT_TRUE(child.ctx.contains("__in_article_reader"));
    EXPECT_EQ(*child.ctx.find("__in_article_reader"), core::JsonValue(true));
    EXPECT_TRUE(child.ctx.contains("keep"));
    // The flag for the children goes into a copy of the context; the caller's object must stay as
    // it was, or the flag would reach nodes outside the reader.
    EXPECT_FALSE(ctx.contains("__in_article_reader"));
}

// Unlike the cover-flow cards, these controls do not stop the click. A pill first writes its
// preference and then "outer" dispatches its own events; the back link dispatches for "post" first
// and "outer" second. Three clicks thus give six calls, and their order is part of the check.
TEST_F(WidgetTest, ArticleReaderPillsAndBackLinkLetTheClickReachTheView) {
    auto page = R"({"id":"outer","type":"view","events":{"click":{"target":"x","set":{"a":1}}},
        "children":[)" +
                view("post", R"("variant":"native-article-reader")", "") + "]}";
    auto s = lay_out(page, {1280, 600});
    ASSERT_TRUE(ui::dispatch_click(*s, "rdr-pp-sepia-post"));
    ASSERT_TRUE(ui::dispatch_click(*s, "rdr-sz-lg-post"));
    ASSERT_TRUE(ui::dispatch_click(*s, "rdr-back-post"));
    EXPECT_EQ(calls(), (std::vector<Call>{{"vop_set_reader_pref", {"paper", "sepia"}},
                                          {"vop_dispatch_events", {"outer", "1", "{}"}},
                                          {"vop_set_reader_pref", {"scale", "lg"}},
                                          {"vop_dispatch_events", {"outer", "1", "{}"}},
                                          {"vop_dispatch_events", {"post", "1", "{}"}},
                                          {"vop_dispatch_events", {"outer", "1", "{}"}}}));
}

// An address outside the app gives no back link, while the pills are drawn regardless. The second
// render takes its target from the session, so the session value must be applied before rendering;
// "articles" is a page in the fixture's manifest.
TEST_F(WidgetTest, ArticleReaderWithoutAResolvableBackHrefHasNoBackLink) {
    auto el = render(
        view("post", R"("variant":"native-article-reader","backHref":"https://x.org/a")", ""));
    EXPECT_FALSE(ui::find(el, "rdr-back-post"));
    EXPECT_TRUE(ui::find(el, "rdr-ff-sans-post"));
    w.store->page_session().apply_session_ctx({{"back", "/articles"}});
    el = render(
        view("post",
             R"("variant":"native-article-reader","backHref":"${session.back}","backLabel":"Back")",
             ""));
    ASSERT_TRUE(ui::find(el, "rdr-back-post"));
    EXPECT_TRUE(render_tests::find_text(*ui::find(el, "rdr-back-post")->element, "Back"));
}

TEST_F(WidgetTest, ReaderPaletteFollowsPaperAndFontScale) {
    struct Row {
        std::string props;
        float body;
        std::uint32_t background, rule, text;
    } rows[] = {
        {R"("paper":"night","fontScale":"lg")", 16.82f, 0x13171f, 0x0b0e14, 0xe2e8f0},
        {R"("paper":"sage","fontScale":"sm")", 13.05f, 0xe7f0e6, 0xb2c9b0, 0x1b2b1d},
        {R"("paper":"Sepia")", 14.5f, 0xfcfbf8, 0xd6d3cb, 0x18181b},
        {R"("paper":"sepia","fontScale":"xl")", 14.5f, 0xf5ecd9, 0xcbb592, 0x2c2216},
    };
    theme.body_size = 14.5f;
    for (const auto& r : rows) {
        // Two results come back: the palette, and a copy of the theme recoloured from it for the
        // children. The checks below make sure that both agree on body size, background and button
        // colour.
        auto [p, reader] =
            renderer::reader_palette(render_tests::node(view("fp", r.props, "")), *w.store, theme);
        EXPECT_FLOAT_EQ(p.body_size, r.body) << r.props;
        EXPECT_FLOAT_EQ(reader.body_size, r.body) << r.props;
        EXPECT_EQ(p.background, r.background) << r.props;
        EXPECT_EQ(reader.bg, r.background) << r.props;
        EXPECT_EQ(reader.surface, r.background) << r.props;
        EXPECT_EQ(p.rule, r.rule) << r.props;
        EXPECT_EQ(reader.text, r.text) << r.props;
        EXPECT_EQ(reader.surface_muted, p.button) << r.props;
    }
    auto [night, unused] = renderer::reader_palette(
        render_tests::node(view("fp", R"("paper":"night")", "")), *w.store, theme);
    EXPECT_EQ(night.button, renderer::blend_rgb(0x263040, 0x13171f, 0.42f));
    // The body size stays within 13..22 px.
    theme.body_size = 20;
    // 20 * 1.16 = 23.2 is cut to 22; below, 12 * 0.9 = 10.8 is raised to 13.
    EXPECT_FLOAT_EQ(renderer::reader_palette(
                        render_tests::node(view("fp", R"("fontScale":"lg")", "")), *w.store, theme)
                        .first.body_size,
                    22);
    theme.body_size = 12;
    EXPECT_FLOAT_EQ(renderer::reader_palette(
                        render_tests::node(view("fp", R"("fontScale":"sm")", "")), *w.store, theme)
                        .first.body_size,
                    13);
    // A text override wins; one of another kind leaves the prop in charge.
    override_prop("fp", "paper", "sepia");
    EXPECT_EQ(renderer::reader_palette(render_tests::node(view("fp", R"("paper":"sage")", "")),
                                       *w.store, theme)
                  .first.background,
              0xf5ecd9u);
    override_prop("fp", "paper", 2);
    EXPECT_EQ(renderer::reader_palette(render_tests::node(view("fp", R"("paper":"sage")", "")),
                                       *w.store, theme)
                  .first.background,
              0xe7f0e6u);
}

// Here the index is clamped, where the reel wraps. With four children, 9 becomes 3, the last page:
// back goes to 2 and forward stays at 3. On the first page, back stays at 0. A button at its end
// still writes the unchanged index and still keeps the click from "outer".
TEST_F(WidgetTest, FlipboardPagerStopsAtBothEnds) {
    struct Row {
        int children, active;
        std::string shown, folio, back, forward;
    } rows[] = {
        {4, 9, "p3", "FOLIO 4 / 4", "2", "3"},
        {5, 0, "p0", "FOLIO 1 / 5", "0", "1"},
        {3, 1, "p1", "FOLIO 2 / 3", "0", "2"},
    };
    for (const auto& r : rows) {
        w.host->calls.clear();
        auto page = R"({"id":"outer","type":"view","events":{"click":{"target":"x","set":{"a":1}}},
            "children":[)" +
                    view("story",
                         R"("variant":"flipboard-pager","activeIndex":)" + std::to_string(r.active),
                         probes(r.children)) +
                    "]}";
        auto s = lay_out(page);
        EXPECT_EQ(probes_drawn(s->root()), r.shown);
        EXPECT_TRUE(render_tests::find_text(s->root(), r.folio)) << r.folio;
        ASSERT_TRUE(ui::dispatch_click(*s, "fp-prev-story"));
        ASSERT_TRUE(ui::dispatch_click(*s, "fp-next-story"));
        EXPECT_EQ(calls(),
                  (std::vector<Call>{{"vop_set_node_prop", {"story", "activeIndex", r.back}},
                                     {"vop_set_node_prop", {"story", "activeIndex", r.forward}}}));
    }
    EXPECT_EQ(render(view("story", R"("variant":"flipboard-pager")", "")).id, "view-story");
}

// The index counts spreads, not pages: spread k holds pages 2k and 2k + 1. Five pages make three
// spreads, so 7 is clamped to 2, where p4 stands alone, and 1 shows p2 and p3.
TEST_F(WidgetTest, BookSpreadShowsTwoPagesOfTheClampedSpread) {
    struct Row {
        int children, active;
        std::string shown;
    } rows[] = {{5, 7, "p4"}, {5, 2, "p4"}, {5, 1, "p2 p3"}, {5, 0, "p0 p1"}, {1, 0, "p0"}};
    for (const auto& r : rows) {
        auto el = render(
            view("bs", R"("variant":"book-spread","activeIndex":)" + std::to_string(r.active),
                 probes(r.children)));
        EXPECT_EQ(probes_drawn(el), r.shown) << r.active;
    }
    // The spine stands after a lone left page.
    auto el = render(view("bs", R"("variant":"book-spread","activeIndex":2)", probes(5)));
    // The lone page and the 14 px spine are the two children; no blank right page is added.
    ASSERT_EQ(el.children.size(), 2u);
    EXPECT_EQ(el.children[1].style.width, ui::Length::px(14));
    EXPECT_EQ(render(view("bs", R"("variant":"book-spread")", "")).id, "view-bs");
}

TEST_F(WidgetTest, KindleReaderLaysChildrenOutInColumnsOrOne) {
    auto cols = render(view("kr", R"("variant":"kindle-reader")", probes(3)));
    EXPECT_EQ(cols.style.direction, ui::FlexDirection::Row);
    // Three columns with a 1 px rule between neighbours make 3 + 2 = 5 children, so the odd
    // positions are the rules. Their colour is the rule colour of the default paper.
    ASSERT_EQ(cols.children.size(), 5u);
    EXPECT_EQ(cols.children[1].style.width, ui::Length::px(1));
    EXPECT_EQ(cols.children[1].style.background, rgb(0xd6d3cb));
    EXPECT_EQ(probes_drawn(cols), "p0 p1 p2");

    // With one column the children share a single wrapper of at most 680 px, so the reader has one
    // child however many it was given, and no rules.
    auto one = render(view("kr", R"("variant":"kindle-reader","readerCols":"1")", probes(3)));
    EXPECT_EQ(one.style.direction, ui::FlexDirection::Column);
    ASSERT_EQ(one.children.size(), 1u);
    EXPECT_EQ(one.children[0].style.max_width, ui::Length::px(680));
    EXPECT_EQ(probes_drawn(one), "p0 p1 p2");

    // An empty reader does not fall back to an ordinary view; it keeps a height of 440 px. It is
    // measured inside a column, since at the root the surface could decide the height.
    EXPECT_EQ(size_in_column(view("kr", R"("variant":"kindle-reader")", "")).height, 440);
}

}  // namespace
