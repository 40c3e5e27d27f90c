/*
 * Checks how input and textarea nodes are drawn and what their controls ask of the host. A test
 * parses a node from JSON, renders it against the store and searches the returned tree by id or
 * text; sizes need a layout pass first. Clicks go through a laid-out surface and are judged by the
 * calls the host recorded. State, editors and locale live in the store, so they have to be set
 * before the draw that should see them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "render_fixture.hpp"
#include "ui/native.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/input_node.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/store.hpp"

namespace {

using render_tests::Call;
using render_tests::find_text;
using render_tests::json;
using render_tests::kOneViewApp;
using render_tests::lay_out;
using render_tests::node;
using render_tests::StoreWorld;

class InputNode : public ::testing::Test {
protected:
    StoreWorld w{kOneViewApp};
    // Has to stay below w: members are initialised in the order they are declared, and the theme
    // is read from w's store.
    VopTheme theme = renderer::page_theme(*w.store);

    void SetUp() override { app_modules::register_all_renderers(); }

    ui::Element draw(std::string_view json_node, const core::JsonObject& ctx = {}) {
        return renderer::render_vop_node_with_ctx(node(json_node), *w.store, theme, {}, ctx,
                                                  w.cx());
    }
    // Puts a multi-line editor under the node's id. The flag and the editor kind go together: true
    // with TextArea here, false with LineEditor in live_line. Without an editor the field is drawn
    // as static text.
    void live_area(const std::string& id) {
        w.store->text_fields().attach_input(
            id, true, std::make_shared<ui::NativeEditor>(ui::NativeKind::TextArea, nullptr));
    }
    void live_line(const std::string& id) {
        w.store->text_fields().attach_input(
            id, false, std::make_shared<ui::NativeEditor>(ui::NativeKind::LineEditor, nullptr));
    }
    // The first element, depth first, that holds a native editor slot.
    static const ui::Element* editor_slot(const ui::Element& e) {
        // The element is tested before its children, so a root that is itself the slot is found.
        // The result points into e's tree and must not outlive it.
        if (e.native()) return &e;
        for (const auto& c : e.children)
            if (const auto* f = editor_slot(c)) return f;
        return nullptr;
    }
    // Clicks the element and returns what the host recorded.
    std::vector<Call> click(ui::Element root, std::string_view id) {
        w.host->calls.clear();
        auto s = lay_out(std::move(root));
        // A non-fatal check, because gtest's ASSERT macros can't be used in a function that
        // returns a value.
        EXPECT_TRUE(ui::dispatch_click(*s, id)) << id;
        return w.host->calls;
    }
};

TEST_F(InputNode, KindDecidesTheDrawing) {
    struct Case {
        const char* node;
        const char* expect_id;  // an element only that kind draws
    };
    // The ids belong to one kind of control, so a wrong drawing can't pass. `checkbox` and
    // `switch` share the toggle, and `kind` works where `type` is absent. In the fourth case 5 is
    // not a string, so `inputType` decides.
    const std::vector<Case> cases = {
        {R"({"id":"i","type":"input","props":{"type":"toggle"}})", "input-toggle-i"},
        {R"({"id":"i","type":"input","props":{"kind":"checkbox"}})", "input-toggle-i"},
        {R"({"id":"i","type":"input","props":{"type":"switch"}})", "input-toggle-i"},
        {R"({"id":"i","type":"input","props":{"type":5,"inputType":"slider"}})", "slider-inc-i"},
        {R"({"id":"i","type":"input","props":{"type":"select","options":["a"]}})", "select-i-0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        EXPECT_TRUE(ui::find(draw(c.node), c.expect_id).has_value());
    }
    // A kind with a capital letter, or a number kind, is a text field.
    for (const char* text_kind : {R"({"id":"i","type":"input","props":{"type":"Toggle"}})",
                                  R"({"id":"i","type":"input","props":{"type":"number"}})",
                                  R"({"id":"i","type":"input"})"}) {
        SCOPED_TRACE(text_kind);
        // The default placeholder is the sign of a text field here. The pointer leads into a
        // temporary tree, so it is compared at once and not kept.
        EXPECT_NE(find_text(draw(text_kind), "Enter value…"), nullptr);
    }
    EXPECT_TRUE(render_tests::is_empty_element(
        draw(R"({"id":"i","type":"input","props":{"type":"hidden","label":"x"}})")));
}

TEST_F(InputNode, StaticDisplayShowsValueOrPlaceholder) {
    struct Case {
        const char* node;
        const char* shown;
        bool muted;
    };
    // The number 42 is not taken as text, so that case shows `Age`; an empty string counts as no
    // value too. The node's own `state` comes before its props, hence `From state` and not `P`.
    const std::vector<Case> cases = {
        {R"({"id":"i","type":"input"})", "Enter value…", true},
        {R"({"id":"i","type":"input","props":{"value":""}})", "Enter value…", true},
        {R"({"id":"i","type":"input","props":{"value":42,"placeholder":"Age"}})", "Age", true},
        {R"({"id":"i","type":"input","props":{"value":"Ada","placeholder":"Name"}})", "Ada", false},
        {R"({"id":"i","type":"input","state":{"value":"From state"},"props":{"value":"P"}})",
         "From state", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        const auto e = draw(c.node);
        const auto* text = find_text(e, c.shown);
        ASSERT_NE(text, nullptr);
        // The colour is read from the root of the field, not from the text element found above, so
        // setting it further down would fail here.
        EXPECT_EQ(e.style.text.color, ui::Color::rgb(c.muted ? theme.text_muted : theme.text));
    }
    // The per-node state wins over the node's own state.
    store_tests::replace_state(*w.store, "i", json(R"({"value":"Typed"})").as_object());
    EXPECT_NE(find_text(draw(R"({"id":"i","type":"input","state":{"value":"Old"}})"), "Typed"),
              nullptr);
}

TEST_F(InputNode, TextAreaHeightsFollowRows) {
    live_area("n");
    struct Case {
        const char* rows;
        float height;
    };
    // The heights fit 20 px a row plus 12: three rows give 72. One row would give 32 but is raised
    // to 64, and 100 rows stop at 492, the height of 24. A fraction, a negative number or a quoted
    // number falls back to 92, which is four rows.
    const std::vector<Case> cases = {
        {"1", 64}, {"3", 72}, {"100", 492}, {"2.5", 92}, {"-3", 92}, {"\"5\"", 92},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        auto n = node(R"({"id":"n","type":"textarea","props":{}})");
        n.props->insert_or_assign("rows", json(c.rows));
        auto s = lay_out(renderer::render_vop_node_with_ctx(n, *w.store, theme, {}, {}, w.cx()));
        const auto* slot = editor_slot(s->root());
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->native()->kind, ui::NativeKind::TextArea);
        EXPECT_EQ(slot->native()->key, "n");
        EXPECT_EQ(s->root().style.min_height, ui::Length::px(c.height));
    }
}

TEST_F(InputNode, TextAreaNodeIgnoresItsTypeProp) {
    const auto e =
        draw(R"({"id":"n","type":"textarea","props":{"type":"select","options":["a"]}})");
    EXPECT_FALSE(ui::find(e, "select-n-0").has_value());
    EXPECT_EQ(e.style.min_height, ui::Length::px(64));
    EXPECT_EQ(e.style.align_items, ui::Align::Start);
    live_area("n");
    const auto live = draw(R"({"id":"n","type":"textarea","props":{"type":"select"}})");
    ASSERT_NE(editor_slot(live), nullptr);
    EXPECT_EQ(editor_slot(live)->native()->kind, ui::NativeKind::TextArea);
}

TEST_F(InputNode, LiveFieldOutsideListsOnly) {
    live_line("name");
    const auto live = draw(R"({"id":"name","type":"input","props":{"label":"Name"}})");
    ASSERT_NE(editor_slot(live), nullptr);
    EXPECT_EQ(editor_slot(live)->native()->kind, ui::NativeKind::LineEditor);
    EXPECT_NE(find_text(live, "Name"), nullptr);

    // The editor for `name` is still attached; the `entry` in the context is what turns the same
    // node into static text. One editor per node id could not hold a separate text for each row.
    const auto in_row = draw(R"({"id":"name","type":"input","props":{"value":"Bo"}})",
                             json(R"({"entry":{"id":"e1"}})").as_object());
    EXPECT_EQ(editor_slot(in_row), nullptr);
    EXPECT_NE(find_text(in_row, "Bo"), nullptr);
}

TEST_F(InputNode, SearchVariantIsANarrowPillWithoutLabel) {
    auto s = lay_out(draw(
        R"({"id":"q","type":"input","props":{"type":"search","variant":"app-shell-search","label":"Find"}})"));
    EXPECT_EQ(find_text(s->root(), "Find"), nullptr);
    EXPECT_FLOAT_EQ(s->root().layout.size.width, 196);
    EXPECT_EQ(s->root().style.radius.top_left, 999);
}

TEST_F(InputNode, ToggleWritesTheNegation) {
    // The prop is the string "true", not a JSON boolean, so the toggle counts as off and the click
    // asks for true.
    const auto calls =
        click(draw(R"({"id":"t","type":"input","props":{"type":"toggle","value":"true"}})"),
              "input-toggle-t");
    EXPECT_EQ(calls, (std::vector<Call>{{"vop_set_node_state", {"t", "value", "true"}}}));
    // The click was recorded but did not change the store, so the on state is put there by hand
    // before the second half.
    store_tests::replace_state(*w.store, "t", json(R"({"value":true})").as_object());
    const auto on = draw(R"({"id":"t","type":"input","props":{"type":"toggle","label":"Dark"}})");
    EXPECT_EQ(ui::find(on, "input-toggle-t")->style->background, ui::Color::rgb(theme.accent));
    EXPECT_NE(find_text(on, "Dark"), nullptr);
    EXPECT_EQ(
        click(draw(R"({"id":"t","type":"input","props":{"type":"toggle"}})"), "input-toggle-t"),
        (std::vector<Call>{{"vop_set_node_state", {"t", "value", "false"}}}));
}

TEST_F(InputNode, ProgressPercentAndFill) {
    struct Case {
        const char* props;
        const char* header;  // nullptr: no header
        float fraction;
    };
    // The header drops the half, 12.5 to 12% and 62.5 to 62%, while the fill keeps it. An empty
    // range gives 0 instead of a division by zero, 150 is held at 100%, and the quoted "50" is not
    // read as a number and counts as 0.
    const std::vector<Case> cases = {
        {R"({"label":"Load","value":12.5})", "12%", 0.125f},
        {R"({"label":"Load","value":62.5})", "62%", 0.625f},
        {R"({"label":"Load","min":10,"max":10,"value":10})", "0%", 0},
        {R"({"label":"Load","value":150})", "100%", 1},
        {R"({"label":"Load","value":"50"})", "0%", 0},
        {R"({"label":"Load","value":5,"labelHidden":true})", nullptr, 0.05f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.props);
        auto n = node(R"({"id":"p","type":"input"})");
        n.props = json(c.props).as_object();
        // Has to follow the assignment above, which replaces the whole props object and would drop
        // the type.
        n.props->insert_or_assign("type", core::JsonValue("progress"));
        auto s = lay_out(renderer::render_vop_node_with_ctx(n, *w.store, theme, {}, {}, w.cx()),
                         {400, 200});
        const auto& root = s->root();
        if (c.header) {
            EXPECT_NE(find_text(root, c.header), nullptr);
            EXPECT_NE(find_text(root, "Load"), nullptr);
        } else {
            EXPECT_EQ(find_text(root, "Load"), nullptr);
        }
        // The track is the last child with or without a header, so it is taken from the back. Its
        // single child is the fill.
        const auto& track = root.children.back();
        ASSERT_EQ(track.children.size(), 1u);
        const float inner = track.layout.size.width - 2;  // inside the 1 px border
        EXPECT_NEAR(track.children[0].layout.size.width, inner * c.fraction, 0.01f);
    }
}

TEST_F(InputNode, SliderStepsFromTheRawValue) {
    struct Case {
        const char* props;
        const char* header;
        const char* dec;
        const char* inc;
    };
    // Decrement is held at min and increment at max. From 7 with step 5 that gives 2.0, and 10.0
    // instead of 12; from 150 it gives 149.0, still above the default max of 100. A step of 0 acts
    // as 0.1. The header rounds halves away from zero, but steps start from the unrounded value.
    // With min 10 and max 0 the value starts at 10, so 9 is raised to 10.0 and 11 cut to 0.0.
    const std::vector<Case> cases = {
        {R"({"value":7,"step":5,"min":0,"max":10})", "7", "2.0", "10.0"},
        {R"({"value":150})", "150", "149.0", "100.0"},
        {R"({})", "0", "0.0", "1.0"},
        {R"({"value":5,"step":0})", "5", "4.9", "5.1"},
        {R"({"value":2.5})", "3", "1.5", "3.5"},
        {R"({"value":-2.5,"min":-10})", "-3", "-3.5", "-1.5"},
        {R"({"min":10,"max":0})", "10", "10.0", "0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.props);
        auto n = node(R"({"id":"s","type":"input"})");
        n.props = json(c.props).as_object();
        n.props->insert_or_assign("type", core::JsonValue("slider"));
        n.props->insert_or_assign("label", core::JsonValue("Size"));
        // Draws anew for each use, since click takes the element over. The store is unchanged by a
        // click, so the increment starts from the same value as the decrement.
        auto draw_n = [&] {
            return renderer::render_vop_node_with_ctx(n, *w.store, theme, {}, {}, w.cx());
        };
        EXPECT_NE(find_text(draw_n(), c.header), nullptr);
        EXPECT_EQ(click(draw_n(), "slider-dec-s"),
                  (std::vector<Call>{{"vop_set_node_state", {"s", "value", c.dec}}}));
        EXPECT_EQ(click(draw_n(), "slider-inc-s"),
                  (std::vector<Call>{{"vop_set_node_state", {"s", "value", c.inc}}}));
    }
}

TEST_F(InputNode, SliderSurvivesExtremeRanges) {
    // The span overflows to infinity: the fill stays empty instead of NaN wide.
    EXPECT_EQ(renderer::range_fraction(-1e308, 1e308, 0), 0.f);
    EXPECT_EQ(renderer::range_fraction(0, 10, std::numeric_limits<double>::infinity()), 0.f);
    EXPECT_EQ(renderer::range_fraction(0, 0, 0), 0.f);
    EXPECT_EQ(renderer::range_fraction(0, 10, 5), 0.5f);

    auto s = lay_out(draw(
        R"({"id":"s","type":"input","props":{"type":"slider","label":"Big","min":-1e308,"max":1e308,"value":1e300}})"));
    const auto* header = find_text(s->root(), "Big");
    ASSERT_NE(header, nullptr);
    // The rounded value is written in full, not through a fixed-size integer.
    std::vector<std::string> texts;
    // A std::function, because a plain lambda can't call itself by name. Parents come before
    // children, so the label is collected first and the value second.
    std::function<void(const ui::Element&)> collect = [&](const ui::Element& e) {
        if (e.has_text()) texts.push_back(e.text());
        for (const auto& c : e.children) collect(c);
    };
    collect(s->root());
    ASSERT_GE(texts.size(), 2u);
    // Written out, 1e300 has 301 digits. The nearest double is not exactly a 1 followed by zeros,
    // so just the leading digits are compared.
    EXPECT_EQ(texts[1].size(), 301u);
    EXPECT_EQ(texts[1].substr(0, 4), "1000");
    std::function<void(const ui::Element&)> finite = [&](const ui::Element& e) {
        EXPECT_TRUE(std::isfinite(e.layout.size.width));
        for (const auto& c : e.children) finite(c);
    };
    finite(s->root());
}

TEST_F(InputNode, SelectChipsMarkTheCurrentValue) {
    const auto e = draw(R"({"id":"c","type":"input","props":{"type":"select","label":"Pick",
        "options":["a",{"value":"b","label":"Bee"}],"value":"b"}})");
    const auto first = ui::find(e, "select-c-0");
    const auto second = ui::find(e, "select-c-1");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->style->background, ui::Color::rgb(theme.accent));
    EXPECT_EQ(first->style->background, ui::Color::rgb(theme.surface_muted));
    EXPECT_NE(find_text(e, "Bee"), nullptr);
    // The value is sent as JSON text, so the string arrives with its quotes.
    EXPECT_EQ(click(draw(R"({"id":"c","type":"input","props":{"type":"select",
        "options":["a",{"value":"b","label":"Bee"}],"value":"b"}})"),
                    "select-c-0"),
              (std::vector<Call>{{"vop_set_node_state", {"c", "value", "\"a\""}}}));

    // An option with only a label has the empty value: selected while there is no text value.
    const auto label_only =
        draw(R"({"id":"c","type":"input","props":{"type":"select","options":[{"label":"None"}]}})");
    EXPECT_EQ(ui::find(label_only, "select-c-0")->style->background, ui::Color::rgb(theme.accent));
    // The number 2 is not a text value, so it does not mark the option "2".
    const auto numeric = draw(
        R"({"id":"c","type":"input","props":{"type":"select","options":["1","2"],"value":2}})");
    EXPECT_EQ(ui::find(numeric, "select-c-1")->style->background,
              ui::Color::rgb(theme.surface_muted));
}

}  // namespace

namespace {

TEST_F(InputNode, APasswordFieldShowsDotsAndItsShowToggleRevealsIt) {
    const std::string field = R"({"id":"key","type":"input","props":{"type":"password","value":"s3cr\u00e9t"}})";
    auto hidden = draw(field);
    // The value has six characters but seven bytes in UTF-8, so counting bytes would draw a
    // seventh dot.
    EXPECT_NE(find_text(hidden, "\u2022\u2022\u2022\u2022\u2022\u2022"), nullptr) << "one dot per character";
    EXPECT_EQ(find_text(hidden, "s3cr\u00e9t"), nullptr);
    EXPECT_NE(find_text(hidden, "Show"), nullptr);
    EXPECT_EQ(click(draw(field), "key-reveal"),
              (std::vector<Call>{{"vop_set_node_state", {"key", "__password_revealed", "true"}}}));

    store_tests::replace_state(*w.store, "key",
                               json(R"({"__password_revealed":true})").as_object());
    auto shown = draw(field);
    EXPECT_NE(find_text(shown, "s3cr\u00e9t"), nullptr);
    EXPECT_NE(find_text(shown, "Hide"), nullptr);
    EXPECT_EQ(click(draw(field), "key-reveal"),
              (std::vector<Call>{{"vop_set_node_state", {"key", "__password_revealed", "false"}}}));

    // With its editor in place the field is typed into like any other.
    live_line("key");
    EXPECT_NE(editor_slot(draw(field)), nullptr);
}

// The toggle reads in the page's language, as the field's own label does.
TEST_F(InputNode, APasswordFieldsToggleFollowsThePagesLanguage) {
    const std::string field = R"({"id":"key","type":"input","props":{"type":"password","value":"k"}})";
    w.store->page_session().set_locale("zh-CN");
    EXPECT_NE(find_text(draw(field), "显示"), nullptr);
    EXPECT_EQ(find_text(draw(field), "Show"), nullptr);
    store_tests::replace_state(*w.store, "key", json(R"({"__password_revealed":true})").as_object());
    EXPECT_NE(find_text(draw(field), "隐藏"), nullptr);
}

}  // namespace
