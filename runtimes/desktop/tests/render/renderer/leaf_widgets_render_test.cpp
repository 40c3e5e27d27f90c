/*
 * Checks small widgets that mostly draw themselves from their props: editor, terminal, canvas,
 * divider, calendar, embed card, DID text and locale switcher. Tables pair props with the expected
 * texts, sizes and colours, and include values of the wrong JSON type to pin the defaults. Many
 * checks reach children by position, so the order of a widget's children is part of what is
 * tested. The DID text and the locale switcher are also clicked, and the clipboard or the recorded
 * host calls show the result.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "render/renderer/canvas.hpp"
#include "render/renderer/divider_calendar.hpp"
#include "render/renderer/editor_terminal.hpp"
#include "render/chrome/locale_switcher.hpp"
#include "render/renderer/tinket_embed.hpp"
#include "render/widgets/widget_fixture.hpp"

namespace {

using render_tests::all_ids;
using render_tests::all_text;
using render_tests::Call;
using render_tests::find_text;
using render_tests::json;
using render_tests::node;
using render_tests::rgb;

class LeafWidgets : public render_tests::WidgetTest {
protected:
    // Draws a node that has a type and props but no id. The props are set after parsing, so a
    // table can give them as a JSON object of their own.
    ui::Element with_props(std::string_view type, std::string_view props) {
        auto n = node(std::string(R"({"type":")") + std::string(type) + "\"}");
        n.props = json(props).as_object();
        return draw(n);
    }
};

TEST_F(LeafWidgets, EditorListsAtMostSixtyNumberedLines) {
    std::string hundred;
    for (int i = 1; i <= 100; ++i) hundred += "line " + std::to_string(i) + "\n";
    auto n = node(R"({"type":"editor"})");
    n.props = core::JsonObject{{"content", core::JsonValue(hundred)}};
    const auto editor = draw(n);
    const auto& listing = editor.children.at(1);
    // The hundred lines are cut at sixty. Numbers are padded to two places, hence the space in "
    // 1" and none in "60".
    ASSERT_EQ(listing.children.size(), 60u);
    EXPECT_EQ(all_text(listing.children[0]), " 1|line 1");
    EXPECT_EQ(all_text(listing.children[59]), "60|line 60");
    EXPECT_EQ(all_text(editor.children.at(0)), "TEXT|Editor");

    struct Case {
        const char* text;
        std::vector<std::string_view> lines;
    };
    // A line feed ends a line and does not open another, so "\n" is one empty line and the empty
    // text has none. A carriage return is dropped just before a line feed; alone, as in "a\rb", it
    // stays part of the line.
    for (const auto& c : std::vector<Case>{{"a\r\nb\n", {"a", "b"}},
                                           {"\n", {""}},
                                           {"", {}},
                                           {"a\rb", {"a\rb"}},
                                           {"a\n\nb", {"a", "", "b"}}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(renderer::editor_lines(c.text), c.lines);
    }
}

TEST_F(LeafWidgets, EditorPreviewOnlyForReadOnlyLowercaseMarkdown) {
    struct Case {
        const char* props;
        const char* header;
        bool preview;
    };
    // The header puts the language in capitals, so both spellings read MARKDOWN there while the
    // preview asks for the exact lowercase word. `readOnly` has to be a JSON boolean; the string
    // "true" leaves the editor editable. In the last case `content` is a number, so the text comes
    // from `value`.
    const std::vector<Case> cases = {
        {R"({"language":"markdown","readOnly":true,"content":"- one\n- two"})",
         "MARKDOWN|Read-Only", true},
        {R"({"language":"Markdown","readOnly":true,"content":"- one\n- two"})",
         "MARKDOWN|Read-Only", false},
        {R"({"language":"markdown","content":"- one\n- two"})", "MARKDOWN|Editor", false},
        {R"({"language":"markdown","readOnly":"true","content":"- one\n- two"})", "MARKDOWN|Editor",
         false},
        {R"({"language":"markdown","readOnly":true,"content":5,"value":"- one\n- two"})",
         "MARKDOWN|Read-Only", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.props);
        const auto editor = with_props("editor", c.props);
        EXPECT_EQ(all_text(editor.children.at(0)), c.header);
        const auto& body = editor.children.at(1);
        // The listing shows the source with its line numbers; the preview drops the markers.
        EXPECT_EQ(find_text(body, "- one") != nullptr, !c.preview);
        EXPECT_EQ(find_text(body, " 1") != nullptr, !c.preview);
        EXPECT_EQ(all_text(body).find("one") != std::string::npos, true);
    }
}

TEST_F(LeafWidgets, TerminalHeightPromptAndId) {
    struct Case {
        const char* props;
        float min_height;
    };
    // A row is 18 px and the result is held between 240 and 560: 30 rows give 540, 40 would give
    // 720 and stop at 560, 10 would give 180 and rise to 240. Zero is accepted as a count and
    // raised the same way, but a negative or quoted number falls back to 24 rows, 432 px.
    for (const auto& c : std::vector<Case>{{R"({"rows":0})", 240},
                                           {R"({"rows":10})", 240},
                                           {R"({})", 432},
                                           {R"({"rows":30})", 540},
                                           {R"({"rows":40})", 560},
                                           {R"({"rows":"30"})", 432},
                                           {R"({"rows":-3})", 432}}) {
        SCOPED_TRACE(c.props);
        const auto t = with_props("terminal", c.props);
        EXPECT_EQ(t.style.min_height, ui::Length::px(c.min_height));
    }
    const auto t = draw(R"({"id":"sh","type":"terminal","props":{"endpoint":"/ws/x"}})");
    EXPECT_EQ(t.id, "vop-terminal-sh");
    EXPECT_EQ(all_text(t), "HOX Terminal|/ws/x|kel@notes-app /ws/x % ");
    EXPECT_EQ(t.style.border_color.top, rgb(theme.border));
    EXPECT_EQ(t.style.radius.top_left, theme.radius_md);
    // With no id the suffix is simply empty; unlike the key-value cards, no address is used.
    EXPECT_EQ(draw(R"({"type":"terminal"})").id, "vop-terminal-");
    EXPECT_EQ(all_text(draw(R"({"type":"terminal"})")),
              "HOX Terminal|/ws/terminal|kel@notes-app /ws/terminal % ");
}

TEST_F(LeafWidgets, CanvasClampsHeightAndReadsHexColours) {
    struct Case {
        const char* props;
        const char* label;
        float area;
        std::uint32_t background;
        std::uint32_t stroke;
    };
    // Height is held between 100 and 340, and the label shows the held height. Width has no such
    // upper limit and may be 0, but -1 falls back to 640. Colours take three or six hex digits,
    // with or without `#` and with spaces around them; four digits or a colour name give the
    // default.
    const std::vector<Case> cases = {
        {R"({})", "Canvas · 640×240", 240, 0x1a1a2e, theme.accent},
        {R"({"height":50,"width":0})", "Canvas · 0×100", 100, 0x1a1a2e, theme.accent},
        {R"({"height":1000,"width":99999})", "Canvas · 99999×340", 340, 0x1a1a2e, theme.accent},
        {R"({"height":"300","width":-1,"background":"fff"})", "Canvas · 640×240", 240, 0xffffff,
         theme.accent},
        {R"({"background":"#fff","strokeColor":" #00FF00 "})", "Canvas · 640×240", 240, 0xffffff,
         0x00ff00},
        {R"({"background":"#ffff","strokeColor":"red"})", "Canvas · 640×240", 240, 0x1a1a2e,
         theme.accent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.props);
        const auto canvas = with_props("canvas", c.props);
        EXPECT_EQ(all_text(canvas), std::string(c.label) + "|Stroke|2D Vector Canvas Ready");
        const auto& area = canvas.children.at(1);
        EXPECT_EQ(area.style.height, ui::Length::px(c.area));
        EXPECT_EQ(area.style.background, rgb(c.background));
        // The stroke swatch sits inside the second child of the header, so it is reached by
        // position.
        EXPECT_EQ(canvas.children.at(0).children.at(1).children.at(0).style.background,
                  rgb(c.stroke));
    }
}

TEST_F(LeafWidgets, DividerShapesColoursAndMargins) {
    struct Case {
        const char* props;
        const char* text;
        bool vertical;
        std::uint32_t colour;
        float top, bottom;
    };
    // Just the exact word `vertical` turns the rule, and its label is then not drawn. A blank or
    // non-string label passes the turn to `text`, and the text is trimmed. `margin` wins over
    // `marginTop`, so 8px and 2px give 2 on both sides. A bare number is no length and counts as
    // 0, while 1rem is 16 px.
    const std::vector<Case> cases = {
        {R"({})", "", false, theme.border, 0, 0},
        {R"({"orientation":"vertical","label":"x"})", "", true, theme.border, 0, 0},
        {R"({"orientation":"Vertical"})", "", false, theme.border, 0, 0},
        {R"({"label":"   "})", "", false, theme.border, 0, 0},
        {R"({"label":7,"text":"Section"})", "Section", false, theme.border, 0, 0},
        {R"({"content":" Tail "})", "Tail", false, theme.border, 0, 0},
        {R"({"style":{"color":"#12ab34"}})", "", false, 0x12ab34, 0, 0},
        {R"({"style":{"color":"nope"}})", "", false, theme.border, 0, 0},
        {R"({"style":{"color":5}})", "", false, theme.border, 0, 0},
        {R"({"style":{"marginTop":"8px","margin":"2px"}})", "", false, theme.border, 2, 2},
        {R"({"style":{"marginTop":8,"marginBottom":"1rem"}})", "", false, theme.border, 0, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.props);
        const auto d = with_props("divider", c.props);
        EXPECT_EQ(all_text(d), c.text);
        EXPECT_EQ(d.style.margin.top, ui::Length::px(c.top));
        EXPECT_EQ(d.style.margin.bottom, ui::Length::px(c.bottom));
        if (c.vertical) {
            EXPECT_EQ(d.style.width, ui::Length::px(1));
            EXPECT_EQ(d.style.align_self, ui::Align::Stretch);
        }
        // Without a text the divider itself is the line; with one, the line is its first child
        // beside the text.
        const auto& line = std::string_view(c.text).empty() ? d : d.children.at(0);
        EXPECT_EQ(line.style.background, rgb(c.colour));
    }
    // A vertical rule in a fixed-height row is as tall as the row.
    auto row =
        ui::div().flex_row().h(40).child(with_props("divider", R"({"orientation":"vertical"})"));
    // The stretch needs a parent with a height, so the rule is laid out inside a row 40 high.
    auto s = surface(std::move(row));
    EXPECT_FLOAT_EQ(s->root().children.at(0).layout.size.height, 40);
    EXPECT_FLOAT_EQ(s->root().children.at(0).layout.size.width, 1);
}

TEST_F(LeafWidgets, CalendarIsAFixedMonthWithTheTwentyFirstMarked) {
    const auto cal = with_props("calendar", R"({"mode":"week"})");
    EXPECT_EQ(all_text(cal.children.at(0)), "Calendar|WEEK");
    EXPECT_EQ(all_text(cal.children.at(1)), "Sun|Mon|Tue|Wed|Thu|Fri|Sat");
    // A header, the weekday names and five weeks make seven children, so week n, counted from 0,
    // is child 2 + n.
    ASSERT_EQ(cal.children.size(), 7u);
    // The month starts on a Sunday: week 2, column 6 is day 2 * 7 + 6 + 1 = 21.
    const auto& marked = cal.children.at(2 + 2).children.at(6);
    EXPECT_EQ(all_text(marked), "21");
    EXPECT_EQ(marked.style.background, rgb(theme.accent));
    EXPECT_EQ(marked.style.text.color, rgb(0xffffff));
    EXPECT_EQ(cal.children.at(2 + 4).children.at(1).style.background, rgb(theme.surface_muted));
    EXPECT_EQ(all_text(cal.children.at(2 + 4)), "29|30");
    // The cells after the 30th are still there to fill the week, but have no background and no
    // text.
    EXPECT_FALSE(cal.children.at(2 + 4).children.at(2).style.background.visible());
    EXPECT_EQ(all_text(draw(R"({"type":"calendar"})").children.at(0)), "Calendar|MONTH");
}

TEST_F(LeafWidgets, CalendarWritesItsOwnWordsInThePageLanguage) {
    struct Case {
        const char *locale, *mode, *header, *weekdays;
    };
    for (const auto& c : std::vector<Case>{
             {"en", "day", "Calendar|DAY", "Sun|Mon|Tue|Wed|Thu|Fri|Sat"},
             {"zh", "month", "日历|月视图", "周日|周一|周二|周三|周四|周五|周六"},
             {"zh-CN", "week", "日历|周视图", "周日|周一|周二|周三|周四|周五|周六"},
             // A mode the table does not know is shown as the page gave it.
             {"zh", "agenda", "日历|AGENDA", "周日|周一|周二|周三|周四|周五|周六"}}) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.mode);
        // The locale is read at drawing time and stays in the store, so each case sets its own
        // before it draws.
        w.store->page_session().set_locale(c.locale);
        const auto cal = with_props("calendar", R"({"mode":")" + std::string(c.mode) + R"("})");
        EXPECT_EQ(all_text(cal.children.at(0)), c.header);
        EXPECT_EQ(all_text(cal.children.at(1)), c.weekdays);
    }
}

TEST_F(LeafWidgets, TinketEmbedCard) {
    w.store->page_session().apply_session_ctx({{"pkg", core::JsonValue("photos")}});
    // The defaults are the name `tinket` and the source `/`. The next case shows that the session
    // template is expanded in the name but left as written in the source, and the last that a
    // `src` on the node itself wins over the one in its props.
    EXPECT_EQ(all_text(draw(R"({"type":"tinket-embed"})")), "Tinket · tinket|Mounted|src: /");
    EXPECT_EQ(
        all_text(draw(
            R"({"type":"tinket-embed","props":{"tinket":"${$session.pkg}","src":"/${$session.pkg}"}})")),
        "Tinket · photos|Mounted|src: /${$session.pkg}");
    EXPECT_EQ(all_text(draw(R"({"type":"tinket-embed","src":"/own","props":{"src":"/prop"}})")),
              "Tinket · tinket|Mounted|src: /own");
}

TEST_F(LeafWidgets, DidTextKeysCountsCopyAndQrToggle) {
    const std::string did = "did:pyx:z1abcdefghijklmnopqrstuvwxyz";
    auto n = node(R"({"id":"owner","type":"text","props":{"format":"did","startChars":"12",
                    "endChars":"+2"}})");
    n.props->insert_or_assign("content", core::JsonValue(did));
    const auto ctx = json(R"({"entry":{"id":"e1"}})").as_object();
    auto s = surface(renderer::render_did_text(n, *w.store, theme, {}, ctx, did, w.cx()));
    // Shortening works on the part after the last colon: its first 12 characters, an ellipsis and
    // its last 2. Both counts are given as strings here, and a leading plus sign is accepted.
    EXPECT_NE(find_text(s->root(), "z1abcdefghij…yz"), nullptr);
    EXPECT_EQ(all_ids(s->root()),
              (std::vector<std::string>{"owner-e1-did-copy", "owner-e1-did-qr"}));
    ASSERT_TRUE(ui::dispatch_click(*s, "owner-e1-did-copy"));
    // The whole identifier is copied, not the shortened text on screen.
    EXPECT_EQ(clipboard, std::vector<std::string>{did});
    ASSERT_TRUE(ui::dispatch_click(*s, "owner-e1-did-qr"));
    // The flag is stored on the node but its key names the list entry too, so rows drawn from one
    // node open their popovers separately.
    EXPECT_EQ(
        w.host->calls,
        (std::vector<Call>{{"vop_set_node_state", {"owner", "__did_qr_open:owner-e1", "true"}}}));

    // The host stored the flag: the popover shows, and the next click hides it.
    w.store->node_states().apply_state_write("owner", "__did_qr_open:owner-e1",
                                             core::JsonValue(true));
    auto open = surface(renderer::render_did_text(n, *w.store, theme, {}, ctx, did, w.cx()));
    EXPECT_EQ(open->root().children.size(), 4u);
    ASSERT_TRUE(ui::dispatch_click(*open, "owner-e1-did-qr"));
    EXPECT_EQ(w.host->calls.back(),
              (Call{"vop_set_node_state", {"owner", "__did_qr_open:owner-e1", "false"}}));

    struct Case {
        const char* counts;
        const char* shown;
    };
    // The defaults are 8 and 6 characters. Negative counts and fractions fall back to them, in
    // quotes or not, and so does the number 2.0. The largest 64-bit count plus 5 would wrap round
    // to 4 in unsigned arithmetic; the text must come out whole instead, with no ellipsis.
    for (const auto& c :
         std::vector<Case>{{R"({"startChars":-3,"endChars":"1.5"})", "z1abcdef…uvwxyz"},
                           {R"({"startChars":"-3","endChars":2.0})", "z1abcdef…uvwxyz"},
                           {R"({"startChars":3,"endChars":"3"})", "z1a…xyz"},
                           {R"({"startChars":"18446744073709551615","endChars":5})",
                            "z1abcdefghijklmnopqrstuvwxyz"}}) {
        SCOPED_TRACE(c.counts);
        auto m = node(R"({"id":"owner","type":"text"})");
        m.props = json(c.counts).as_object();
        // The comparison takes in every text of the drawing, so the copy and QR buttons must not
        // add words of their own.
        EXPECT_EQ(all_text(renderer::render_did_text(m, *w.store, theme, {}, {}, did, w.cx())),
                  c.shown);
    }
}

TEST_F(LeafWidgets, LocaleSwitcherButtons) {
    struct Case {
        const char* props;
        const char* current;
        std::vector<std::string> ids;
        std::string texts;
        std::vector<bool> active;
    };
    // Entries that are not strings are skipped before numbering, so `fr` gets 0. An empty list
    // gives the default pair, and a long one is cut at six; the current `g` is then not shown and
    // no button is active. A label that is not a string gives way to the locale code. Matching is
    // case-sensitive, so `EN` marks nothing. Duplicates stay, told apart by their index.
    const std::vector<Case> cases = {
        {R"({})", "zh", {"ls-0-en", "ls-1-zh"}, "en|zh", {false, true}},
        {R"({"locales":[1,"fr","de"]})", "fr", {"ls-0-fr", "ls-1-de"}, "fr|de", {true, false}},
        {R"({"locales":[]})", "en", {"ls-0-en", "ls-1-zh"}, "en|zh", {true, false}},
        {R"({"locales":["a","b","c","d","e","f","g","h"]})",
         "g",
         {"ls-0-a", "ls-1-b", "ls-2-c", "ls-3-d", "ls-4-e", "ls-5-f"},
         "a|b|c|d|e|f",
         {false, false, false, false, false, false}},
        {R"({"labels":{"zh":"Chinese","en":5}})",
         "EN",
         {"ls-0-en", "ls-1-zh"},
         "en|Chinese",
         {false, false}},
        {R"({"locales":["en","en"]})", "en", {"ls-0-en", "ls-1-en"}, "en|en", {true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.props);
        auto n = node(R"({"id":"ls","type":"locale-switcher"})");
        n.props = json(c.props).as_object();
        w.store->page_session().set_locale(c.current);
        const auto bar = draw(n);
        EXPECT_EQ(all_ids(bar), c.ids);
        EXPECT_EQ(all_text(bar), c.texts);
        for (std::size_t i = 0; i < c.active.size(); ++i) {
            EXPECT_EQ(bar.children.at(i).style.text.weight, c.active[i] ? 600 : 400);
            EXPECT_EQ(bar.children.at(i).style.background.visible(), c.active[i]);
        }
    }
    auto anonymous = node(R"({"type":"locale-switcher"})");
    char hex[32];
    std::snprintf(hex, sizeof hex, "%zx", reinterpret_cast<std::uintptr_t>(&anonymous));
    // The expected ids hold the address of `anonymous`, so that very object has to be the one
    // drawn.
    auto s = surface(draw(anonymous));
    const std::string zh = std::string("ls-") + hex + "-1-zh";
    EXPECT_EQ(all_ids(s->root()),
              (std::vector<std::string>{std::string("ls-") + hex + "-0-en", zh}));
    ASSERT_TRUE(ui::dispatch_click(*s, zh));
    // The locale is passed as a bare word, not as JSON text in quotes like the values of
    // vop_set_node_state.
    EXPECT_EQ(w.host->calls, (std::vector<Call>{{"vop_set_locale", {"zh"}}}));
}

}  // namespace
