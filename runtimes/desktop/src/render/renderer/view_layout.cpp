// Layout facts, the base container, sizing and the CSS-subset style props of a view.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "render/renderer/css_values.hpp"
#include "render/renderer/page_tree.hpp"
#include "render/renderer/view.hpp"
#include "render/renderer/view_parts.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/unicode_text.hpp"
#include "ui/svg/svg_raster.hpp"

namespace renderer::view {

// Turns a view's props, `style` and `layout` objects into settings on a ui::Element.
// read_layout_facts runs first and stores direction, gap, wrapping and columns in ViewFacts;
// base_container builds the flex box from them, and the apply_ functions then change that element
// in place. Later setters overwrite earlier ones, so the order of calls decides which source wins.
// A value that can't be read is mostly dropped, which leaves the element as the previous step made
// it. The string views handed around point into the JSON, which has to outlive them.
bool is_token_space(std::string_view text, std::size_t& pos) {
    // Decoding moves pos past the character, and nothing else advances the loop in for_each_token.
    // A failed decode counts as no white space, so those bytes stay inside the token.
    auto c = runtime::decode_utf8_at(text, pos);
    return c && runtime::is_unicode_whitespace(*c);
}

// Compares whole tokens: "card" is found in "card wide" but not in "wm-bento-card".
bool has_token(std::string_view variant, std::string_view token) {
    bool found = false;
    for_each_token(variant, [&](std::string_view t) { found = found || t == token; });
    return found;
}

// A null object reads like one without the key, so callers can pass f.style or f.layout unchecked
// and chain lookups.
const core::JsonValue* member(const core::JsonObject* object, std::string_view key) {
    return object ? object->find(key) : nullptr;
}

// The result is a view into the JSON string, not a copy. A value of another type reads as absent,
// so a style gap written as the number 12 is ignored where the string "12px" is wanted.
std::optional<std::string_view> member_str(const core::JsonObject* object, std::string_view key) {
    const auto* v = member(object, key);
    if (const auto* s = v ? v->if_string() : nullptr) return std::string_view(*s);
    return std::nullopt;
}

const core::JsonObject* member_object(const core::JsonObject* object, std::string_view key) {
    const auto* v = member(object, key);
    return v ? v->if_object() : nullptr;
}

// Colour and gradient are separate fields of the style, so this setter and set_gradient each reset
// the other's field. Writing one field directly would leave both set.
void set_fill(ui::Element& el, ui::Color c) {
    el.style.clear_gradient();
    el.style.background = c;
}

void set_gradient(ui::Element& el, float angle, ui::GradientStop from, ui::GradientStop to) {
    el.style.background = ui::Color{};
    el.style.gradient_mut() = ui::LinearGradient{angle, {from, to}};
}

// Touches one side and leaves the width and colour of the other three, so calls for different
// sides add up. A number outside 0 to 2 lands on the left side.
void set_border_side(ui::Element& el, int side, float width, ui::Color c) {
    auto& w = el.style.border_width;
    auto& col = el.style.border_color;
    switch (side) {
        case 0:
            w.top = width, col.top = c;
            break;
        case 1:
            w.right = width, col.right = c;
            break;
        case 2:
            w.bottom = width, col.bottom = c;
            break;
        default:
            w.left = width, col.left = c;
            break;
    }
}

namespace {

// An absent value equals nothing, not even an empty `want`.
bool is(std::optional<std::string_view> v, std::string_view want) {
    return v && *v == want;
}

// A JSON integer of 0 or more.
std::optional<std::uint64_t> non_negative_int(const core::JsonValue* v) {
    if (const auto* u = v ? v->if_u64() : nullptr) return *u;
    return std::nullopt;
}

// Takes a plain count or an object of counts per breakpoint, where the widest readable one wins:
// {"sm": 1, "lg": 4} gives 4. The window's real width plays no part.
std::optional<int> layout_columns(const core::JsonObject* layout) {
    const auto* v = member(layout, "columns");
    std::optional<std::uint64_t> n = non_negative_int(v);
    if (!n)
        if (const auto* obj = v ? v->if_object() : nullptr)
            for (std::string_view k : {"lg", "md", "sm"})
                if ((n = non_negative_int(obj->find(k)))) break;
    if (!n) return std::nullopt;
    // Clamped while still 64 bits wide, so a huge count can't overflow the int: 0 becomes 1 and 20
    // becomes 12.
    return int(std::clamp<std::uint64_t>(*n, 1, 12));
}

// A text search, not a grid parser: "repeat(3, 1fr)" gives 3 and "200px repeat(2, 1fr)" gives 2,
// while "1fr 1fr" or "repeat(5, 1fr)" gives nothing.
std::optional<int> template_columns(std::optional<std::string_view> tmpl) {
    if (!tmpl) return std::nullopt;
    for (auto [text, n] :
         {std::pair{"repeat(12,", 12}, {"repeat(4,", 4}, {"repeat(3,", 3}, {"repeat(2,", 2}})
        if (tmpl->find(text) != std::string_view::npos) return n;
    return std::nullopt;
}

// Compared with the whole variant string, so a listed name followed by a second token doesn't make
// a row through this list.
constexpr std::string_view kRowVariants[] = {"app-shell-bar",
                                             "auth-icon-row",
                                             "app-shell-bar-brand",
                                             "app-segmented-track",
                                             "fluid-workspace-body",
                                             "app-gallery-masthead",
                                             "app-shell-bar-center",
                                             "app-shell-volume-row",
                                             "app-shell-bar-utility",
                                             "app-zoom-capsule",
                                             "app-filter-chips",
                                             "app-shell-prop-row",
                                             "folder-pocket-grid",
                                             "app-shell-section-header",
                                             "app-shell-inspector-header",
                                             "app-shell-inspector-header-left"};

// These names are in kRowVariants too, and have to be: base_container looks at wrapping just for
// rows.
constexpr std::string_view kWrapVariants[] = {"auth-icon-row", "folder-pocket-grid",
                                              "app-filter-chips"};

template <std::size_t N>
bool one_of(std::string_view v, const std::string_view (&set)[N]) {
    return std::find(std::begin(set), std::end(set), v) != std::end(set);
}

// The last resort of read_layout_facts, in pixels, for when neither the style nor the layout gives
// a readable gap.
float default_gap(std::string_view variant) {
    if (variant == "fluid-workspace-body" || variant == "fluid-workspace-shell") return 0;
    if (variant == "app-zoom-capsule" || variant == "app-segmented-track") return 3;
    if (variant == "folder-pocket-grid") return 10;
    return 8;
}

std::optional<float> gap_token(std::optional<std::string_view> t) {
    if (!t) return std::nullopt;
    for (auto [name, px] : {std::pair{"none", 0.f},
                            {"xs", 6.f},
                            {"sm", 10.f},
                            {"md", 14.f},
                            {"lg", 20.f},
                            {"xl", 28.f}})
        if (*t == name) return px;
    return std::nullopt;
}

// The whole string must be a number: "1.5" gives 1.5, but "1px", " 1" and "" give nothing.
std::optional<float> parse_number(std::string_view s) {
    float v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars also accepts "inf" and "nan", hence the isfinite test.
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The words are views into `text`, which must outlive the vector.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    for_each_token(text, [&](std::string_view w) { out.push_back(w); });
    return out;
}

// A size bound of the `size` prop: px as a number or CSS length, or a named width.
std::optional<float> size_bound(const core::JsonValue* v) {
    if (!v) return std::nullopt;
    if (v->is_number()) {
        double d = v->as_f64();
        // A negative number is refused rather than raised to 0, so the caller sets no bound at
        // all.
        if (std::isfinite(d) && d >= 0) return float(d);
        return std::nullopt;
    }
    const auto* s = v->if_string();
    if (!s) return std::nullopt;
    // Names are tried before lengths: "md" gives 720, while "240px" falls through to parse_css_px.
    for (auto [name, px] :
         {std::pair{"xs", 360.f}, {"sm", 480.f}, {"md", 720.f}, {"lg", 960.f}, {"xl", 1180.f}})
        if (*s == name) return px;
    if (auto px = parse_css_px(*s); px && std::isfinite(*px) && *px >= 0) return px;
    return std::nullopt;
}

// Full becomes 100 percent and Pixels a fixed length; with another kind the element keeps its
// size.
void apply_size_length(ui::Element& el, const core::JsonValue* v, bool width) {
    if (!v) return;
    auto len = size_length(*v);
    std::optional<ui::Length> l;
    if (len.kind == SizeLength::Kind::Full) l = ui::Length::pct(100);
    if (len.kind == SizeLength::Kind::Pixels) l = ui::Length::px(len.px);
    if (!l) return;
    if (width)
        el.w(*l);
    else
        el.h(*l);
}

// Reads the `flex` shorthand in two forms. "0 0 240px" pins the width to 240 and forbids
// shrinking. A first number above 0 makes the view grow by that factor. Anything else, such as
// "none", leaves the element alone.
void apply_flex(ui::Element& el, const ViewFacts& f, std::string_view value) {
    auto t = runtime::trim_unicode_whitespace(value);
    auto w = words(t);
    // Matched as text and finished here, so "0 0 auto" ends without a change instead of going on
    // to the grow rules.
    if (t.starts_with("0 0 ")) {
        if (w.size() >= 3)
            if (auto px = parse_css_px(w[2])) el.w(*px).shrink(0);
        return;
    }
    // "0 1 auto" is the initial value: a first word of 0 changes nothing, since zeroing the basis
    // and the minimum width would collapse the child.
    auto grow = w.empty() ? std::nullopt : parse_number(w[0]);
    if (!grow || *grow <= 0) return;
    // With a zero basis, siblings in a row share its width by their grow factors rather than by
    // content. The zero minimums let them shrink below their content instead of overflowing the
    // row.
    if (f.parent_is_row) el.basis(ui::Length::px(0)).min_w(0).min_h(0);
    el.grow(*grow);
    // The third word becomes a minimum width, replacing the zero set above, capped at 340: "1 1
    // 320px" gives 320 and "1 1 500px" gives 340.
    if (w.size() >= 3 && f.row)
        if (auto px = parse_css_px(w[2]); px && *px > 0) el.min_w(std::min(*px, 340.f));
}

void apply_padding(ui::Element& el, std::string_view value) {
    auto t = runtime::trim_unicode_whitespace(value);
    // These functions may hold spaces and commas, so they are parsed whole before the text is
    // split into words. The one length goes to the four sides; a percentage is refused.
    if (t.starts_with("clamp(") || t.starts_with("var(")) {
        if (auto l = parse_css_length(t); l && l->unit != ui::Length::Unit::Percent)
            el.padding({*l, *l, *l, *l});
        return;
    }
    // Words that don't read as pixels are dropped before the count picks the form. The order is
    // top, right, bottom, left, so "8px 16px" gives 8, 16, 8, 16. No readable word, or more than
    // four, leaves the padding as it was.
    std::vector<float> v;
    for (auto word : words(t))
        if (auto px = parse_css_px(word)) v.push_back(*px);
    auto P = [](float x) { return ui::Length::px(x); };
    switch (v.size()) {
        case 1:
            el.p(v[0]);
            break;
        case 2:
            el.padding({P(v[0]), P(v[1]), P(v[0]), P(v[1])});
            break;
        case 3:
            el.padding({P(v[0]), P(v[1]), P(v[2]), P(v[1])});
            break;
        case 4:
            el.padding({P(v[0]), P(v[1]), P(v[2]), P(v[3])});
            break;
        default:
            break;
    }
}

// A two-stop gradient with a light and a dark colour for each stop. The colours have six digits
// because they go through rgb, and the positions are fractions of the gradient's length.
struct Scrim {
    std::string_view name;
    float angle;
    std::uint32_t from_light, from_dark;
    float from_at;
    std::uint32_t to_light, to_dark;
    float to_at;
};

// A scrim replaces the background, since set_gradient clears the plain colour. An unknown name
// changes nothing.
void apply_scrim(ui::Element& el, std::string_view name, bool dark) {
    // This one ignores dark mode and uses eight digits for alpha: from 0x05, about 2 percent, at
    // 0.24 to 0xec, about 93 percent, at the end.
    if (name == "bottom-dark") {
        set_gradient(el, 180, {rgba(0x04141105), 0.24f}, {rgba(0x041411ec), 1.f});
        return;
    }
    static constexpr Scrim kScrims[] = {
        {"mint-orb", 145, 0xb4f4db, 0x16443a, 0, 0xf6fcfa, 0x081715, 0.78f},
        {"mint-wash", 130, 0xfcfdfc, 0x061211, 0.15f, 0xe8f9f2, 0x0b231e, 1.f},
    };
    for (const auto& s : kScrims)
        if (s.name == name)
            set_gradient(el, s.angle, {rgb(dark ? s.from_dark : s.from_light), s.from_at},
                         {rgb(dark ? s.to_dark : s.to_light), s.to_at});
}

// "none" in any case and "0" draw no border.
bool no_border(std::string_view value) {
    auto t = runtime::trim_unicode_whitespace(value);
    return t == "0" || runtime::ascii_lower(t) == "none";
}

// Goes from general to specific: `border` sets the four sides, the side keys then override their
// own side, and borderColor recolours last. A drawn border is 1 wide whatever width the string
// names.
void apply_borders(ui::Element& el, const ViewFacts& f) {
    const auto* style = f.style;
    auto theme_border = rgb(f.theme.border);
    if (auto border = member_str(style, "border")) {
        // A colour in the string decides first. Without one, "none" or "0" removes the border, and
        // other text such as "1px solid" draws it in the theme's colour.
        if (auto c = extract_css_border_rgba(*border, f.theme))
            el.border(1, *c);
        else if (no_border(*border))
            el.border_widths({0, 0, 0, 0});
        else
            el.border(1, theme_border);
    }
    // The numbers are the side codes of set_border_side.
    static constexpr std::pair<std::string_view, int> kSides[] = {
        {"borderBottom", 2}, {"borderTop", 0}, {"borderRight", 1}, {"borderLeft", 3}};
    for (auto [key, side] : kSides) {
        // Only the exact "none" leaves a side alone (a preset's border stays); any other value,
        // "NONE" and "0" among them, draws the side.
        auto value = member_str(style, key);
        if (!value || *value == "none") continue;
        set_border_side(el, side, 1,
                        extract_css_border_rgba(*value, f.theme).value_or(theme_border));
    }
    // Changes colour but no width, so by itself it doesn't add a border.
    if (auto colour = member_str(style, "borderColor"))
        if (auto c = resolve_css_rgba(*colour, f.theme)) el.border_color(*c);
}

// Parses the value on a throwaway element, then copies over just the gradient or colour it
// produced. An unreadable value therefore keeps the preset's background.
void apply_background(ui::Element& el, const ViewFacts& f) {
    // backgroundColor counts only when there is no `background` key at all.
    const auto* bg = member(f.style, "background");
    if (!bg) bg = member(f.style, "backgroundColor");
    const auto* text = bg ? bg->if_string() : nullptr;
    if (!text) return;
    // The value replaces whatever background a preset gave, colour or gradient; a probe tells
    // what it reads as (a sentinel colour that no value gives marks "unreadable").
    constexpr ui::Color kUnread{1, 2, 3, 4};
    auto probe = apply_css_background(ui::div().bg(kUnread), *text, f.theme);
    if (probe.style.gradient()) {
        el.style.background = ui::Color{};
        el.style.gradient_mut() = std::move(probe.style.gradient_mut());
    } else if (probe.style.background != kUnread) {
        set_fill(el, probe.style.background);
    }
    // Looked for in the same string, so one value can give both a colour and a picture. If the
    // picture can't be rendered, the colour stays.
    auto uri = extract_css_svg_data_uri(*text);
    if (!uri) return;
    auto picture = ui::render_svg_data_uri(*uri);
    if (!picture || !picture->image) return;
    // The picture is an absolute child at inset 0: it needs this element as its positioning box,
    // and the clip keeps it inside.
    el.relative().overflow_hidden();
    el.child(ui::div().absolute().inset(0).child(
        ui::img(picture->image, ui::ImageFit::Contain).w_full().h_full()));
}

// The offsets count for "absolute" alone; "relative" just makes the view the box that absolute
// children are placed in.
void apply_position(ui::Element& el, const ViewFacts& f) {
    auto position = member_str(f.style, "position");
    if (is(position, "relative")) el.relative();
    if (!is(position, "absolute")) return;
    el.absolute();
    // An inset of exactly "0" pins the four sides, and the separate side keys are then not read.
    if (is(member_str(f.style, "inset"), "0")) {
        el.inset(0);
        return;
    }
    for (auto [key, side] : {std::pair{"top", 0}, {"right", 1}, {"bottom", 2}, {"left", 3}}) {
        auto v = member_str(f.style, key);
        auto px = v ? parse_css_px(*v) : std::nullopt;
        // A side without a readable offset stays unset, so "top" alone doesn't pin the other
        // edges.
        if (!px) continue;
        if (side == 0) el.top(*px);
        if (side == 1) el.right(*px);
        if (side == 2) el.bottom(*px);
        if (side == 3) el.left(*px);
    }
}

}  // namespace

// Needs node, store, variant, style and layout filled in beforehand. Direction and wrapping hold
// if one of their sources says so; columns and gap take the first readable source.
void read_layout_facts(ViewFacts& f) {
    const auto* style = f.style;
    const auto* layout = f.layout;
    auto layout_dir = member_str(layout, "direction");
    f.grid = is(member_str(style, "display"), "grid") || is(layout_dir, "grid");
    // Explicit layout columns beat those found in gridTemplateColumns.
    f.columns = layout_columns(layout);
    if (!f.columns) f.columns = template_columns(member_str(style, "gridTemplateColumns"));
    // The sources are joined by "or", so a flexDirection of "column" doesn't undo a row that the
    // layout or the variant asks for.
    f.row = is(member_str(style, "flexDirection"), "row") || is(layout_dir, "row") ||
            layout_dir_is_row(f.node, f.store) || one_of(f.variant, kRowVariants);
    auto gap = member_str(style, "gap");
    // A style gap of "12px" beats a layout gap of "lg". With "lg" alone the gap is 20, and with
    // neither, "app-zoom-capsule" gets 3.
    auto parsed = gap ? parse_css_px(*gap) : std::nullopt;
    if (!parsed) parsed = gap_token(member_str(layout, "gap"));
    f.gap = parsed.value_or(default_gap(f.variant));
    const auto* wrap = member(layout, "wrap");
    // The layout's `wrap` must be a JSON boolean. if_bool gives a pointer, so the second
    // dereference reads the value and `false` doesn't count as set.
    f.wrap = is(member_str(style, "flexWrap"), "wrap") ||
             (wrap && wrap->if_bool() && *wrap->if_bool()) || one_of(f.variant, kWrapVariants);
    f.cross_align = member_str(layout, "crossAlign");
}

ui::Element base_container(const ViewFacts& f) {
    // The zero is used for this container alone; f.gap keeps the resolved value for other readers.
    bool zero_gap = f.nav_sidebar_child || f.header_sidebar;
    auto el = ui::div().flex().font_family(f.theme.font_body).gap(zero_gap ? 0.f : f.gap);
    if (f.row) {
        // A row stretches its items or centres them; wrapping also selects stretch.
        // apply_style_props can still replace this through alignItems.
        bool stretch = f.variant == "fluid-workspace-body" || is(f.cross_align, "stretch") ||
                       f.nav_sidebar_child || f.wrap;
        el.direction(ui::FlexDirection::Row)
            .items(stretch ? ui::Align::Stretch : ui::Align::Center);
        if (f.wrap) el.flex_wrap();
        return el;
    }
    el.direction(ui::FlexDirection::Column);
    // Without a known name the column keeps the element's default alignment.
    auto cross = f.cross_align.value_or("");
    if (cross == "end" || cross == "flex-end") el.items(ui::Align::End);
    if (cross == "start" || cross == "flex-start") el.items(ui::Align::Start);
    if (cross == "center") el.items(ui::Align::Center);
    return el;
}

void apply_full_size_and_mode(ui::Element& el, const ViewFacts& f) {
    constexpr std::string_view kFullSize[] = {"fluid-workspace-shell", "app-gallery-page",
                                              "app-gallery-stage", "app-shell-stage-pane",
                                              "computer-desktop-shell"};
    // Growing from a zero basis fills the parent, and the zero minimum height lets content inside
    // scroll instead of stretching the view.
    if (one_of(f.variant, kFullSize))
        el.grow(1).shrink(1).basis(ui::Length::pct(0)).min_h(0).w_full().h_full();
    // A panel with the role "item" gets neither padding nor fill.
    if (f.mode == "panel" && !is(f.read.raw_text("role"), "item")) {
        el.py(10).px(16).rounded(f.theme.radius_sm);
        set_fill(el, rgb(f.theme.surface_raised));
    } else if (f.mode == "card") {
        el.p(20).rounded(f.theme.radius_md);
        set_fill(el, rgb(f.theme.surface_raised));
        // Bold themes mark a card with a thicker border in the text colour and give it no shadow.
        if (f.theme.bold)
            el.border(2, rgb(f.theme.text));
        else
            el.border(1, rgb(f.theme.border)).shadows(ui::shadow_xs());
    }
}

// With slot_sized set, the `size` prop is skipped, but the rules for rows and bleed below still
// run.
void apply_size_props(ui::Element& el, const ViewFacts& f, bool slot_sized) {
    const auto* size = f.read.object("size");
    if (!slot_sized && size) {
        apply_size_length(el, size->find("width"), true);
        apply_size_length(el, size->find("height"), false);
        // A switch, not a factor: 3 acts the same as 1.
        if (const auto* flex = size->find("flex"); flex && flex->is_number() && flex->as_f64() > 0)
            el.flex_1();
        if (auto v = size_bound(size->find("minWidth"))) el.min_w(*v);
        if (auto v = size_bound(size->find("maxWidth"))) el.max_w(*v);
    }
    if (f.layout_row_child) {
        // A missing, null or empty width lets a child of a layout row take an equal share of it.
        // Another width value, even one apply_size_length can't use, counts as set.
        const auto* width = member(size, "width");
        bool unset =
            !width || width->is_null() || (width->if_string() && width->if_string()->empty());
        if (unset) el.flex_1().min_w(0);
    }
    if (is(f.read.raw_text("bleed"), "full")) el.w_full();
    // Growing children share out leftover width, and a row sized to its content has none. One
    // growing child is enough to widen the row, unless the style names a width itself.
    if (f.row && !member(f.style, "width") && f.node.children)
        for (const auto& child : *f.node.children)
            if (style_flex_grows(f.read.of(child))) {
                el.w_full();
                break;
            }
}

void apply_style_props(ui::Element& el, const ViewFacts& f) {
    const auto* s = f.style;
    if (!s) return;
    auto px = [&](std::string_view key) -> std::optional<float> {
        auto v = member_str(s, key);
        return v ? parse_css_px(*v) : std::nullopt;
    };
    // A size as written: pixels, a length the layout resolves against the viewport or the font,
    // or (a width or height) the full one. Other percentages are left to the presets.
    auto length = [&](std::string_view key, bool full = false) -> std::optional<ui::Length> {
        auto v = member_str(s, key);
        auto l = v ? parse_css_length(*v) : std::nullopt;
        if (l && l->unit == ui::Length::Unit::Percent && !(full && l->value == 100))
            return std::nullopt;
        return l;
    };
    // The node's own gap beats a preset's, as every other style value does.
    if (auto v = px("gap"); v && !f.nav_sidebar_child && !f.header_sidebar) el.gap(*v);
    if (auto w = length("width", true)) el.w(*w);
    if (auto v = length("maxWidth")) el.max_w(*v);
    if (auto h = length("height", true)) el.h(*h);
    if (auto v = length("minHeight")) el.min_h(*v);
    if (is(member_str(s, "overflow"), "hidden")) el.overflow_hidden();
    // Accepts the string "0" and the number 0; other shrink values are ignored.
    if (const auto* shrink = member(s, "flexShrink")) {
        bool zero = (shrink->if_string() && *shrink->if_string() == "0") ||
                    (shrink->is_number() && shrink->as_f64() == 0);
        if (zero) el.shrink(0);
    }
    // Runs after width, so "0 0 240px" replaces a width set above.
    if (auto flex = member_str(s, "flex")) apply_flex(el, f, *flex);
    // After the flex shorthand, whose zero minimum in a row must not undo the one written here.
    if (auto v = length("minWidth")) el.min_w(*v);
    auto justify = member_str(s, "justifyContent");
    if (is(justify, "center")) el.justify(ui::Justify::Center);
    if (is(justify, "flex-end")) el.justify(ui::Justify::End);
    if (is(justify, "space-between")) el.justify(ui::Justify::SpaceBetween);
    auto align = member_str(s, "alignItems");
    if (is(align, "center")) el.items(ui::Align::Center);
    if (is(align, "stretch")) el.items(ui::Align::Stretch);
    if (is(align, "flex-end")) el.items(ui::Align::End);
    if (is(align, "flex-start")) el.items(ui::Align::Start);
    auto text_align = member_str(s, "textAlign");
    // In a column, textAlign also moves the children, since a child narrower than the column would
    // otherwise stay at its own edge. An alignItems key turns this off.
    bool column_items = !f.row && !align;
    if (is(text_align, "right")) {
        el.text_align(ui::TextAlign::Right);
        if (column_items) el.items(ui::Align::End);
    } else if (is(text_align, "center")) {
        el.text_align(ui::TextAlign::Center);
        if (column_items) el.items(ui::Align::Center);
    }
    auto margin = member_str(s, "margin");
    // From the margin shorthand just "auto" is recognised, anywhere in it: "0 auto" centres the
    // view, "12px" does nothing.
    if ((margin && margin->find("auto") != std::string_view::npos) ||
        (is(member_str(s, "marginLeft"), "auto") && is(member_str(s, "marginRight"), "auto")))
        el.mx_auto();
    if (auto padding = member_str(s, "padding")) apply_padding(el, *padding);
    // Single sides follow the shorthand and so win: padding "8px" with paddingTop "20px" gives 20
    // on top and 8 elsewhere.
    if (auto v = px("paddingTop")) el.style.padding.top = ui::Length::px(*v);
    if (auto v = px("paddingBottom")) el.style.padding.bottom = ui::Length::px(*v);
    if (auto v = px("paddingLeft")) el.style.padding.left = ui::Length::px(*v);
    if (auto v = px("paddingRight")) el.style.padding.right = ui::Length::px(*v);
    if (auto v = px("marginTop")) el.mt(*v);
    if (auto v = px("marginBottom")) el.mb(*v);
    if (auto radius = member_str(s, "borderRadius"))
        if (auto r = resolve_css_border_radius(*radius, f.theme)) el.rounded(*r);
    // The order matters from here: a scrim must follow the background it replaces, and position
    // must follow because a background picture makes the view relative, which would undo
    // "absolute".
    apply_background(el, f);
    if (auto scrim = member_str(s, "scrim")) apply_scrim(el, *scrim, f.store.page_chrome().dark());
    apply_position(el, f);
    apply_borders(el, f);
}

// Just overflowX counts; a plain `overflow` of "auto" gives vertical scrolling alone.
bool scrolls_horizontally(const ViewFacts& f) {
    auto v = member_str(f.style, "overflowX");
    return is(v, "scroll") || is(v, "auto");
}

bool scrolls_vertically(const ViewFacts& f) {
    const auto* y = member(f.style, "overflowY");
    // An overflowY key hides `overflow` even when its value is unusable. The variants listed below
    // scroll whatever the style says.
    auto v = y ? member_str(f.style, "overflowY") : member_str(f.style, "overflow");
    if (is(v, "scroll") || is(v, "auto")) return true;
    constexpr std::string_view kScrollVariants[] = {"nav-sidebar", "vertical-video-feed",
                                                    "fluid-workspace-rail", "fluid-workspace-stage",
                                                    "fluid-workspace-inspector"};
    return one_of(f.variant, kScrollVariants);
}

}  // namespace renderer::view

namespace renderer {

// Tells apply_size_props whether a child will grow, by the same first-word test as apply_flex; the
// two must stay in step. "1 1 0" gives true, while "0 1 auto", "0", "auto" and "none" give false.
bool style_flex_grows(const runtime::PropReader& node) {
    using namespace view;
    const auto* style = node.object("style");
    auto flex = member_str(style, "flex");
    if (!flex) return false;
    auto t = runtime::trim_unicode_whitespace(*flex);
    if (t.starts_with("0 ")) return false;
    auto w = words(t);
    if (w.empty()) return false;
    auto n = parse_number(w[0]);
    return n && *n > 0;
}

}  // namespace renderer
