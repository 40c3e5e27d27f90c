// The ledger cards: a chain entity in one of four densities, a transaction and a guard rule. All
// three are read-only pictures of their props.

#include <algorithm>

#include "render/gallery_primitives/card_parts.hpp"
#include "render/gallery_primitives/gallery.hpp"
#include "render/markdown/markdown_render.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/text_case.hpp"
#include "runtime/unicode_text.hpp"

namespace gallery_primitives {
namespace {

using ui::Color;

// Fill of the fee-waived pills, the same value decision_style gives its default case. It is fixed,
// so it does not follow the theme.
constexpr std::uint32_t kFeeBackground = 0x143322;
// Caps the height of the permission box: entries after the sixth are not drawn.
constexpr std::size_t kMaxPermissions = 6;

// How much of an entity is drawn. Chip and Row have layouts of their own; Card and Advanced share
// one, to which Advanced adds a box of key rows.
enum class Density { Chip, Row, Card, Advanced };

// Letter case is ignored, so "ROW" works like "row". An absent or unknown word means Card.
Density density_of(const std::optional<std::string>& text) {
    const std::string lower = runtime::ascii_lower(text.value_or("card"));
    if (lower == "chip") return Density::Chip;
    if (lower == "row") return Density::Row;
    if (lower == "advanced") return Density::Advanced;
    return Density::Card;
}

// Side of the square avatar in px. Card and Advanced fall under the default, as they share a
// layout.
float avatar_size(Density d) {
    switch (d) {
        case Density::Chip:
            return 20;
        case Density::Row:
            return 28;
        default:
            return 38;
    }
}

// Adds only the fill and the border line; direction, padding and corner radius stay with the box
// passed in.
ui::Element outlined(ui::Element box, const VopTheme& theme) {
    return std::move(box).bg(Color::rgb(theme.surface)).border(1, Color::rgb(theme.border));
}

// The muted panel inside a card, used for the permissions and for the key rows. It comes back
// empty, without padding, because the permission rows bring their own while the key rows need it
// set on the box.
ui::Element subtle_box(const VopTheme& theme) {
    return ui::div()
        .flex_col()
        .w_full()
        .mt(4)
        .rounded(theme.radius_sm)
        .bg(Color::rgb(theme.surface_muted))
        .border(1, Color::rgb(theme.border));
}

// One permission as a line with a rule below it: the label over the type on the left, spent and
// limit on the right. The item may be any JSON value; one that is no object yields the fallbacks,
// a label of "Rule" and an amount of " / ".
ui::Element permission_row(const core::JsonValue& item, const VopTheme& theme) {
    auto member = [&](std::string_view key, std::string_view fallback) {
        const auto* text = member_text(item, key);
        return text ? *text : std::string(fallback);
    };
    return ui::div()
        .flex_row()
        .items_center()
        .justify_between()
        .gap(8)
        .px(10)
        .py(6)
        .border_widths({0, 0, 1, 0})
        .border_color(Color::rgb(theme.border))
        .child(ui::div()
                   .flex_col()
                   .child(text_line(member("label", "Rule"), 11, 500, theme.text))
                   .child(text_line(member("typeUrl", ""), 9.5f, 400, theme.text_muted,
                                    theme.font_mono)))
        .child(text_line(member("spentAmount", "") + " / " + member("spendLimit", ""), 10.5f, 400,
                         theme.accent, theme.font_mono));
}

// The rule decides how alarming the decision pill looks; the pill shows the decision as written.
struct DecisionStyle {
    // Colours of the pill as 0xRRGGBB, in the order the braces in decision_style fill them.
    std::uint32_t background, text;
};

// Sorts the word into refused, held back or anything else, ignoring case, so "TimeLock" gets the
// amber pair. A word on neither list takes the success colours. The backgrounds are fixed values,
// while the danger and success text colours come from the theme.
DecisionStyle decision_style(std::string_view decision, const VopTheme& theme) {
    const std::string lower = runtime::ascii_lower(decision);
    if (lower == "deny" || lower == "block" || lower == "reject") return {0x3b181e, theme.danger};
    if (lower == "warn" || lower == "review" || lower == "timelock") return {0x3a2e14, 0xf59e0b};
    return {0x143322, theme.success};
}

}  // namespace

// Reads the props the layouts share, then draws by density. Chip and Row return early, and the
// rest of the function serves Card and Advanced. The avatar and the kind pill are built once and
// moved into whichever layout is taken, so they must not be used again after that.
ui::Element render_chain_entity(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                const core::JsonObject& scope, const core::JsonObject& ctx) {
    // Nothing built below attaches a handler, so the input carries kNoHost in place of a live
    // host.
    const renderer::RenderInput in{node, store, theme, scope, ctx, renderer::kNoHost};
    const std::string kind = in.text("kind").value_or("entity");
    const Density density = density_of(in.text("density"));
    const auto symbol = in.text("symbol");
    // The title falls back to the symbol, then to a fixed text. With only a symbol, the full card
    // shows it twice, beside the kind pill and as the title.
    const std::string title =
        in.text("title").or_else([&] { return symbol; }).value_or("Chain Entity");
    const auto subtitle = in.text("subtitle");
    const auto primary = in.text("primaryMetric");
    const auto secondary = in.text("secondaryMetric");
    const auto did = in.text("did");
    const auto note = in.text("note");
    const auto sequence = in.text("entrySequence");
    const auto* fee_value = runtime::PropReader(node, store).json("feeWaived");
    // Read as JSON, not as text, so that the type counts: only a real true waives the fee, and the
    // string "true" does not. The if_bool test must come before as_bool.
    const bool fee_waived = fee_value && fee_value->if_bool() && fee_value->as_bool();

    // Left empty when there is no DID or when did_avatar cannot draw it; each layout then starts
    // with its next element.
    auto avatar = did ? did_avatar(*did, avatar_size(density)) : std::nullopt;
    auto kind_pill = pill_badge(runtime::unicode_upper(kind), theme.accent_bg, theme.accent);

    if (density == Density::Chip) {
        // A radius far above the chip's height asks for fully rounded ends.
        auto chip =
            outlined(ui::div().flex_row().items_center().gap(8).px(10).py(6).rounded(999), theme);
        if (avatar) chip.child(std::move(*avatar));
        chip.child(std::move(kind_pill)).child(text_line(title, 12, 600, theme.text));
        // The chip stops at the main metric; a waived fee or a sequence number shows only in the
        // larger layouts.
        if (primary) chip.child(text_line(*primary, 11.5f, 700, theme.accent, theme.font_mono));
        return chip;
    }

    if (density == Density::Row) {
        // The zero minimum width lets the column become narrower than its text, so that a long
        // title gives way before the metric at the right end does.
        auto text_column =
            ui::div().flex_col().min_w(0).child(ui::div()
                                                    .flex_row()
                                                    .items_center()
                                                    .gap(6)
                                                    .child(std::move(kind_pill))
                                                    .child(text_line(title, 13, 600, theme.text)));
        if (did)
            text_column.child(
                text_line(short_hash(*did, 22), 10, 400, theme.text_muted, theme.font_mono));
        auto left = ui::div().flex_row().items_center().gap(10).min_w(0).flex_1();
        if (avatar) left.child(std::move(*avatar));
        left.child(std::move(text_column));
        auto right = ui::div().flex_row().items_center().gap(8);
        if (fee_waived) right.child(pill_badge("GAS WAIVED", kFeeBackground, theme.success));
        if (primary) right.child(text_line(*primary, 13, 700, theme.text, theme.font_mono));
        // outlined takes the box by value and returns it, so the two halves are added to its
        // result.
        return outlined(ui::div()
                            .flex_row()
                            .items_center()
                            .justify_between()
                            .w_full()
                            .gap(12)
                            .px(14)
                            .py(10)
                            .rounded(theme.radius_sm),
                        theme)
            .child(std::move(left))
            .child(std::move(right));
    }

    // From here on the density is Card or Advanced.
    auto card = card_frame(theme, 16, 8);
    auto pills = ui::div().flex_row().items_center().gap(6).child(std::move(kind_pill));
    if (symbol) pills.child(text_line(*symbol, 11.5f, 700, theme.text, theme.font_mono));
    auto left = ui::div().flex_row().items_center().gap(10);
    if (avatar) left.child(std::move(*avatar));
    left.child(std::move(pills));
    auto right = ui::div().flex_row().items_center().gap(6);
    if (fee_waived) right.child(pill_badge("GAS WAIVED · 免邮", kFeeBackground, theme.success));
    // The sequence number doubles as the sign of settlement: the pill appears whenever the prop is
    // there, and no separate status is read.
    if (sequence)
        right.child(pill_badge("SETTLED · #" + *sequence, theme.surface_muted, theme.text_muted));
    card.child(spread_row(std::move(left), std::move(right), 8));
    card.child(text_line(title, 14.5f, 600, theme.text));
    if (subtitle) card.child(text_line(*subtitle, 12, 400, theme.text_muted));
    if (primary) card.child(pad_top(text_line(*primary, 18, 700, theme.text, theme.font_mono), 4));
    if (secondary) card.child(text_line(*secondary, 11.5f, 400, theme.text_muted));
    // Testing for an empty array as well as a missing one avoids a bordered box with no rows in
    // it.
    if (const auto* permissions = own_array(node, store, "permissions");
        permissions && !permissions->empty()) {
        // Clips the rows to the box, whose corners are rounded while theirs are square.
        auto box = subtle_box(theme).overflow_hidden();
        // The smaller of the two counts bounds the loop: 9 permissions draw 6 rows, 2 draw 2.
        for (std::size_t i = 0; i < std::min(permissions->size(), kMaxPermissions); ++i)
            box.child(permission_row((*permissions)[i], theme));
        card.child(std::move(box));
    }
    if (note) card.child(pad_top(text_line(*note, 11, 400, theme.text_muted), 2));

    // The DID is written once in either density: as the first key row in Advanced, otherwise as
    // the small line that ends the card.
    if (density == Density::Advanced) {
        auto box = subtle_box(theme).p(10).gap(4);
        // Pairs of shown label and prop name, in display order. A new row needs only a new pair.
        constexpr std::pair<std::string_view, std::string_view> kKeyRows[] = {
            {"ENTITY DID", "did"},
            {"OWNER DID", "ownerDid"},
            {"ISSUER DID", "issuerDid"},
            {"KEY LINEAGE", "keyLineage"},
            {"SIGNER PK", "signerPk"},
            {"NEXT PK COMMIT", "nextPkCommitHash"},
            {"STATE COMMIT", "stateCommitHash"}};
        // A key whose prop is absent adds no row, so the others close up without a gap.
        for (const auto& [label, key] : kKeyRows)
            if (auto value = in.text(key))
                box.child(spread_row(
                    text_line(label, 9.5f, 700, theme.text_muted, theme.font_mono),
                    text_line(short_hash(*value, 26), 10, 400, theme.text, theme.font_mono), 8));
        card.child(std::move(box));
    } else if (did) {
        card.child(pad_top(
            text_line(short_hash(*did, 28), 10, 400, theme.text_muted, theme.font_mono), 2));
    }
    return card;
}

// Only the type pill is certain to appear, reading "tx" without a txType; each other line depends
// on its own prop. The type is shown as written, unlike the upper-cased kind of an entity.
ui::Element render_chain_tx(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                            const core::JsonObject& scope, const core::JsonObject& ctx) {
    const renderer::RenderInput in{node, store, theme, scope, ctx, renderer::kNoHost};
    const std::string tx_type = in.text("txType").value_or("tx");
    const auto status = in.text("statusNote");
    const auto hash = in.text("txHash");
    const auto sequence = in.text("entrySequence");
    const auto commit = in.text("stateCommitHash");

    auto header = ui::div().flex_row().items_center().justify_between().gap(8).child(
        pill_badge(tx_type, theme.accent_bg, theme.accent));
    if (sequence)
        header.child(text_line("#" + *sequence, 11, 400, theme.text_muted, theme.font_mono));
    auto card = card_frame(theme, 14, 8).child(std::move(header));
    if (status) card.child(text_line(*status, 12.5f, 500, theme.text));
    // Adds to card by reference, so the calls below set the order of the lines and must come
    // before the card is returned. An absent value adds nothing.
    auto detail = [&](std::string_view label, const std::optional<std::string>& value) {
        if (!value) return;
        card.child(spread_row(
            text_line(label, 10.5f, 400, theme.text_muted),
            text_line(short_hash(*value, 22), 10.5f, 400, theme.text, theme.font_mono), 8));
    };
    detail("txHash", hash);
    detail("stateCommit", commit);
    return card;
}

// Draws a header with the rule name, mode and decision, then a panel for each clause that is
// present, then the source code. Missing header props get defaults, so the header is complete even
// for a node without props.
ui::Element render_guard_dsl(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                             const core::JsonObject& scope, const core::JsonObject& ctx) {
    const renderer::RenderInput in{node, store, theme, scope, ctx, renderer::kNoHost};
    const std::string rule = in.text("ruleName").value_or("account.guard.v1");
    const std::string mode = in.text("mode").value_or("guard");
    const std::string decision = in.text("decision").value_or("allow");
    // Matching and display treat case separately: "Deny" is compared as "deny" here and shown as
    // "DENY" in the pill.
    const auto style = decision_style(decision, theme);

    auto card =
        card_frame(theme, 14, 8)
            .child(spread_row(
                ui::div()
                    .flex_row()
                    .items_center()
                    .gap(8)
                    .child(text_line(rule, 12.5f, 700, theme.text, theme.font_mono))
                    .child(pill_badge(mode, theme.surface_muted, theme.text_muted)),
                pill_badge(runtime::unicode_upper(decision), style.background, style.text), 8));
    // Label and prop name of each clause; the panels follow this order, not the order of the
    // node's props.
    constexpr std::pair<std::string_view, std::string_view> kClauses[] = {
        {"MATCH", "matchExpr"},
        {"EFFECTS", "effectsExpr"},
        {"CONSTRAINTS", "constraintsExpr"},
        {"CALLER GUARD", "callerGuard"},
        {"STATE GUARD", "stateGuard"},
        {"LEAF EXPANSION (DEPTH=1)", "expandSpec"}};
    // Clause texts are shown in full, not passed through short_hash, since a shortened expression
    // could not be read as a rule.
    for (const auto& [label, key] : kClauses)
        if (auto value = in.text(key))
            card.child(ui::div()
                           .flex_col()
                           .p(8)
                           .gap(2)
                           .rounded(theme.radius_sm)
                           .bg(Color::rgb(theme.surface_muted))
                           .child(text_line(label, 9.5f, 700, theme.accent, theme.font_mono))
                           .child(text_line(*value, 11, 400, theme.text, theme.font_mono)));
    // Comes last because it can be the longest part. The store is needed here for the page's
    // locale, which the code renderer takes along with the theme.
    if (auto source = in.text("sourceCode"))
        card.child(ui::div()
                       .w_full()
                       .p(10)
                       .rounded(theme.radius_sm)
                       .bg(Color::rgb(theme.surface_muted))
                       .border(1, Color::rgb(theme.border))
                       .child(markdown::render_highlighted_code(*source, theme,
                                                                store.page_session().locale())));
    return card;
}

}  // namespace gallery_primitives
