// The named looks a view takes from its `variant`: token presets, applied for every token in
// order, then at most one whole-variant box preset.

#include <array>
#include <functional>
#include <string_view>

#include "render/renderer/css_values.hpp"
#include "render/renderer/view_parts.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_page_chrome.hpp"

namespace renderer::view {
namespace {

using ui::Element;

// Styles an element by looking up the view's variant in two tables that pair a name with a
// function. apply_token_presets runs the match for each word of the variant, so several looks can
// stack and a later word overrides what an earlier one set. apply_whole_variant_preset compares
// the entire string and runs one match at most, so a variant of several words gets no box preset.
// The functions share small helpers and overwrite the element's settings directly. Colours come
// from the theme, from light and dark pairs chosen by the page's dark mode, or are fixed.
struct Pair {
    std::uint32_t light, dark;  // 0xRRGGBBAA
    // The values carry alpha in the last two digits, so they must go through rgba; six-digit
    // colours elsewhere here go through rgb.
    ui::Color pick(bool dark_mode) const { return rgba(dark_mode ? dark : light); }
};

// A fill with a 1 px edge. set_fill also drops a gradient left by an earlier token.
void glass(Element& el, ui::Color fill, ui::Color edge) {
    set_fill(el, fill);
    el.border(1, edge);
}

// Shared by two presets, so a change here alters both. The fills are slightly see-through: 0xee is
// about 93 percent in light mode and 0xdc about 86 in dark.
void bento_card(Element& el, bool dark) {
    el.p(20).rounded(22).shadows(ui::shadow_md());
    glass(el, Pair{0xffffffee, 0x1c1e26dc}.pick(dark), Pair{0xffffffc4, 0xffffff24}.pick(dark));
}

// Takes fixed colours instead of asking for dark mode: the light and the dark card are two
// separate names in the table.
void realm_mini_card(Element& el, std::uint32_t fill, std::uint32_t edge) {
    el.flex_col().justify_center().gap(2).p(10).rounded(12);
    glass(el, rgba(fill), rgba(edge));
}

// A missing key or a value that isn't a string counts as no match, which lets callers fall back to
// their default.
bool scope_is(const ViewFacts& f, std::string_view key, std::string_view value) {
    const auto* v = f.scope.find(key);
    return v && v->if_string() && *v->if_string() == value;
}

// Starts with default colours and swaps in a full set for a known `wallpaper` value in the scope;
// an unknown value keeps the default.
void wallpaper(Element& el, const ViewFacts& f) {
    struct Colours {
        std::uint32_t light_from, light_to, dark_from, dark_to;
    };
    // The order is light from, light to, dark from, dark to. Each assignment replaces all four, so
    // no colour of another set can remain.
    Colours c{0x67b8ff, 0x2870ed, 0x0a1530, 0x162a58};
    if (scope_is(f, "wallpaper", "ocean")) c = {0x60a5fa, 0x2563eb, 0x081633, 0x0f2550};
    if (scope_is(f, "wallpaper", "sunset")) c = {0xfda4af, 0xfb923c, 0x24101a, 0x3b1818};
    bool dark = f.store.page_chrome().dark();
    set_gradient(el, 132, {rgb(dark ? c.dark_from : c.light_from), 0},
                 {rgb(dark ? c.dark_to : c.light_to), 1});
}

using Preset = void (*)(Element&, const ViewFacts&);

// A plain function pointer is enough because the lambdas in the tables capture nothing; what they
// need comes in through ViewFacts.
struct Named {
    std::string_view name;
    Preset apply;
};

// The order of this table has no effect, since the names differ; the order of the words in the
// variant decides which preset runs last.
const Named kTokenPresets[] = {
    {"card",
     [](Element& el, const ViewFacts& f) {
         el.p(20)
             .rounded(f.theme.radius_md)
             .border(1, rgb(f.theme.border))
             .shadows(ui::shadow_xs());
         set_fill(el, rgb(f.theme.surface_raised));
     }},
    {"wm-bento-card",
     [](Element& el, const ViewFacts& f) { bento_card(el, f.store.page_chrome().dark()); }},
    {"bento-widget-card",
     [](Element& el, const ViewFacts& f) {
         bento_card(el, f.store.page_chrome().dark());
         // Added on top of the shared card, so it has to stay out of bento_card, which
         // "wm-bento-card" uses without a minimum height.
         el.min_h(280);
     }},
    {"computer-menubar",
     [](Element& el, const ViewFacts& f) {
         bool dark = f.store.page_chrome().dark();
         // Being absolute, the bar takes no room in its parent's flow. It is pinned on three
         // sides, and the height of 48 sets where it ends.
         el.absolute().top(0).left(0).right(0).occlude().flex_row().shrink(0).w_full().h(48);
         el.items_center().justify_between().px(22);
         // Lets what lies behind show through: alpha 0x57 is about 34 percent in light mode, 0x7a
         // about 48 in dark.
         set_fill(el, Pair{0xffffff57, 0x1216227a}.pick(dark));
         set_border_side(el, 2, 1, Pair{0xffffff44, 0xffffff1f}.pick(dark));
     }},
    {"computer-dock",
     [](Element& el, const ViewFacts& f) {
         // A dock on the left or right stacks its entries; another position, or none in the scope,
         // gives a row.
         bool column = scope_is(f, "dockPos", "left") || scope_is(f, "dockPos", "right");
         el.direction(column ? ui::FlexDirection::Column : ui::FlexDirection::Row).occlude();
         el.shrink(0).items_center().justify_center().gap(8).py(10).px(16).rounded(24);
         el.shadows(ui::shadow_lg());
         glass(el, Pair{0xffffffb8, 0x1c1e26b8}.pick(f.store.page_chrome().dark()),
               Pair{0xffffff99, 0xffffff28}.pick(f.store.page_chrome().dark()));
     }},
    {"computer-desktop-shell",
     [](Element& el, const ViewFacts& f) {
         // Overrides the gap from base_container, which is 8 for this variant by default, so the
         // shell's children touch.
         el.gap(0);
         wallpaper(el, f);
     }},
    {"computer-overview-card",
     [](Element& el, const ViewFacts& f) {
         // This border sets its colour too. In "computer-overview-card computer-card-active" the
         // second word recolours it with the accent; with the words swapped, this line would put
         // the theme's colour back.
         el.w_full().p(16).rounded(16).border(1, rgb(f.theme.border));
         set_fill(el, rgb(f.theme.surface));
     }},
    {"computer-card-active",
     [](Element& el, const ViewFacts& f) { el.border_color(rgb(f.theme.accent)); }},
    {"computer-mini-preview",
     [](Element& el, const ViewFacts& f) {
         el.w_full().h(108).p(10).rounded(10).border(1, rgb(f.theme.border));
         // The first child goes to the top edge and the last to the bottom one, within the fixed
         // height of 108.
         el.flex_col().justify_between();
         set_fill(el, rgb(f.theme.surface_muted));
     }},
    {"computer-assistant-rail",
     [](Element& el, const ViewFacts& f) {
         // The zero minimum height lets the rail stay as tall as its parent when its content is
         // longer.
         el.w(340).h_full().min_h(0);
         set_fill(el, rgb(f.theme.surface_muted));
         set_border_side(el, 3, 1, rgb(f.theme.border));
     }},
    {"realm-omni-bar",
     [](Element& el, const ViewFacts&) {
         // Fills a narrow parent, stops at 740 in a wide one, and is then centred by the automatic
         // margins.
         el.w_full().max_w(740).mx_auto().flex_row().items_center().gap(10).py(8).px(16);
         // A radius far above half the height gives fully round ends; the same 999 makes circles
         // of square boxes further down.
         el.rounded(999);
         glass(el, rgba(0x0f172ab8), rgba(0xffffff33));
     }},
    {"realm-mini-card",
     [](Element& el, const ViewFacts&) { realm_mini_card(el, 0xffffffde, 0xffffffb8); }},
    {"realm-mini-card-dark",
     [](Element& el, const ViewFacts&) { realm_mini_card(el, 0x0f172ae0, 0xffffff24); }},
    {"realm-mini-dock",
     [](Element& el, const ViewFacts&) {
         el.mx_auto().py(4).px(14).rounded(999);
         glass(el, rgba(0x0f172a80), rgba(0xffffff33));
     }},
    {"realm-peer-card",
     [](Element& el, const ViewFacts&) {
         el.flex_col().gap(8).p(12).rounded(14);
         glass(el, rgba(0xffffff12), rgba(0xffffff24));
     }},
    {"realm-mini-menubar",
     [](Element& el, const ViewFacts&) {
         el.flex_row().items_center().justify_between().py(4).px(10).rounded(8);
         glass(el, rgba(0x0f172a66), rgba(0xffffff24));
     }},
    {"realm-mini-bento",
     [](Element& el, const ViewFacts&) {
         // Two columns that grow from a zero basis, so the grid takes the room its siblings leave
         // rather than its content's height.
         el.grid_cols(2).gap(8).grow(1).shrink(1).basis(ui::Length::pct(0));
     }},
    {"realm-mini-desktop-preview",
     [](Element& el, const ViewFacts&) {
         // Takes the leftover room but won't drop below a height of 270.
         el.flex_col().grow(1).shrink(1).basis(ui::Length::pct(0)).min_h(270).p(12).rounded(16);
         el.justify_between().gap(10);
         // The fill is opaque and goes through rgb, while the edge has alpha and needs rgba.
         glass(el, rgb(0x2563eb), rgba(0xffffff3d));
     }},
    {"realm-hero-screen",
     [](Element& el, const ViewFacts&) {
         el.w(620).min_h(370).flex_col().gap(12).p(16).rounded(24).shadows(ui::shadow_lg());
         glass(el, rgba(0x0f172ad9), rgba(0xffffff48));
     }},
    {"realm-side-screen",
     [](Element& el, const ViewFacts&) {
         // The height follows the content between 280 and 540; what goes beyond is clipped.
         el.w(300).min_h(280).max_h(540).overflow_hidden().flex_col().p(18).rounded(22);
         // Fades the whole element with its content, on top of the fill's own alpha: 0xa6 is about
         // 0.65, so the fill ends up near 0.65 * 0.82 = 0.53.
         el.opacity(0.82f);
         glass(el, rgba(0x0f172aa6), rgba(0xffffff26));
     }},
    {"realm-coverflow-stage",
     [](Element& el, const ViewFacts&) {
         el.w_full().h_full();
         set_fill(el, rgb(0x040712));
     }},
    {"realm-coverflow-track",
     [](Element& el, const ViewFacts&) {
         el.flex_row().items_center().justify_center().gap(28).grow(1).shrink(1);
         // The row may be wider than the view, so the track clips it; the zero minimum height lets
         // it shrink with its parent.
         el.basis(ui::Length::pct(0)).min_h(0).w_full().overflow_hidden();
     }},
    {"realm-lockscreen-card",
     [](Element& el, const ViewFacts&) { set_fill(el, rgba(0x1e3a8ab8)); }},
    {"macos-dark-widget",
     [](Element& el, const ViewFacts&) {
         el.flex_col().grow(1).shrink(1).basis(ui::Length::pct(0)).w_full().p(20).rounded(18);
         glass(el, rgb(0x131c31), rgba(0xffffff1f));
     }},
    {"icloud-profile-avatar",
     [](Element& el, const ViewFacts& f) {
         // Equal sides and a radius above half of 88 make a circle.
         el.w(88).h(88).rounded(999).flex().items_center().justify_center();
         set_fill(el, Pair{0xffffffbf, 0x262c3ed8}.pick(f.store.page_chrome().dark()));
         el.border(6, Pair{0xffffff6b, 0xffffff14}.pick(f.store.page_chrome().dark()));
     }},
    {"icloud-app-group-grid",
     [](Element& el, const ViewFacts&) {
         // A wrapping flex row, not a grid, so entries keep their own widths and don't line up in
         // columns.
         el.flex_row().flex_wrap().items_center().gap(18).w_full();
     }},
    {"desktop-zoom-in", [](Element& el, const ViewFacts&) { el.p(24); }},
};

// ---- whole-variant box presets ----

void bar(Element& el, const ViewFacts& f) {
    // Sets no direction: both names that use it are in kRowVariants, so base_container has already
    // made a row. A new name using it needs an entry there, or justify_between would spread its
    // children vertically.
    el.w_full().justify_between().py(8).px(14);
    set_fill(el, rgb(f.theme.surface));
    set_border_side(el, 2, 1, rgb(f.theme.border));
}

// Spreads children along whatever direction the element already has; for "app-shell-prop-row" that
// is the row from read_layout_facts.
void full_width_between(Element& el, const ViewFacts&) {
    el.w_full().justify_between();
}

// The padding of 2 goes with a default gap of 3, which default_gap gives both capsule variants.
void muted_capsule(Element& el, const ViewFacts& f) {
    el.p(2).rounded(999).border(1, rgb(f.theme.border));
    set_fill(el, rgb(f.theme.surface_muted));
}

// Centres on both axes, so it works for a row and a column alike, and it replaces the alignment
// from base_container.
void centred(Element& el) {
    el.items_center().justify_center();
}

// The minimum height leaves room to centre short content vertically; the gap of 12 replaces the
// container's.
void linkwell_panel(Element& el, const ViewFacts&) {
    el.w_full().min_h(120).py(16).gap(12);
    centred(el);
}

// Works on packed colours without alpha, so callers pass the result on to rgb, not rgba.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, float t) {
    return blend_rgb(a, b, t);
}

// These names are matched against the whole variant. Many rely on facts from read_layout_facts,
// such as row direction, which come from separate lists of the same names; renaming an entry means
// renaming it there too.
const Named kBoxPresets[] = {
    // Application chrome and workspace.
    {"app-shell-bar", bar},
    {"app-gallery-masthead", bar},
    {"app-shell-prop-row", full_width_between},
    {"app-shell-prop-group",
     [](Element& el, const ViewFacts& f) {
         el.w_full().py(8).px(2);
         set_border_side(el, 2, 1, rgb(f.theme.border));
     }},
    {"app-shell-prop-group-header", full_width_between},
    {"app-shell-inspector-header", full_width_between},
    {"app-shell-section-header", full_width_between},
    {"app-shell-preview-stage",
     [](Element& el, const ViewFacts& f) {
         // Relative makes the stage the box for absolute children, and the clip cuts them off at
         // its edges.
         el.relative().w_full().h(180).overflow_hidden().rounded(10);
         set_fill(el, rgb(f.theme.surface_muted));
     }},
    {"app-photo-tile",
     [](Element& el, const ViewFacts& f) {
         el.relative().w(164).h(122).overflow_hidden().rounded(10).border(1, rgb(f.theme.border));
         set_fill(el, rgb(f.theme.surface_muted));
     }},
    {"app-zoom-capsule", muted_capsule},
    {"app-segmented-track", muted_capsule},
    {"folder-pocket-card",
     [](Element& el, const ViewFacts& f) {
         el.w(184).p(12).rounded(12).border(1, rgb(f.theme.border));
         set_fill(el, rgb(f.theme.surface_muted));
     }},
    {"fluid-workspace-toolbar",
     [](Element& el, const ViewFacts& f) {
         // This toolbar isn't in kRowVariants, so unlike `bar` it must set the row direction
         // itself.
         el.direction(ui::FlexDirection::Row).shrink(0).w_full().items_center().justify_between();
         el.py(8).px(14);
         set_fill(el, rgb(f.theme.surface));
         set_border_side(el, 2, 1, rgb(f.theme.border));
     }},
    {"fluid-workspace-rail",
     [](Element& el, const ViewFacts& f) {
         // The variant is on the list in scrolls_vertically, and the zero minimum height is what
         // lets it be shorter than its content and scroll. The border goes on the right side,
         // while the inspector below draws its own on the left.
         el.w(224).h_full().min_h(0).p(12);
         set_fill(el, rgb(f.theme.surface_muted));
         set_border_side(el, 1, 1, rgb(f.theme.border));
     }},
    {"fluid-workspace-inspector",
     [](Element& el, const ViewFacts& f) {
         el.w(300).h_full().min_h(0).p(14);
         set_fill(el, rgb(f.theme.surface));
         set_border_side(el, 3, 1, rgb(f.theme.border));
     }},
    {"fluid-workspace-stage",
     [](Element& el, const ViewFacts& f) {
         // Takes the width its siblings leave. Without the zero minimum width, wide content could
         // push them out of the row.
         el.grow(1).shrink(1).basis(ui::Length::pct(0)).min_w(0).min_h(0).h_full().p(18);
         set_fill(el, rgb(f.theme.bg));
     }},
    {"fluid-workspace-body",
     [](Element& el, const ViewFacts&) {
         // Clips at its own edge; the rail, stage and inspector variants scroll by themselves.
         el.grow(1).shrink(1).basis(ui::Length::pct(0)).min_h(0).w_full().overflow_hidden();
     }},
    {"nav-sidebar",
     [](Element& el, const ViewFacts& f) {
         // No shrinking keeps the sidebar at 220 when its siblings need room. The gap of 4
         // replaces the one from base_container.
         el.w(220).shrink(0).h_full().min_h(0).py(14).px(10).gap(4);
         set_fill(el, rgb(f.theme.surface_muted));
         set_border_side(el, 1, 1, rgb(f.theme.border));
     }},
    {"nav-group", [](Element& el, const ViewFacts&) { el.w_full().gap(2).mb(10); }},
    {"flush-row",
     [](Element& el, const ViewFacts& f) {
         el.w_full().py(8).px(10);
         set_border_side(el, 2, 1, rgb(f.theme.border));
     }},
    // Showcase surfaces.
    {"abstract-art-stage",
     [](Element& el, const ViewFacts& f) {
         const auto& t = f.theme;
         bool dark = f.store.page_chrome().dark();
         // c1 and c2 are the gradient's two stops and c3 is the border. Dark mode derives the
         // first stop from the theme's accent, while light mode starts from a fixed colour, so a
         // new accent doesn't change that stop there.
         auto c1 = dark ? blend(t.accent, t.surface, 0.16f) : blend(0xa2f2d4, t.surface, 0.28f);
         auto c2 = dark ? blend(t.accent_bg, t.bg, 0.78f) : blend(t.accent_bg, t.surface, 0.62f);
         auto c3 = dark ? blend(t.accent, t.border, 0.28f) : blend(t.accent, t.border, 0.20f);
         el.overflow_hidden().p(32).gap(15).rounded(t.radius_lg).border(1, rgb(c3));
         el.shadows(ui::shadow_md());
         set_gradient(el, 155, {rgb(c1), 0}, {rgb(c2), 1});
     }},
    {"hero-canvas",
     [](Element& el, const ViewFacts& f) {
         const auto& t = f.theme;
         bool dark = f.store.page_chrome().dark();
         auto c1 = blend(t.accent, t.surface, dark ? 0.16f : 0.14f);
         // In dark mode the gradient ends in the exact page background from the theme, so the
         // lower stop isn't blended.
         auto c2 = dark ? t.bg : blend(t.accent_bg, t.surface, 0.68f);
         el.w_full().min_h(380).overflow_hidden().text_align(ui::TextAlign::Center);
         centred(el);
         el.py(64).px(48).gap(16).rounded(t.radius_lg).shadows(ui::shadow_md());
         el.border(1, rgb(blend(t.border, t.bg, 0.48f)));
         set_gradient(el, 180, {rgb(c1), 0}, {rgb(c2), 1});
     }},
    {"writing-sheet",
     [](Element& el, const ViewFacts& f) {
         const auto& t = f.theme;
         // Full width up to 768, then centred, like the omni bar above.
         el.w_full().max_w(768).mx_auto().py(34).px(36).gap(15).rounded(t.radius_lg);
         el.border(1, rgb(blend(t.border, t.bg, 0.68f))).shadows(ui::shadow_sm());
         set_fill(el, rgb(t.surface));
     }},
    {"moment-echo",
     [](Element& el, const ViewFacts& f) {
         const auto& t = f.theme;
         el.py(14).px(22).gap(6).rounded(t.radius_md);
         el.border(1, rgb(blend(t.accent, t.surface, 0.18f)));
         set_fill(el, rgb(blend(t.accent_bg, t.surface, 0.58f)));
     }},
    {"cadence-whisper",
     [](Element& el, const ViewFacts& f) {
         // The variant is in neither the row nor the wrap list, so both are set on the element
         // here; f.row and f.wrap stay as they were, and code that reads them sees the values from
         // read_layout_facts.
         el.direction(ui::FlexDirection::Row).flex_wrap();
         centred(el);
         el.py(6).px(12).gap(18).text_size(f.theme.caption_size);
         el.text_color(rgb(f.theme.text_muted));
     }},
    {"collector-plinth",
     [](Element& el, const ViewFacts& f) {
         const auto& t = f.theme;
         el.overflow_hidden().p(28).gap(14).items_center().text_align(ui::TextAlign::Center);
         el.rounded(t.radius_md).border(1, rgb(t.border)).shadows(ui::shadow_sm());
         // Runs from a tint of the accent to the plain surface, so the end of the plinth matches
         // other surfaces of the theme.
         set_gradient(el, 180, {rgb(blend(t.accent, t.surface, 0.14f)), 0}, {rgb(t.surface), 1});
     }},
    {"scaffold-hero",
     [](Element& el, const ViewFacts& f) {
         const auto& t = f.theme;
         el.p(22).rounded(t.radius_lg).border(1, rgb(t.border));
         // The last stop sits at 0.55, and the surface colour holds from there on, so the tint
         // covers roughly the first half.
         set_gradient(el, 135, {rgb(blend(t.accent, t.surface, 0.14f)), 0},
                      {rgb(t.surface), 0.55f});
     }},
    {"scaffold-app-shell",
     [](Element& el, const ViewFacts& f) {
         const auto& t = f.theme;
         // Slightly rounder than the theme's large radius; the clip makes the content follow the
         // corners.
         el.overflow_hidden().rounded(t.radius_lg + 4).border(1, rgb(t.border));
         el.shadows(ui::shadow_lg());
         set_gradient(el, 155, {rgb(blend(t.accent, t.surface, 0.12f)), 0},
                      {rgb(t.surface), 0.45f});
     }},
    {"hairline-frame",
     [](Element& el, const ViewFacts& f) {
         const auto& t = f.theme;
         el.w_full().p(24).rounded(t.radius_md).border(1, rgb(blend(t.border, t.bg, 0.82f)));
         set_fill(el, rgb(blend(t.surface, t.bg, 0.88f)));
     }},
    {"specimen-card",
     [](Element& el, const ViewFacts& f) {
         const auto& t = f.theme;
         el.w_full().p(26).rounded(t.radius_md).border(1, rgb(t.border)).shadows(ui::shadow_sm());
         set_fill(el, rgb(t.surface));
         // Computed now and captured by value, because the hover function runs later, when the
         // reference to the theme may no longer be valid.
         auto hover = rgb(blend(t.border, t.accent, 0.56f));
         // Changes the four colours and no width, so hovering doesn't move the layout.
         el.hover([hover](ui::Style& s) { s.border_color = {hover, hover, hover, hover}; });
     }},
    {"stat-strip-flush",
     [](Element& el, const ViewFacts& f) {
         // As with "cadence-whisper", row and wrap are set here because no list names this
         // variant.
         el.direction(ui::FlexDirection::Row).flex_wrap().w_full().justify_between().py(14).gap(20);
         // Lines at the top and bottom only, drawn one by one because `border` would close the
         // sides as well.
         set_border_side(el, 0, 1, rgb(f.theme.border));
         set_border_side(el, 2, 1, rgb(f.theme.border));
     }},
    {"status-strip",
     [](Element& el, const ViewFacts& f) {
         el.w_full().py(8);
         set_border_side(el, 2, 1, rgb(f.theme.border));
     }},
    {"mobile-device-frame",
     [](Element& el, const ViewFacts& f) {
         const auto& t = f.theme;
         // A fixed size in pixels, whatever the window. The clip set below keeps the content
         // inside the rounded corners.
         el.w(390).h(680).mx_auto().rounded(34).text_color(rgb(t.text)).border(4, rgb(t.border));
         el.shadows(ui::shadow_lg()).overflow_hidden().gap(0);
         set_fill(el, rgb(t.surface));
     }},
    {"vertical-video-feed",
     [](Element& el, const ViewFacts&) {
         // No gap, so the items follow each other directly. The variant also scrolls vertically,
         // which needs the zero minimum height to work inside a flex parent.
         el.grow(1).shrink(1).basis(ui::Length::pct(0)).w_full().h_full().min_h(0).gap(0);
     }},
    {"margin-note",
     [](Element& el, const ViewFacts& f) {
         el.w_full().p(14).rounded(f.theme.radius_sm).border(1, rgb(f.theme.border));
         set_fill(el, rgb(f.theme.surface_muted));
     }},
    // Sign-in surfaces.
    {"auth-icon-row",
     [](Element& el, const ViewFacts&) {
         el.w_full().gap(12);
         // As a wrapping row this variant gets stretched items from base_container; this call
         // changes them to centred.
         centred(el);
     }},
    {"login-emblem",
     [](Element& el, const ViewFacts&) {
         // Makes the emblem the box in which absolute children are placed.
         el.relative();
         centred(el);
     }},
    {"login-logo-disc",
     [](Element& el, const ViewFacts&) {
         el.rounded(999).overflow_hidden();
         centred(el);
     }},
    {"linkwell-qr-plate",
     [](Element& el, const ViewFacts& f) {
         el.p(14).rounded(16).border(1, rgb(f.theme.border));
         // White under every theme, unlike the border, so the plate stays light in dark mode.
         set_fill(el, rgb(0xffffff));
         centred(el);
     }},
    {"linkwell-status-ring",
     [](Element& el, const ViewFacts& f) {
         // A circle of 72 with a thicker ring in the accent colour.
         el.w(72).h(72).rounded(999).border(2, rgb(f.theme.accent));
         set_fill(el, rgb(f.theme.accent_bg));
         centred(el);
     }},
    {"linkwell-loading", linkwell_panel},
    {"linkwell-result", linkwell_panel},
};

// Adding or removing an entry stops the build until the count is changed too, so a preset can't
// drop out unnoticed.
static_assert(std::size(kTokenPresets) == 27);
static_assert(std::size(kBoxPresets) == 42);

}  // namespace

void apply_token_presets(Element& el, const ViewFacts& f) {
    // Words without an entry are skipped, so a variant may carry names that other code reads. A
    // repeated word runs its preset again.
    for_each_token(f.variant, [&](std::string_view token) {
        for (const auto& p : kTokenPresets)
            if (p.name == token) p.apply(el, f);
    });
}

void apply_whole_variant_preset(Element& el, const ViewFacts& f) {
    // The first match ends the search. The comparison is exact: a space before or after the name
    // is enough to miss it, and the element then stays as it was.
    for (const auto& p : kBoxPresets)
        if (p.name == f.variant) return p.apply(el, f);
}

}  // namespace renderer::view
