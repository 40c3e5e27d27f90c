/*
 * Draws text nodes through the node dispatcher and checks what they show, how they are styled and
 * what a click on them does. Content is resolved from overrides, fetched values, props, labels and
 * templates, then shown as plain text, date, DID, code block, badge, link or copy row. Clicks are
 * followed through a laid-out surface to the recorded host calls or to the fixture's clipboard
 * list. The last part covers long scrolling columns, whose rows are built during layout and must
 * equal those of a column built at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render_fixture.hpp"
#include "support/scoped_env.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/text_badges.hpp"
#include "render/renderer/text_node.hpp"
#include "runtime/store.hpp"

namespace {

using render_tests::Call;
using render_tests::find_text;
using render_tests::json;
using render_tests::lay_out;
using render_tests::node;
using render_tests::StoreWorld;

// Owns the store, the theme and a record of clipboard writes for one test. Elements are either
// inspected directly after draw or handed to `surface`, which lays them out so that they can be
// clicked.
class TextNode : public ::testing::Test {
protected:
    StoreWorld w{render_tests::kTwoPageApp};
    // Read from the store in `w`, so it has to be declared after it: members are initialised in
    // the order of their declaration.
    VopTheme theme = renderer::page_theme(*w.store);
    std::vector<std::string> clipboard;

    // The dispatcher finds renderers by registration, so this has to run before the first draw.
    void SetUp() override { app_modules::register_all_renderers(); }

    // Drawn through the dispatcher, so the type routing is exercised too.
    ui::Element draw(std::string_view json_node, const core::JsonObject& ctx = {}) {
        return renderer::render_vop_node_with_ctx(node(json_node), *w.store, theme, {}, ctx,
                                                  w.cx());
    }
    // For nodes a test has altered after parsing, such as props inserted in code.
    ui::Element draw(const VopJsonNode& n, const core::JsonObject& ctx = {}) {
        return renderer::render_vop_node_with_ctx(n, *w.store, theme, {}, ctx, w.cx());
    }
    std::unique_ptr<ui::Surface> surface(ui::Element root) {
        auto s = lay_out(std::move(root));
        // The callback captures the fixture, so the surface must not outlive the test that made
        // it.
        s->on_clipboard = [this](const std::string& t) { clipboard.push_back(t); };
        return s;
    }
    // The texts of every text leaf, depth first.
    static void texts(const ui::Element& e, std::vector<std::string>& out) {
        if (e.has_text()) out.push_back(e.text());
        for (const auto& c : e.children) texts(c, out);
    }
    static std::string all_text(const ui::Element& e) {
        std::vector<std::string> out;
        texts(e, out);
        std::string joined;
        // The separator depends on what is joined so far, so empty texts at the front leave no
        // trace: "" followed by "a" gives "a".
        for (const auto& t : out) joined += (joined.empty() ? "" : "|") + t;
        return joined;
    }
};

// Each case adds one source of content. A string override beats the fetched value, which beats the
// props; labels, the name and the letter case are then applied to the text that was found.
TEST_F(TextNode, ContentComesFromOverrideSourceOrPropsThenLabelsAndName) {
    struct Case {
        const char* label;
        const char* node;
        const char* override_props;  // prop override of node "t", or null
        const char* source_value;    // value fetched for "/data/v.txt", or null
        const char* expected;
    };
    // In the array of labels a bare "a" and an entry without a label are passed over, so the later
    // full match "Third" counts. An override of 5 is not a string and gives way to the file.
    // Upper-casing works on whole characters, so "ß" grows to "SS". Only a line feed makes code a
    // block, so a lone carriage return keeps the content as text.
    const Case cases[] = {
        {"props content", R"({"id":"t","type":"text","props":{"content":"Hello"}})", nullptr,
         nullptr, "Hello"},
        {"override wins", R"({"id":"t","type":"text","props":{"content":"Hello"}})",
         R"({"content":"Changed"})", nullptr, "Changed"},
        {"numeric override ignored",
         R"({"id":"t","type":"text","src":"/data/v.txt","props":{"content":"Hello"}})",
         R"({"content":5})", "\"From file\"", "From file"},
        {"null source falls to props",
         R"({"id":"t","type":"text","src":"/data/v.txt","props":{"content":"Hello"}})", nullptr,
         "null", "Hello"},
        {"number source as text", R"({"id":"t","type":"text","src":"/data/v.txt"})", nullptr, "42",
         "42"},
        {"template expanded", R"J({"id":"t","type":"text","props":{"content":"$t(greet)"}})J",
         nullptr, nullptr, "Hi there"},
        {"object labels", R"({"id":"t","type":"text","props":{"content":"a",
            "valueLabels":{"a":"Alpha","b":"Beta"}}})",
         nullptr, nullptr, "Alpha"},
        {"array labels: bare string and label-less match skipped",
         R"({"id":"t","type":"text","props":{"content":"a",
            "valueLabels":["a",{"value":"a"},{"value":1,"label":"One"},{"value":"a","label":"Third"}]}})",
         nullptr, nullptr, "Third"},
        {"no match keeps the text", R"({"id":"t","type":"text","props":{"content":"z",
            "valueLabels":[{"value":"a","label":"A"}]}})",
         nullptr, nullptr, "z"},
        {"name twice", R"({"id":"t","type":"text","props":{"content":"{name} and {name}",
            "name":"Bo"}})",
         nullptr, nullptr, "Bo and Bo"},
        {"name kept with html", R"({"id":"t","type":"text","props":{"content":"{name} and {name}",
            "name":"Bo","format":"html"}})",
         nullptr, nullptr, "{name} and {name}"},
        {"upper-cased in full", R"({"id":"t","type":"text","props":{"content":"straße",
            "style":{"textTransform":"uppercase"}}})",
         nullptr, nullptr, "STRASSE"},
        {"lower-cased", R"({"id":"t","type":"text","props":{"content":"ÄRGER",
            "style":{"textTransform":"lowercase"}}})",
         nullptr, nullptr, "ärger"},
        {"single-line code is text", R"({"id":"t","type":"text","props":{"content":"a\rb",
            "format":"code"}})",
         nullptr, nullptr, "a\rb"},
    };
    // Gives the template case its translation; the locale is selected afterwards so that
    // `$t(greet)` finds it.
    w.reload_bundle([](VopAppBundle& b) { b.locales["en"] = {{"greet", "Hi there"}}; });
    w.store->page_session().set_locale("en");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share the node id "t" and one source path, so an override or a fetched value
        // left from an earlier case would decide the next one.
        store_tests::forget_every_prop_override(*w.store);
        w.store->action_states().forget_bound_values();
        if (c.override_props)
            store_tests::replace_props(*w.store, "t", json(c.override_props).as_object());
        // A recorded "null" is a value that was fetched and is null, which differs from a case
        // with no value recorded at all.
        if (c.source_value)
            w.store->action_states().record_bound_value("/data/v.txt", json(c.source_value));
        EXPECT_EQ(all_text(draw(c.node)), c.expected);
    }
}

TEST_F(TextNode, DateFormatsShowLocalTime) {
    // Tokyo is 9 hours ahead of UTC, so 23:30 on 5 March becomes 08:30 on 6 March and a missing
    // conversion shows up in the date itself.
    test_support::ScopedEnv tz("TZ", "Asia/Tokyo");
    EXPECT_EQ(all_text(draw(
                  R"({"type":"text","props":{"content":"2024-03-05T23:30:00Z","format":"date"}})")),
              "Mar 6, 2024");
    // Text that does not parse as a date is shown as it is.
    EXPECT_EQ(all_text(draw(R"({"type":"text","props":{"content":"soon","format":"date"}})")),
              "soon");
    EXPECT_EQ(all_text(draw(R"({"type":"text","props":{"content":"2024-03-05T23:30:00Z",
                               "variant":"app-shell-prop-val"}})")),
              "2024-03-06 08:30:00");
    // A date without a time is not shifted or given a time of day.
    EXPECT_EQ(all_text(draw(R"({"type":"text","props":{"content":"2024-03-05",
                               "variant":"app-shell-prop-val-mono"}})")),
              "2024-03-05");
}

TEST_F(TextNode, DidRowShowsCompactFormCopiesWholeAndTogglesQr) {
    // 21 characters follow the prefix, enough to be cut to the first 8 and the last 6.
    const std::string did = "did:pyx:ABCDEFGHIJKLMNOPQRSTU";
    auto n = node(R"({"id":"who","type":"text","props":{"format":"did"}})");
    // The surrounding spaces must not reach the clipboard, where the whole DID is expected, prefix
    // included.
    n.props->insert_or_assign("content", core::JsonValue("  " + did + " "));
    auto s = surface(draw(n));
    EXPECT_NE(find_text(s->root(), "ABCDEFGH…PQRSTU"), nullptr);
    ASSERT_TRUE(ui::dispatch_click(*s, "who-did-copy"));
    EXPECT_EQ(clipboard, std::vector<std::string>{did});
    ASSERT_TRUE(ui::dispatch_click(*s, "who-did-qr"));
    // The QR code's open state is kept as node state through the host, under a key that carries
    // the node's id.
    EXPECT_EQ(w.host->calls,
              (std::vector<Call>{{"vop_set_node_state", {"who", "__did_qr_open:who", "true"}}}));

    // A DID of 17 characters after the prefix shows whole; in a list row the ids carry the entry.
    auto short_did = node(
        R"({"id":"who","type":"text","props":{"format":"did","content":"did:pyx:ABCDEFGHIJKLMNOPQ"}})");
    // The entry's id goes into the button ids, so the same node repeated over list rows does not
    // give two buttons one id.
    const auto row = draw(short_did, json(R"({"entry":{"id":"e7"}})").as_object());
    EXPECT_NE(find_text(row, "ABCDEFGHIJKLMNOPQ"), nullptr);
    EXPECT_TRUE(ui::find(row, "who-e7-did-copy").has_value());
    EXPECT_TRUE(ui::find(row, "who-e7-did-qr").has_value());

    // Content of spaces alone counts as no DID, so neither text nor buttons are drawn.
    EXPECT_TRUE(render_tests::is_empty_element(
        draw(R"({"id":"who","type":"text","props":{"format":"did","content":"  "}})")));
}

TEST_F(TextNode, CodeBlockOnlyWithLineFeedAndCopiesWithoutControls) {
    // The JSON escapes put an escape character, a tab, a CR LF pair and U+0085 into the content.
    auto block = surface(draw(
        R"({"id":"c","type":"text","props":{"format":"code","content":"a\u001b[31mred\u001b[0m\n\tb\r\n\u0085end"}})"));
    ASSERT_TRUE(ui::find(block->root(), "vop-copy-code-c-").has_value());
    // This is the block's own heading, as the content does not contain the word.
    EXPECT_NE(find_text(block->root(), "code"), nullptr);
    ASSERT_TRUE(ui::dispatch_click(*block, "vop-copy-code-c-"));
    // Line feeds and tabs survive the copy, while the escape characters, the carriage return and
    // U+0085 are dropped. What followed the escape characters, such as "[31m", is ordinary text
    // and stays.
    EXPECT_EQ(clipboard, std::vector<std::string>{"a[31mred[0m\n\tb\nend"});

    // Without a line feed the content is drawn as ordinary text in the mono font, with no copy
    // button.
    const auto plain =
        draw(R"({"id":"c","type":"text","props":{"format":"code","content":"a\rb"}})");
    EXPECT_FALSE(ui::find(plain, "vop-copy-code-c-").has_value());
    EXPECT_EQ(plain.style.text.family, std::string(theme.font_mono));
}

// Each case lists the props and the four resulting values. They interact: scale and level choose
// the size and the family, and the body line height of 1.62 appears only where neither is given.
TEST_F(TextNode, TypographyFromScaleLevelWeightFamilyAndLineHeight) {
    struct Case {
        const char* props;
        float size;
        int weight;
        std::optional<std::string> family;  // nullopt: inherited
        std::optional<float> line_height;   // nullopt: none set
    };
    const std::string paired(theme.font_heading), primary(theme.font_body), mono(theme.font_mono);
    // Weight "800" is drawn as 700, while "900" is not accepted and leaves the default: 400 for
    // body text, 700 at level 3. The style's own weight and size win over the props. A line height
    // of "3" or "x" is rejected and the default stands, which for level 2 is none, whereas " 1.4 "
    // is trimmed and used. Unlisted families such as Georgia fall back to the body font.
    const std::vector<Case> cases = {
        {R"({"scale":"xl"})", 25.96f, 400, paired, std::nullopt},
        {R"({"level":4})", 16, 700, paired, std::nullopt},
        {R"({"level":1})", 32, 700, paired, 1.1f},
        {R"({})", 14.5f, 400, std::nullopt, 1.62f},
        {R"({"scale":"sm"})", 13.5f, 400, std::nullopt, std::nullopt},
        {R"({"scale":"xs"})", 12, 400, std::nullopt, std::nullopt},
        {R"({"weight":"800"})", 14.5f, 700, std::nullopt, 1.62f},
        {R"({"weight":"900"})", 14.5f, 400, std::nullopt, 1.62f},
        {R"({"weight":"900","level":3})", 17, 700, paired, std::nullopt},
        {R"({"weight":"light","style":{"fontWeight":"semibold"}})", 14.5f, 600, std::nullopt,
         1.62f},
        {R"({"scale":"lg","style":{"fontSize":"20px"}})", 20, 400, paired, std::nullopt},
        {R"({"style":{"lineHeight":"3"}})", 14.5f, 400, std::nullopt, 1.62f},
        {R"({"style":{"lineHeight":" 1.4 "}})", 14.5f, 400, std::nullopt, 1.4f},
        {R"({"level":2,"style":{"lineHeight":"x"}})", 22, 700, paired, std::nullopt},
        {R"({"style":{"fontFamily":"sans-serif"}})", 14.5f, 400, primary, 1.62f},
        {R"({"style":{"fontFamily":"JetBrains Mono"}})", 14.5f, 400, mono, 1.62f},
        {R"({"style":{"fontFamily":"Georgia"}})", 14.5f, 400, primary, 1.62f},
        {R"({"style":{"fontFamily":"Newsreader, serif"}})", 14.5f, 400, "Songti SC", 1.62f},
        {R"({"style":{"fontFamily":"Outfit"}})", 14.5f, 400, "Avenir Next", 1.62f},
        {R"({"format":"code"})", 14.5f, 400, mono, 1.62f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.props);
        auto n = node(R"({"id":"t","type":"text"})");
        n.props = json(c.props).as_object();
        // Inserted after the props are replaced, since that assignment would otherwise discard it.
        n.props->insert_or_assign("content", core::JsonValue("Body"));
        const auto e = draw(n);
        ASSERT_TRUE(e.has_text());
        // An unset value turns into -1 and fails the comparison, instead of being read from an
        // empty optional.
        EXPECT_FLOAT_EQ(e.style.text.size.value_or(-1), c.size);
        EXPECT_EQ(e.style.text.weight.value_or(-1), c.weight);
        EXPECT_EQ(e.style.text.family, c.family);
        if (c.line_height) {
            // Has to stop the test, because the next line dereferences the optional.
            ASSERT_TRUE(e.style.text.line_height.has_value());
            EXPECT_FLOAT_EQ(e.style.text.line_height->value, *c.line_height);
        } else {
            EXPECT_FALSE(e.style.text.line_height.has_value());
        }
    }

    // A node without props at all is body text.
    const auto bare = draw(R"({"id":"t","type":"text"})");
    EXPECT_FLOAT_EQ(bare.style.text.size.value_or(-1), 14.5f);
    EXPECT_EQ(bare.style.text.weight.value_or(-1), 400);
    EXPECT_FLOAT_EQ(bare.style.text.line_height ? bare.style.text.line_height->value : -1, 1.62f);

    // "xl" is capped at 42 for a large title size.
    theme.heading_size = 40;
    EXPECT_FLOAT_EQ(draw(R"({"type":"text","props":{"content":"x","scale":"xl"}})")
                        .style.text.size.value_or(-1),
                    42);
}

TEST_F(TextNode, ColourFromStyleOrIntent) {
    struct Case {
        const char* props;
        std::uint32_t color;
    };
    // The intent is trimmed but compared with its case, so " danger " works and "Danger" falls
    // back to the text colour. A colour in the style wins over the intent unless it cannot be
    // parsed.
    const std::vector<Case> cases = {
        {R"({"intent":"muted"})", theme.text_muted},
        {R"({"intent":" danger "})", theme.danger},
        {R"({"intent":"Danger"})", theme.text},
        {R"({"intent":"success","style":{"color":"#123456"}})", 0x123456},
        {R"({"intent":"success","style":{"color":"nonsense("}})", theme.success},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.props);
        auto n = node(R"({"type":"text"})");
        n.props = json(c.props).as_object();
        n.props->insert_or_assign("content", core::JsonValue("x"));
        EXPECT_EQ(draw(n).style.text.color, ui::Color::rgb(c.color));
    }
}

TEST_F(TextNode, StyleBoxPaddingTruncationMarginsAndPosition) {
    // Draws the same one-letter text with only the given style, so a difference in the result
    // comes from that style.
    auto styled = [&](const char* style) {
        auto n = node(R"({"type":"text","props":{"content":"x"}})");
        n.props->insert_or_assign("style", json(style));
        return draw(n);
    };
    const auto px = ui::Length::px;
    EXPECT_EQ(styled(R"({"padding":"4px 8px"})").style.padding,
              (ui::Edges<ui::Length>{px(4), px(8), px(4), px(8)}));
    // "auto" is no padding and is dropped. The remaining 4px and 8px are then read as the
    // two-value form, vertical and horizontal.
    EXPECT_EQ(styled(R"({"padding":"4px auto 8px"})").style.padding,
              (ui::Edges<ui::Length>{px(4), px(8), px(4), px(8)}));
    // Five values fit no shorthand form, so the padding stays as a default style has it.
    EXPECT_EQ(styled(R"({"padding":"1px 2px 3px 4px 5px"})").style.padding, ui::Style().padding);
    // The ellipsis takes effect only together with nowrap; asked for alone it is left unset.
    const auto cut = styled(R"({"whiteSpace":"nowrap","textOverflow":"ellipsis"})");
    EXPECT_TRUE(cut.style.text.ellipsis.value_or(false));
    EXPECT_FALSE(styled(R"({"textOverflow":"ellipsis"})").style.text.ellipsis.has_value());
    const auto margins = styled(R"({"marginTop":"bad","marginBottom":"6px"})");
    // A margin that cannot be parsed counts as 0 and does not disturb the valid one beside it.
    EXPECT_EQ(margins.style.margin.top, px(0));
    EXPECT_EQ(margins.style.margin.bottom, px(6));
    // Only the exact text "0" sets the inset. With "0px" the left edge stays auto, while the
    // separate "top" still applies.
    const auto inset0 = styled(R"({"position":"absolute","inset":"0"})");
    EXPECT_EQ(inset0.style.position, ui::Position::Absolute);
    EXPECT_EQ(inset0.style.inset().left, px(0));
    const auto inset0px = styled(R"({"position":"absolute","inset":"0px","top":"5px"})");
    EXPECT_EQ(inset0px.style.inset().top, px(5));
    EXPECT_TRUE(inset0px.style.inset().left.is_auto());
    // Left is the default and is expressed as no alignment at all, so the check is for an unset
    // value.
    EXPECT_EQ(styled(R"({"textAlign":"left"})").style.text.align, std::nullopt);
    auto aligned = node(R"({"type":"text","props":{"content":"x","align":"center"}})");
    EXPECT_EQ(draw(aligned).style.text.align, ui::TextAlign::Center);
    // The style's alignment replaces the one from the props, which takes the centring away again.
    aligned.props->insert_or_assign("style", json(R"({"textAlign":"left"})"));
    EXPECT_EQ(draw(aligned).style.text.align, std::nullopt);
}

TEST_F(TextNode, CopyRowCopiesOnlyCleanText) {
    struct Case {
        const char* props;
        bool button;
        std::vector<std::string> copied;
    };
    // Spaces around the text are trimmed before copying, but a tab or line feed, even at the very
    // end, makes the click copy nothing although the button is there. A `copyable` that is not a
    // boolean hides the button even with `selectable` true. Given both `copyable` and a link, the
    // copy row is drawn and the link is not.
    const std::vector<Case> cases = {
        {R"({"content":" Ada ","copyable":true})", true, {"Ada"}},
        {R"({"content":"a\tb","copyable":true})", true, {}},
        {R"({"content":"ab\n","selectable":true})", true, {}},
        {R"({"content":"ab","copyable":"yes","selectable":true})", false, {}},
        {R"({"content":"","copyable":true})", false, {}},
        {R"({"content":"ab","copyable":true,"href":"notes"})", true, {"ab"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.props);
        // The list belongs to the fixture and would otherwise still hold the previous case's copy.
        clipboard.clear();
        auto n = node(R"({"id":"t","type":"text"})");
        n.props = json(c.props).as_object();
        auto s = surface(draw(n));
        // The click returns false when no such element exists, so this also checks whether the
        // button is there.
        EXPECT_EQ(ui::dispatch_click(*s, "vop-copy-text-t-"), c.button);
        EXPECT_EQ(clipboard, c.copied);
        EXPECT_FALSE(ui::find(s->root(), "vop-text-lk-t-").has_value());
    }
}

TEST_F(TextNode, LinksNavigateInAppCopyWebAddressesOrStayPlain) {
    auto s =
        surface(draw(R"({"id":"t","type":"text","props":{"content":"Notes","href":"notes"}})"));
    auto link = ui::find(s->root(), "vop-text-lk-t-");
    ASSERT_TRUE(link.has_value());
    // An ordinary in-app link takes the accent colour, which the heading below does not.
    EXPECT_EQ(link->style->text.color, ui::Color::rgb(theme.accent));
    ASSERT_TRUE(ui::dispatch_click(*s, "vop-text-lk-t-"));
    // The click goes out through the host as a single event dispatch.
    EXPECT_EQ(w.host->calls, (std::vector<Call>{{"vop_dispatch_events", {"", "1", "{}"}}}));

    // A heading keeps its colour as a link.
    const auto heading =
        draw(R"({"id":"t","type":"text","props":{"content":"Notes","href":"notes","level":2}})");
    EXPECT_EQ(heading.style.text.color, ui::Color::rgb(theme.text));

    auto ext = surface(draw(
        R"({"id":"t","type":"text","props":{"content":"Site","href":" https://example.com/a "}})"));
    // A web address gets an element id of its own kind, and its click copies the trimmed address.
    ASSERT_TRUE(ui::dispatch_click(*ext, "vop-text-ext-t-"));
    EXPECT_EQ(clipboard, std::vector<std::string>{"https://example.com/a"});
    // The one call is still the in-app click from above.
    EXPECT_EQ(w.host->calls.size(), 1u) << "the address is not opened";

    // An address of another scheme gives neither a link nor a copy action: the text has no id and
    // keeps the colour of its intent.
    const auto plain = draw(
        R"({"id":"t","type":"text","props":{"content":"F","href":"ftp://x","intent":"muted"}})");
    EXPECT_TRUE(plain.id.empty());
    EXPECT_EQ(plain.style.text.color, ui::Color::rgb(theme.text_muted));
}

TEST_F(TextNode, BadgesAndPresets) {
    // Badge mode wins over the nav-label variant here, but not over metric-value further down.
    const auto danger = draw(R"({"type":"text","props":{"content":"Down","mode":"badge",
                                "variant":"nav-label","intent":"danger"}})");
    // The pill is the only child of an outer element, so the colours have to be read one level
    // down.
    ASSERT_EQ(danger.children.size(), 1u);
    const auto& pill = danger.children[0];
    EXPECT_EQ(pill.style.background,
              ui::Color::rgb(renderer::text_badge_colors(theme, "danger").background));
    EXPECT_EQ(pill.style.text.color, ui::Color::rgb(theme.danger));
    EXPECT_EQ(all_text(danger), "Down");
    EXPECT_TRUE(render_tests::is_empty_element(
        draw(R"({"type":"text","props":{"content":"","variant":"badge"}})")));

    const auto label =
        draw(R"({"type":"text","props":{"content":"straße","variant":"nav-label"}})");
    // The nav-label preset upper-cases the same way as the style does, "ß" becoming "SS".
    EXPECT_EQ(label.text(), "STRASSE");
    EXPECT_EQ(label.style.text.size.value_or(-1), 10);

    const auto metric =
        draw(R"({"type":"text","props":{"content":"42","variant":"metric-value","mode":"badge"}})");
    // 26 px is the metric preset's size, which shows that the badge mode was passed over.
    EXPECT_EQ(metric.style.text.size.value_or(-1), 26);
    EXPECT_TRUE(render_tests::is_empty_element(
        draw(R"({"type":"text","props":{"content":"  ","variant":"app-shell-inspector-count"}})")));
}

// ---- a long column of plain texts ----

// A full-height scrolling column of `rows` texts "Row i"; `row` may give one row other JSON.
std::string long_column_json(int rows, std::string_view view_props = {},
                             int odd_row = -1, std::string_view odd_json = {}) {
    std::string children;
    for (int i = 0; i < rows; ++i) {
        if (i) children += ',';
        // The default `odd_row` of -1 matches no index, so every row is then a plain one.
        children += i == odd_row ? std::string(odd_json)
                                 : R"({"type":"text","props":{"content":"Row )" +
                                       std::to_string(i) + R"("}})";
    }
    // `view_props` replaces the default layout and style as a whole and is written without the
    // surrounding braces.
    const std::string props =
        view_props.empty()
            ? std::string(R"("layout":{"direction":"column","gap":"none"},)"
                          R"("style":{"height":"100%","overflowY":"auto"})")
            : std::string(view_props);
    return R"({"id":"rows","type":"view","props":{)" + props + R"(},"children":[)" + children +
           "]}";
}

// A row that has not been built yet is already a child of the column but has no text, so counting
// texts counts the rows built.
std::size_t built_rows(const ui::Element& column) {
    return std::size_t(std::ranges::count_if(column.children,
                                             [](const ui::Element& row) { return row.has_text(); }));
}

// Which columns leave their rows to be built as they are laid out: only long scrolling columns
// of texts drawn from their content alone; any other draws every row at once.
TEST_F(TextNode, OnlyLongScrollingColumnsOfPlainTextsLeaveTheirRowsForLater) {
    struct Case {
        const char* name;
        std::string json;
        bool later;
    };
    // The odd row sits at 2900 of 3000, far below what a view shows, so the decision has to take
    // the whole list into account and not only its start. A prop besides the content, a template,
    // an id or another type in that one row is enough to build them all.
    const Case cases[] = {
        {"plain texts", long_column_json(3000), true},
        {"too few rows", long_column_json(1999), false},
        {"a row with a prop", long_column_json(3000, {}, 2900, R"({"type":"text","props":{"content":"x","intent":"muted"}})"), false},
        {"a row to expand", long_column_json(3000, {}, 2900, R"({"type":"text","props":{"content":"$name"}})"), false},
        {"a row with an id", long_column_json(3000, {}, 2900, R"({"id":"r","type":"text","props":{"content":"x"}})"), false},
        {"a row not a text", long_column_json(3000, {}, 2900, R"({"type":"view"})"), false},
        {"no scrolling", long_column_json(3000, R"("layout":{"direction":"column"},"style":{"height":"100%"})"), false},
        {"a row of texts", long_column_json(3000, R"("layout":{"direction":"row"},"style":{"height":"100%","overflowY":"auto"})"), false},
    };
    for (const Case& c : cases) {
        const ui::Element column = draw(c.json);
        ASSERT_GE(column.children.size(), 1999u) << c.name;
        // `rare` may be null, so it is tested before the pending rows are read from it.
        const bool later = column.rare && column.rare->pending_rows;
        EXPECT_EQ(later, c.later) << c.name;
        // Every text drawn now, or none (the odd row a view of no text).
        if (c.later)
            EXPECT_EQ(built_rows(column), 0u) << c.name;
        else
            EXPECT_GE(built_rows(column), column.children.size() - 1) << c.name;
    }
}

// Laid out on a surface, the column builds the rows around the view; read whole, every row is
// the element and the box a build of every row gives (the column with one row of a prop besides
// its content builds them all).
TEST_F(TextNode, RowsBuiltAsTheyAreLaidOutAreThoseABuildOfAllMakes) {
    constexpr int kRows = 3000;
    // A prop besides the content in the last row makes its column build every row at once, which
    // gives the reference to compare with.
    const std::string odd = R"({"type":"text","props":{"content":"last","intent":"muted"}})";
    auto later = surface(draw(long_column_json(kRows)));
    auto whole = surface(draw(long_column_json(kRows, {}, kRows - 1, odd)));
    // References into the two surfaces: completing the layout below changes the same trees, so
    // they show the finished rows afterwards.
    const ui::Element& rows = later->root();
    const ui::Element& all = whole->root();
    ASSERT_TRUE(rows.rare && rows.rare->pending_rows);
    // Shows that rows are still outstanding, without which the comparison would prove nothing
    // about building them late.
    ASSERT_FALSE(later->layout_complete());
    // 800 px and three screens past them, of rows some 26 px tall.
    EXPECT_EQ(built_rows(rows), rows.layout.rows_laid_out);
    // 4 × 800 / 20 = 160 rows. Rows of about 26 px need some 123, so the limit leaves room for
    // small changes in height but is far below 3000.
    EXPECT_LE(built_rows(rows), std::size_t(4 * 800 / 20));

    later->complete_layout();
    whole->complete_layout();
    // After completion no row may be left unbuilt, including those far below the view.
    ASSERT_EQ(built_rows(rows), std::size_t(kRows));
    // Stops before the last row, which differs on purpose between the two columns.
    for (int i = 0; i < kRows - 1; ++i) {
        const ui::Element &got = rows.children[std::size_t(i)], &want = all.children[std::size_t(i)];
        ASSERT_EQ(got.text(), "Row " + std::to_string(i));
        ASSERT_EQ(got.text(), want.text());
        ui::TextStyle got_style, want_style;
        // Each style is applied to a default text style first, so a field left unset and one set
        // to the default value compare as equal.
        got.style.text.apply_to(got_style);
        want.style.text.apply_to(want_style);
        ASSERT_EQ(got_style.size, want_style.size) << "row " << i;
        ASSERT_EQ(got_style.weight, want_style.weight) << "row " << i;
        ASSERT_EQ(got_style.color, want_style.color) << "row " << i;
        ASSERT_EQ(got_style.line_height, want_style.line_height) << "row " << i;
        // Positions must match exactly: each row's top depends on the heights above it, so a
        // single wrong height would show in every row after it.
        ASSERT_EQ(got.layout.bounds.y, want.layout.bounds.y) << "row " << i;
        ASSERT_EQ(got.layout.bounds.height, want.layout.bounds.height) << "row " << i;
    }
}

}  // namespace
