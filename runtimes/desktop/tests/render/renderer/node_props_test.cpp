/*
 * Feeds hand-written JSON props to the prop reader and to the record readers built on it, and
 * checks which JSON kinds count for each prop. The first tests cover the shared coercions on one
 * common node; the later ones cover the text, action, input and media records, where a value of
 * the wrong kind generally reads as absent or as the default. The context flags are different:
 * they are written to and read from a JSON map instead of a node. Records can point into the node
 * they were read from, so the node is kept in a named variable while its record is in use.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "render/renderer/action.hpp"
#include "render/renderer/context_flags.hpp"
#include "render/renderer/input_node.hpp"
#include "render/renderer/media.hpp"
#include "render/renderer/text_node.hpp"
#include "render_fixture.hpp"
#include "runtime/prop_reader.hpp"

namespace {

// Splices raw JSON together, so props must be a complete object text and type must need no
// escaping. For "text" and {"level":2} the result is {"id":"n","type":"text","props":{"level":2}},
// where the final brace closes the node.
VopJsonNode node_with_props(std::string_view type, std::string_view props) {
    return render_tests::node(R"({"id":"n","type":")" + std::string(type) + R"(","props":)" +
                              std::string(props) + "}");
}

// One node holding every kind of value a page may write where a flag, a number or a length is
// meant.
const VopJsonNode& coercion_node() {
    // Parsed once, on the first call, and shared by the coercion tests. The static lifetime keeps
    // the returned reference valid for readers that hold on to it, and const keeps one test from
    // changing what another sees.
    static const VopJsonNode n = render_tests::node(R"({"id":"n","type":"text","props":{
        "yes":true,"no":false,"textTrue":"true","textFalse":"false","one":1,"zero":0,
        "nothing":null,"object":{"a":1},"list":[1],"half":2.5,"numericText":"2.5",
        "px":"12px","paddedPx":"  12px ","bareText":"12","count":40,"negative":-4,"percent":"50%",
        "widthText":"240","widthPx":"120px","widthSpaced":" 240 px ","widthUpper":"240PX",
        "widthWords":"wide","widthNumber":240}})");
    return n;
}

// The coercions every prop read shares, read here without a store (as a page being compiled is).
TEST(PropCoercion, OnlyTheLiteralsTrueAndFalseAreFlags) {
    struct Case {
        std::string_view key;
        // nullopt means "no flag here" and is a different answer from false, so a caller can still
        // apply its own default.
        std::optional<bool> flag;
    };
    const Case cases[] = {
        {"yes", true},
        {"no", false},
        {"textTrue", std::nullopt},
        {"textFalse", std::nullopt},
        {"one", std::nullopt},
        {"zero", std::nullopt},
        {"nothing", std::nullopt},
        {"object", std::nullopt},
        {"missing", std::nullopt},
    };
    const runtime::PropReader read(coercion_node());
    for (const auto& c : cases) EXPECT_EQ(read.flag(c.key), c.flag) << c.key;
    // A node with no props object at all must read like one whose key is missing.
    const VopJsonNode without_props = render_tests::node(R"({"id":"bare","type":"text"})");
    EXPECT_EQ(runtime::PropReader(without_props).flag("yes"), std::nullopt);
}

// A number is a JSON number or a text that reads as one; an index is a whole JSON number only.
TEST(PropCoercion, NumericTextIsANumberButNoIndex) {
    struct Case {
        std::string_view key;
        std::optional<double> number;
        std::optional<std::uint64_t> index;
    };
    // "count" is 40 both ways. "half" and "negative" are numbers but no index, being fractional or
    // below zero, and "bareText" gives 12.0 but no index because it is text. "px" holds "12px",
    // which is not a plain number; only the pixel read further down accepts that suffix.
    const Case cases[] = {
        {"half", 2.5, std::nullopt},
        {"negative", -4.0, std::nullopt},
        {"numericText", 2.5, std::nullopt},
        {"bareText", 12.0, std::nullopt},
        {"count", 40.0, 40u},
        {"zero", 0.0, 0u},
        {"px", std::nullopt, std::nullopt},
        {"yes", std::nullopt, std::nullopt},
        {"missing", std::nullopt, std::nullopt},
    };
    const runtime::PropReader read(coercion_node());
    for (const auto& c : cases) {
        EXPECT_EQ(read.number(c.key), c.number) << c.key;
        EXPECT_EQ(read.index(c.key), c.index) << c.key;
    }
}

// An empty text is a text: it stops the search as much as any other.
TEST(PropCoercion, FirstTextSkipsOtherKindsOnly) {
    // The order of the keys in the call decides, not their order in the JSON. With label first, 5
    // is skipped as no text and the empty content is returned; with value ahead of content the
    // result is "v". When no key holds a text the result is nullopt, not "".
    const auto n = node_with_props("chip", R"({"label":5,"content":"","value":"v"})");
    const runtime::PropReader read(n);
    EXPECT_EQ(read.first_raw_text({"label", "content", "value"}), "");
    EXPECT_EQ(read.first_raw_text({"label", "value", "content"}), "v");
    EXPECT_EQ(read.first_raw_text({"label", "missing"}), std::nullopt);
}

TEST(PropCoercion, ObjectsAreObjectsOnly) {
    const runtime::PropReader read(coercion_node());
    // ASSERT rather than EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(read.object("object"), nullptr);
    EXPECT_EQ(read.object("object")->find("a")->as_f64(), 1.0);
    EXPECT_EQ(read.object("list"), nullptr);
    EXPECT_EQ(read.object("nothing"), nullptr);
    // The raw read tells a written null from a missing key: the first gives a pointer to a JSON
    // null, the second a null pointer. The object read above gives a null pointer for a written
    // null as well.
    EXPECT_EQ(read.json("nothing")->is_null(), true);
    EXPECT_EQ(read.json("missing"), nullptr);
}

// A length in pixels is a number, or a text of one with a lower-case "px".
TEST(PropCoercion, LengthsArePixelNumbersOrPixelText) {
    struct Case {
        std::string_view key;
        std::optional<double> px;
    };
    // Outer spaces are trimmed, so "  12px " is 12, while "240PX" and "50%" give nothing. Negative
    // lengths pass at this level; a reader that cannot use them has to drop them itself, as the
    // media height does with -3.
    const Case cases[] = {
        {"px", 12},
        {"paddedPx", 12},
        {"bareText", 12},
        {"count", 40},
        {"negative", -4},
        {"half", 2.5},
        {"percent", std::nullopt},
        {"widthText", 240},
        {"widthPx", 120},
        {"widthUpper", std::nullopt},
        {"widthWords", std::nullopt},
        {"widthNumber", 240},
        {"missing", std::nullopt},
    };
    const runtime::PropReader read(coercion_node());
    for (const auto& c : cases) EXPECT_EQ(read.px(c.key), c.px) << c.key;
}

// `copyable`, when written at all, decides alone: a non-boolean one still hides `selectable`.
TEST(TextPropsRecord, CopyableWinsOverSelectableWhenPresent) {
    struct Case {
        std::string_view props;
        bool copyable;
    };
    // In the third and fourth rows "yes" and null are not flags, yet they count as written, so the
    // true in selectable is never consulted. The fifth row shows that selectable itself needs a
    // JSON boolean and not the text "true".
    const Case cases[] = {
        {R"({"selectable":true})", true},
        {R"({"copyable":true,"selectable":false})", true},
        {R"({"copyable":"yes","selectable":true})", false},
        {R"({"copyable":null,"selectable":true})", false},
        {R"({"selectable":"true"})", false},
        {R"({})", false},
    };
    for (const auto& c : cases) {
        const auto n = node_with_props("text", c.props);
        EXPECT_EQ(renderer::read_text_props(runtime::PropReader(n)).copyable, c.copyable) << c.props;
    }
}

TEST(TextPropsRecord, ReadsTypedValuesAndLeavesOtherKindsAbsent) {
    // The record points into its node, which outlives it here as during a render.
    const auto typed_node = render_tests::node(R"({"id":"t","type":"text",
        "props":{"content":"Hi","format":"code","level":2,"scale":"lg","mode":"badge",
        "style":{"color":"red"},"valueLabels":{"a":"A"},"href":"/x","variant":"nav-label",
        "name":"n","intent":"warn","weight":"bold","align":"end"}})");
    const auto typed = renderer::read_text_props(runtime::PropReader(typed_node));
    EXPECT_EQ(typed.content, "Hi");
    EXPECT_EQ(typed.format, "code");
    EXPECT_EQ(typed.level, 2u);
    EXPECT_EQ(typed.scale, "lg");
    EXPECT_TRUE(typed.badge_mode);
    // Guards the dereference below; the style is a pointer that is null when the prop is absent or
    // not an object.
    ASSERT_NE(typed.style, nullptr);
    EXPECT_TRUE(typed.style->contains("color"));
    ASSERT_NE(typed.value_labels, nullptr);
    EXPECT_EQ(typed.href, "/x");
    EXPECT_EQ(typed.variant, "nav-label");
    EXPECT_EQ(typed.name, "n");
    EXPECT_EQ(typed.intent, "warn");
    EXPECT_EQ(typed.weight, "bold");
    EXPECT_EQ(typed.align, "end");

    // The same props with unusable values: a number as content, a negative level, a capitalised
    // mode, a style written as text and a boolean link. Each must read as if it had not been
    // written.
    const auto odd_node = render_tests::node(R"({"id":"t","type":"text",
        "props":{"content":5,"level":-1,"mode":"Badge","style":"color:red","href":true}})");
    const auto odd = renderer::read_text_props(runtime::PropReader(odd_node));
    EXPECT_EQ(odd.content, std::nullopt);
    EXPECT_EQ(odd.level, std::nullopt);
    EXPECT_FALSE(odd.badge_mode);
    EXPECT_EQ(odd.style, nullptr);
    EXPECT_EQ(odd.href, std::nullopt);
    // An unset variant is an empty string and not nullopt, unlike the optional fields above it.
    EXPECT_EQ(odd.variant, "");
}

// A click kind is asked for by carrying its prop at all: false and null still ask.
TEST(ActionPropsRecord, ClickKindsCountByPresenceAndTheErrorToastByItsOffValues) {
    // The four click props hold false, null, an empty object and an empty text, so a reader that
    // tested their values instead of their presence would miss some of them.
    const auto asking = render_tests::node(R"({"id":"a","type":"action","props":{
        "serviceCall":false,"popup":null,"webauthn":{},"pickFile":"","onErrorToast":"false"}})");
    const auto p = renderer::read_action_props(runtime::PropReader(asking));
    EXPECT_TRUE(p.service_call);
    EXPECT_TRUE(p.popup);
    EXPECT_TRUE(p.webauthn);
    EXPECT_TRUE(p.pick_file);
    // These two keys are not in the node, so they show that presence is tested for each kind
    // separately.
    EXPECT_FALSE(p.form_submit);
    EXPECT_FALSE(p.persist_preference);
    EXPECT_TRUE(p.error_toast_off);

    struct Case {
        std::string_view on_error_toast;
        bool off;
    };
    // The strings are raw JSON: "false" is the boolean, while R"("false")" is a JSON text with its
    // quotes. Both of those turn the toast off. "False" in another case, null, 0 and an object
    // leave it on, so this prop is looser than a plain flag read but still not a truthiness test.
    const Case cases[] = {{"false", true},  {R"("false")", true}, {R"("False")", false},
                          {"true", false},  {"null", false},      {R"({"title":"x"})", false},
                          {"0", false}};
    for (const auto& c : cases) {
        const auto n = node_with_props(
            "action", R"({"onErrorToast":)" + std::string(c.on_error_toast) + "}");
        EXPECT_EQ(renderer::read_action_props(runtime::PropReader(n)).error_toast_off, c.off)
            << c.on_error_toast;
    }
}

TEST(ActionPropsRecord, DefaultsAndWrongKindsReadAsAbsent) {
    const auto bare = render_tests::node(R"({"id":"a","type":"action"})");
    const auto d = renderer::read_action_props(runtime::PropReader(bare));
    // The variant falls back to a usable name, so a caller does not have to handle an unset one.
    EXPECT_EQ(d.variant, "secondary");
    EXPECT_FALSE(d.service_call || d.popup || d.webauthn || d.form_submit || d.pick_file);
    EXPECT_FALSE(d.active || d.block || d.last_used || d.theme_toggle || d.align_start);

    // Every value here has the wrong kind or the wrong letter case. "Theme-Toggle" and "Start"
    // show that these names are matched exactly, and "active":"true" and "block":1 that flags need
    // a JSON boolean.
    const auto odd_node = render_tests::node(R"({"id":"a","type":"action","props":{
        "variant":7,"style":"color:red","confirm":true,"active":"true","block":1,
        "actionKind":"Theme-Toggle","align":"Start","label":["x"],"isLastUsed":"yes"}})");
    const auto odd = renderer::read_action_props(runtime::PropReader(odd_node));
    EXPECT_EQ(odd.variant, "secondary");
    EXPECT_EQ(odd.style, nullptr);
    EXPECT_EQ(odd.confirm, nullptr);
    EXPECT_FALSE(odd.active || odd.block || odd.last_used || odd.theme_toggle || odd.align_start);
    // A list is not turned into text, so the label counts as missing.
    EXPECT_EQ(odd.label, std::nullopt);

    const auto set_node = render_tests::node(R"({"id":"a","type":"action","props":{
        "variant":"primary","style":{"color":"red"},"confirm":{"confirmLabel":"Sure?"},
        "active":true,"actionKind":"theme-toggle","align":"start","label":"Go {{x}}"}})");
    const auto set = renderer::read_action_props(runtime::PropReader(set_node));
    EXPECT_EQ(set.variant, "primary");
    ASSERT_NE(set.style, nullptr);
    EXPECT_TRUE(set.style->contains("color"));
    ASSERT_NE(set.confirm, nullptr);
    EXPECT_TRUE(set.confirm->contains("confirmLabel"));
    EXPECT_TRUE(set.active && set.theme_toggle && set.align_start);
    // The braces come back as written: reading a record does not expand templates.
    EXPECT_EQ(set.label, "Go {{x}}");
}

// The kind is the first text among `type`, `inputType` and `kind`; a textarea node is always one.
TEST(InputPropsRecord, KindComesFromTheFirstTextualKeyOrTheNodeType) {
    struct Case {
        std::string_view node;
        std::string_view kind;
    };
    // With no textual key the kind is "text". In the second row type wins although kind is written
    // first, and in the third the number 5 is skipped so that inputType supplies "slider". The
    // last row shows the node type overruling the prop: a textarea stays one even when its type
    // says checkbox.
    const Case cases[] = {
        {R"({"id":"i","type":"input"})", "text"},
        {R"({"id":"i","type":"input","props":{"kind":"select","type":"password"}})", "password"},
        {R"({"id":"i","type":"input","props":{"type":5,"inputType":"slider","kind":"select"}})",
         "slider"},
        {R"({"id":"i","type":"input","props":{"type":null,"kind":"checkbox"}})", "checkbox"},
        {R"({"id":"i","type":"textarea","props":{"type":"checkbox"}})", "textarea"},
    };
    for (const auto& c : cases) {
        const auto n = render_tests::node(c.node);
        EXPECT_EQ(renderer::read_input_props(runtime::PropReader(n)).kind, c.kind) << c.node;
    }
}

// A range bound is a number as every prop reads one: a JSON number, or a text that reads as one.
TEST(InputPropsRecord, RangeIsReadAsNumbers) {
    const auto n = render_tests::node(R"({"id":"i","type":"input","props":{"type":"slider",
        "min":-5,"max":"50","step":0.5,"rows":3,"labelHidden":"true","options":["a","b"]}})");
    // The bounds accept text, so "50" becomes 50.0, and they may be negative or fractional. In
    // contrast, labelHidden must be a JSON boolean, so the text "true" leaves the label shown.
    const auto p = renderer::read_input_props(runtime::PropReader(n));
    EXPECT_EQ(p.min, -5.0);
    EXPECT_EQ(p.max, 50.0);
    EXPECT_EQ(p.step, 0.5);
    EXPECT_EQ(p.rows, 3u);
    EXPECT_FALSE(p.label_hidden);
    ASSERT_NE(p.options, nullptr);
    EXPECT_EQ(p.options->as_array().size(), 2u);
}

// What the writers put in the map reads back; a flag written by hand as text or a name written
// as a number reads as unset.
TEST(ContextFlagsRecord, WritersRoundTripAndOtherKindsReadAsUnset) {
    using namespace renderer::context_key;
    // An empty map is a valid input and leaves the flag unset.
    core::JsonObject ctx;
    EXPECT_FALSE(renderer::read_context_flags(ctx).parent_is_row);
    renderer::set_context_flag(ctx, kParentIsRow);
    renderer::set_context_flag(ctx, kAllowContentSlot);
    renderer::set_context_name(ctx, kLinkwellVariant, "linkwell-result");
    renderer::set_context_name(ctx, kListHandledClickNode, "tile");
    auto f = renderer::read_context_flags(ctx);
    EXPECT_TRUE(f.parent_is_row);
    EXPECT_TRUE(f.allow_content_slot);
    // Flags that were never written read as false, while a name that was never written reads as
    // nullopt, as the last check of this group shows.
    EXPECT_FALSE(f.auth_icon_row);
    EXPECT_FALSE(f.in_article_reader);
    EXPECT_EQ(f.linkwell_variant, "linkwell-result");
    EXPECT_EQ(f.list_handled_click_node, "tile");
    EXPECT_EQ(f.layout_row_child, std::nullopt);

    // Each entry bypasses the writers and stores the wrong kind under a real key: a text and a
    // number where flags belong, a boolean and a number where names belong. None of them may be
    // coerced.
    core::JsonObject odd;
    odd.insert_or_assign(std::string(kAuthIconRow), core::JsonValue("true"));
    odd.insert_or_assign(std::string(kInArticleReader), core::JsonValue(std::uint64_t(1)));
    odd.insert_or_assign(std::string(kSuppressDupPropTitle), core::JsonValue(true));
    odd.insert_or_assign(std::string(kLayoutRowChild), core::JsonValue(std::uint64_t(3)));
    f = renderer::read_context_flags(odd);
    EXPECT_FALSE(f.auth_icon_row);
    EXPECT_FALSE(f.in_article_reader);
    EXPECT_EQ(f.suppress_dup_prop_title, std::nullopt);
    EXPECT_EQ(f.layout_row_child, std::nullopt);
}

// A full height takes the place of a pixel height; a width reads pixel text or whole numbers, a
// maximum width whole numbers only.
TEST(MediaPropsRecord, SizesReadTheirOwnForms) {
    struct Case {
        std::string_view props;
        // The expected values are small whole numbers, which a float holds exactly, so comparing
        // with EXPECT_EQ is sound.
        std::optional<float> width, max_width, height;
        bool full_height;
    };
    // In the second row "50%" is no pixel width, "200" is refused because a maximum width takes no
    // text, and " 100% " is trimmed and sets the full-height flag instead of a height. In the
    // third, " 64px " gives 64 and the negative height is dropped. In the last, 2.5 is not whole,
    // and the space inside "100 %" keeps it from counting as full height.
    const Case cases[] = {
        {R"({"width":300,"height":"120px"})", 300.f, std::nullopt, 120.f, false},
        {R"({"width":"50%","maxWidth":"200","height":" 100% "})", std::nullopt, std::nullopt,
         std::nullopt, true},
        {R"({"width":" 64px ","maxWidth":200,"height":-3})", 64.f, 200.f, std::nullopt, false},
        {R"({"maxWidth":2.5,"height":"100 %"})", std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto n = node_with_props("media", c.props);
        const auto p = renderer::read_media_props(runtime::PropReader(n));
        EXPECT_EQ(p.width, c.width) << c.props;
        EXPECT_EQ(p.max_width, c.max_width) << c.props;
        EXPECT_EQ(p.height, c.height) << c.props;
        EXPECT_EQ(p.full_height, c.full_height) << c.props;
    }
}

// A DID variant or any motif mode asks for the DID drawing; a `did` text alone does not.
TEST(MediaPropsRecord, DidDrawingIsRequestedByVariantOrMotifMode) {
    struct Case {
        std::string_view props;
        // The two results are independent: a row can ask for the drawing without carrying a DID,
        // or carry one without asking.
        bool requested, did;
    };
    // An empty motifMode still asks, since any text counts, but the boolean true does not.
    // Likewise a did of 7 is not a text and reads as none.
    const Case cases[] = {
        {R"({"variant":"runemark-v2"})", true, false},
        {R"({"variant":"Runemark"})", false, false},
        {R"({"motifMode":""})", true, false},
        {R"({"motifMode":true})", false, false},
        {R"({"did":"did:key:z6"})", false, true},
        {R"({"did":7})", false, false},
    };
    for (const auto& c : cases) {
        const auto n = node_with_props("media", c.props);
        const auto p = renderer::read_media_props(runtime::PropReader(n));
        EXPECT_EQ(p.did_requested, c.requested) << c.props;
        EXPECT_EQ(p.did, c.did) << c.props;
    }
}

}  // namespace
