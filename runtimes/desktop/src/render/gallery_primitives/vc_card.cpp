// The verifiable-credential card: the issuer's own SVG artwork with its placeholders filled, or a
// card of sections that each appear only with their props, in a stamp frame for stamps.

#include <algorithm>

#include "core/xml_text.hpp"
#include "render/gallery_primitives/card_parts.hpp"
#include "render/gallery_primitives/gallery.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/text_case.hpp"
#include "runtime/unicode_text.hpp"
#include "ui/svg/svg_raster.hpp"

namespace gallery_primitives {
namespace {

using ui::Color;

// The limit applies to the template as the page gave it, before any placeholder is filled: 65536
// bytes still pass, and one more sends the card to the section layout.
constexpr std::size_t kMaxTemplateBytes = 65536;
// One cap shared by line items, claims and chips. It bounds the positions looked at in the array
// rather than the rows drawn.
constexpr std::size_t kMaxRows = 6;
constexpr std::uint32_t kAmberText = 0xd97706;

// Gathered once at the start of render_vc_card, so the issuer's artwork and the section layout
// show the same values. The plain strings come with a fallback text, while the optional ones stay
// empty when their prop is missing, and the sections test for that. The expiry has no section of
// its own: it appears through the template's placeholder.
struct VcTexts {
    std::string title, vc_type, trust;
    std::optional<std::string> summary, vc_id, issuer, holder, issued_at, expires_at;
};

// A credential is shown as verified only when the page says so: a status that withholds trust
// ("pending" and "unverified" as well as the failures) names the trust text, and a page without
// a trust level reads unverified.
std::string trust_text(const VopJsonNode& node, runtime::PageView store,
                       const std::optional<std::string>& trust_level) {
    // The comparison ignores ASCII case but the page's own spelling is returned, so "Revoked"
    // matches "revoked" and is passed on as "Revoked". A status outside the list, such as
    // "active", decides nothing and leaves the answer to the trust level.
    if (const auto* status_value = runtime::PropReader(node, store).json("credentialStatus"))
        if (const auto* status = member_text(*status_value, "status")) {
            const std::string lower = runtime::ascii_lower(*status);
            for (std::string_view decisive :
                 {"revoked", "invalid", "suspended", "pending", "unverified"})
                if (lower == decisive) return *status;
        }
    return trust_level.value_or("unverified");
}

struct BadgeColours {
    std::uint32_t background, text;
};

// Cancellation and the three failure words are tested first, so a cancelled credential gets the
// danger pair whatever its trust text says. The function chooses colours alone; the badge's
// wording is picked separately in render_vc_card.
BadgeColours badge_colours(const VopJsonNode& node, runtime::PageView store, std::string_view trust,
                           const VopTheme& theme, bool dark) {
    const auto* cancelled = runtime::PropReader(node, store).json("cancelled");
    // Only a JSON boolean counts: the type is tested before as_bool reads it, so the string "true"
    // does not cancel the card.
    const bool is_cancelled = cancelled && cancelled->if_bool() && cancelled->as_bool();
    const std::string lower = runtime::ascii_lower(trust);
    if (is_cancelled || lower == "revoked" || lower == "invalid" || lower == "suspended")
        return {dark ? 0x3b181eu : 0xfee2e2u, theme.danger};
    if (lower == "pending" || lower == "unverified")
        return {dark ? 0x3a2e14u : 0xfef3c7u, kAmberText};
    return {theme.accent_bg, theme.accent};
}

// The search resumes behind the inserted text, so a value that contains the pattern is not
// expanded again and the loop ends: replacing "a" by "aa" in "aba" gives "aabaa". The pattern must
// not be empty, because an empty one matches at every position and the loop would never finish.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

// Each placeholder is replaced in the text the previous steps left, so a value holding a later
// placeholder is filled too; the values are escaped, so nothing they hold becomes markup.
std::string fill_template(std::string svg, const VcTexts& t) {
    // An absent value becomes empty text, so its placeholder vanishes from the artwork instead of
    // being drawn literally.
    auto value = [](const std::optional<std::string>& v) { return core::escape_xml(v.value_or("")); };
    replace_all(svg, "{{title}}", core::escape_xml(t.title));
    replace_all(svg, "{{holderMoniker}}", value(t.holder));
    replace_all(svg, "{{issuerMoniker}}", value(t.issuer));
    replace_all(svg, "{{issuedAt}}", value(t.issued_at));
    replace_all(svg, "{{expiresAt}}", value(t.expires_at));
    return svg;
}

// An empty result means that this card has no usable artwork: no template, one over the size
// limit, or one that could not be rasterised. The caller then builds the sections, so none of
// these cases leaves the card blank.
std::optional<ui::Element> template_card(const VopJsonNode& node, runtime::PageView store,
                                         const VcTexts& t,
                                         const VopTheme& theme) {
    const auto* method = runtime::PropReader(node, store).json("renderMethod");
    const auto* svg = method ? member_text(*method, "svgTemplate") : nullptr;
    if (!svg || svg->size() > kMaxTemplateBytes) return std::nullopt;
    // The page's SVG goes through the checked entry, which never loads what it references.
    auto picture = ui::render_svg_raw(fill_template(*svg, t));
    if (!picture) return std::nullopt;
    // The picture's proportions set the height, within 160 to 320. A 600 by 300 picture has ratio
    // 0.5 and gets 260; a square one would get 520 and is held at 320; a 1000 by 100 one has its
    // ratio raised from 0.1 to 0.25, giving 130, which is then lifted to 160. The lower bound on
    // the width keeps the division away from zero.
    const float ratio = std::clamp(picture->height / std::max(picture->width, 1.0f), 0.25f, 1.2f);
    const float height = std::min(std::max(520.0f * ratio, 160.0f), 320.0f);
    return ui::div()
        .flex_col()
        .w_full()
        .rounded(theme.radius_md)
        .overflow_hidden()
        .child(ui::img(picture->image).w_full().h(height));
}

// Any one of three signs is enough. The type is searched with exact case, so "EventStamp" matches
// and "eventstamp" does not, and for the denomination its presence counts, not its text.
bool is_stamp(const VopJsonNode& node, runtime::PageView store, std::string_view vc_type) {
    const auto* archetype = own_text(node, store, "archetype");
    return (archetype && *archetype == "stamp") ||
           vc_type.find("Stamp") != std::string_view::npos || own_text(node, store, "denomination");
}

ui::Element label_value_row(std::string_view label, std::uint32_t label_colour,
                            std::string_view value, std::uint32_t value_colour,
                            const VopTheme& theme) {
    return ui::div()
        .flex_row()
        .justify_between()
        .gap(8)
        .child(text_line(label, 11, 400, label_colour))
        .child(text_line(value, 11, 400, value_colour, theme.font_mono));
}

// A missing member gives an empty cell, so the row keeps its place and its other half still shows.
std::string member_or_empty(const core::JsonValue& item, std::string_view key) {
    const auto* text = member_text(item, key);
    return text ? *text : std::string();
}

}  // namespace

// The texts are collected first because both layouts need them. Usable artwork ends the function
// early; otherwise the sections are appended to one card from top to bottom, so the order of the
// blocks below is the order on screen.
ui::Element render_vc_card(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                           const core::JsonObject& scope, const core::JsonObject& ctx) {
    const renderer::RenderInput in{node, store, theme, scope, ctx, renderer::kNoHost};
    // The order of the keys is their priority: a node with both issuerName and issuer shows
    // issuerName.
    auto first_of = [&](std::initializer_list<std::string_view> keys) {
        for (auto k : keys)
            if (auto v = in.text(k)) return v;
        return std::optional<std::string>();
    };
    VcTexts t;
    t.title = in.text("title").value_or("Verifiable Credential");
    t.summary = in.text("summary");
    t.vc_type = in.text("vcType").value_or("Credential");
    t.vc_id = in.text("vcId");
    t.trust = trust_text(node, store, in.text("trustLevel"));
    t.issuer = first_of({"issuerMoniker", "issuerName", "issuer"});
    t.holder = in.text("holderMoniker");
    t.issued_at = in.text("issuedAt");
    t.expires_at = in.text("expiresAt");

    // The artwork replaces the whole card, so the badge, the sections and the footer do not appear
    // beside it.
    if (auto picture = template_card(node, store, t, theme)) return std::move(*picture);

    const bool stamp = is_stamp(node, store, t.vc_type);
    const auto colours = badge_colours(node, store, t.trust, theme, store.page_chrome().dark());
    // The wording may come from a prop while the colours still follow the trust text: a revoked
    // credential with the postmark "PARIS" reads "PARIS" in the danger colours. Only the fallback
    // is put in upper case; the props are shown as written.
    const std::string badge =
        first_of({"postmarkText", "denomination", "membershipTier", "clearance"})
            .value_or(runtime::unicode_upper(t.trust));

    auto card = card_frame(theme, 16, 10);
    // These calls override what card_frame set, so they have to come after it. On a dark page the
    // stamp keeps the theme's surface, since the fixed paper colour is a light one.
    if (stamp)
        card.rounded(4)
            .bg(Color::rgb(store.page_chrome().dark() ? theme.surface : 0xfbf7eeu))
            .border_color(Color::rgb(theme.accent));

    // Only inline SVG data is drawn here; a source with any other beginning is passed over.
    // Artwork that fails to rasterise leaves the card without a picture and the remaining sections
    // unchanged.
    if (auto art = in.text("artworkSrc"); art && art->starts_with("data:image/svg+xml"))
        if (auto picture = ui::render_svg_data_uri(*art))
            card.child(ui::img(picture->image).w_full().h(140));

    // The avatar is derived from the credential's id when there is one, and from the issuer's DID
    // otherwise. With neither, the header row starts directly with its text.
    auto identity = t.vc_id ? std::optional<std::string>(*t.vc_id) : std::nullopt;
    if (!identity)
        if (const auto* did = own_text(node, store, "issuerDid")) identity = *did;
    auto left = ui::div().flex_row().items_center().gap(8);
    if (identity)
        if (auto avatar = did_avatar(*identity, 30)) left.child(std::move(*avatar));
    left.child(text_line(in.text("stampSeries").value_or(t.vc_type), 10.5f, 400, theme.text_muted,
                         theme.font_mono));
    card.child(spread_row(std::move(left), pill_badge(badge, colours.background, colours.text), 8));

    card.child(text_line(t.title, 16, 700, theme.text, theme.font_heading));
    if (auto accent = first_of({"honorsOrGrade", "sealedPreview"}))
        card.child(text_line(*accent, 12, 600, theme.accent));
    if (t.summary) card.child(text_line(*t.summary, 12.5f, 400, theme.text_muted));

    if (auto venue = in.text("venue")) {
        // The separator is added only once something precedes it, so absent parts leave no gap:
        // gate "B" and seat "12" without a section give "B · 12". These details are shown only
        // together with a venue.
        std::string details;
        for (auto key : {"eventDate", "gate", "section", "seat"})
            if (auto v = in.text(key)) details += (details.empty() ? "" : " · ") + *v;
        card.child(ui::div()
                       .flex_col()
                       .p(10)
                       .gap(3)
                       .rounded(theme.radius_sm)
                       .bg(Color::rgb(theme.surface_muted))
                       .child(text_line(*venue, 12, 600, theme.text))
                       .child(text_line(details, 10.5f, 400, theme.text_muted, theme.font_mono)));
    }

    if (auto rule = in.text("guardDsl"))
        card.child(ui::div()
                       .p(8)
                       .rounded(theme.radius_sm)
                       .bg(Color::rgb(theme.surface_muted))
                       .child(text_line(*rule, 10.5f, 400, theme.text, theme.font_mono)));

    if (const auto* items = own_array(node, store, "lineItems")) {
        auto panel = ui::div()
                         .flex_col()
                         .p(10)
                         .gap(4)
                         .rounded(theme.radius_sm)
                         .bg(Color::rgb(theme.surface_muted));
        // An entry that is not an object still takes an empty row and one of the six positions, so
        // later entries do not move up.
        for (std::size_t i = 0; i < std::min(items->size(), kMaxRows); ++i) {
            const auto& item = (*items)[i];
            if (!item.is_object()) {
                panel.child(ui::div().flex_row().justify_between().gap(8));
                continue;
            }
            panel.child(label_value_row(member_or_empty(item, "label"), theme.text,
                                        member_or_empty(item, "amount"), theme.text_muted, theme));
        }
        // The total is the page's own text and is not summed from the rows. With eight items, six
        // rows appear and the total below them is still the figure given. Without line items there
        // is no panel and so no total.
        if (auto total = in.text("totalAmount")) {
            panel.child(ruled_row(6, theme.border)
                            .child(text_line("Total", 11.5f, 700, theme.text))
                            .child(text_line(*total, 12, 700, theme.accent, theme.font_mono)));
        }
        card.child(std::move(panel));
    }

    if (const auto* claims = own_array(node, store, "claims")) {
        auto column = ui::div().flex_col().gap(4);
        for (std::size_t i = 0; i < std::min(claims->size(), kMaxRows); ++i)
            column.child(label_value_row(member_or_empty((*claims)[i], "label"), theme.text_muted,
                                         member_or_empty((*claims)[i], "value"), theme.text,
                                         theme));
        card.child(std::move(column));
    }

    // The benefits are read only when there is no capabilities value at all; the two lists are
    // never merged.
    const auto* chips_value = runtime::PropReader(node, store).json("capabilities");
    if (!chips_value) chips_value = runtime::PropReader(node, store).json("benefits");
    if (const auto* chips = chips_value ? chips_value->if_array() : nullptr) {
        auto row = ui::div().flex_row().flex_wrap().gap(5);
        // Entries that are not strings are skipped but still use up a position: of seven entries
        // whose second is a number, five chips appear.
        for (std::size_t i = 0; i < std::min(chips->size(), kMaxRows); ++i)
            if (const auto* chip = (*chips)[i].if_string())
                row.child(pill_badge(*chip, theme.surface_muted, theme.text));
        card.child(std::move(row));
    }

    // The footer is appended even when nothing fills it. The holder takes the place of the
    // shortened credential id, and the issuer is added independently of both.
    auto footer = ruled_row(8, theme.border).flex_wrap().items_center().gap(8);
    if (t.holder)
        footer.child(text_line("Holder: " + *t.holder, 10.5f, 600, theme.text));
    else if (t.vc_id)
        footer.child(
            text_line(short_hash(*t.vc_id, 24), 10.5f, 400, theme.text_muted, theme.font_mono));
    // The issue date has no place of its own: it is shown only behind an issuer.
    if (t.issuer)
        footer.child(text_line(t.issued_at ? *t.issuer + " · " + *t.issued_at : *t.issuer, 10.5f,
                               400, theme.text_muted));
    card.child(std::move(footer));
    return card;
}

}  // namespace gallery_primitives
