// One explorer entry drawn as an item: a row (the default), a compact row, a card, a featured
// hero or a media tile. The list's `fields` map the item's slots to entry fields.

#include "render/explorer/hox_list.hpp"
#include "runtime/entry_event_args.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/page_view.hpp"
#include "runtime/text_case.hpp"
#include "runtime/unicode_text.hpp"

namespace renderer {
namespace {

// Builds the element for one entry in whichever form the list's item style names.
// render_hox_list_item resolves the entry's texts and image into Slots, creates the outer element
// with its id, border, role and click handler, and passes it by reference to the function for the
// chosen form. That function adds its own layout to the element and appends the children, leaving
// out optional slots that are empty. Nothing is kept between calls: the theme, selection and steps
// arrive in the shared argument.
enum class Form : std::uint8_t { Row, Compact, Card, Hero, Media };

Form form_of(std::string_view style) {
    if (style == "compact") return Form::Compact;
    if (style == "card") return Form::Card;
    if (style == "hero") return Form::Hero;
    if (style == "media") return Form::Media;
    // An unknown or empty style is drawn as a row rather than rejected.
    return Form::Row;
}

std::string_view id_prefix(Form form) {
    switch (form) {
        case Form::Compact:
            return "hox-compact-";
        case Form::Card:
            return "hox-card-";
        case Form::Hero:
            return "hox-hero-";
        case Form::Media:
            return "hox-media-";
        case Form::Row:
            // Row leaves the switch for the return below. Without a default label, a compiler that
            // warns about unhandled enumerators can point here when a form is added.
            break;
    }
    return "hox-f-row-";
}

// The title is always set, while an absent optional means that part is not drawn. image_text and
// image are separate because a source may be named without an image to show for it; the card form
// treats that case differently from having no source at all.
struct Slots {
    std::string title;
    std::optional<std::string> subtitle, badge, footer, icon, image_text;
    ui::ImageRef image;
};

std::optional<std::string> slot(const HoxListItemShared& s, const HoxEntry& entry,
                                std::string_view key) {
    // No field map, no such key, or a value that is not a string all count as an unmapped slot.
    // The string names the entry field to resolve.
    if (!s.fields) return std::nullopt;
    const auto* spec = s.fields->find(key);
    if (!spec || !spec->is_string()) return std::nullopt;
    return runtime::resolve_entry_field_str(entry, spec->as_string());
}

// The entry's own thumbnail: the first of content and meta that has `thumbUrl` decides.
std::optional<std::string> thumb_url(const HoxEntry& entry) {
    for (const auto* object :
         {entry.content ? &*entry.content : nullptr, entry.meta ? &*entry.meta : nullptr}) {
        if (!object) continue;
        // Presence ends the search, not usability: a thumbUrl of 5 in content gives no thumbnail
        // even when meta holds a string.
        if (const auto* v = object->find("thumbUrl"))
            return v->is_string() ? std::optional<std::string>(v->as_string()) : std::nullopt;
    }
    return std::nullopt;
}

Slots resolve_slots(const HoxListItemShared& s, const HoxEntry& entry) {
    Slots out;
    // The display title steps in both for an unmapped slot and for a mapped field that resolves to
    // nothing.
    out.title = slot(s, entry, "title").value_or(entry.display_title());
    out.subtitle = slot(s, entry, "subtitle");
    out.badge = slot(s, entry, "badge");
    out.footer = slot(s, entry, "footer");
    out.icon = slot(s, entry, "icon");
    out.image_text = slot(s, entry, "image");
    // Must come before the image lookup, which uses whichever source won: the mapped slot first,
    // then the entry's thumbnail.
    if (!out.image_text) out.image_text = thumb_url(entry);
    if (out.image_text) out.image = hox_image(s.store, *out.image_text);
    return out;
}

std::string initial_of(std::string_view title) {
    if (title.empty()) return "A";
    // Decoding moves end past the first code point, so the cut never splits a multi-byte
    // character: for "élan" end becomes 2 and the result is "É".
    std::size_t end = 0;
    runtime::decode_utf8_at(title, end);
    return runtime::unicode_upper(title.substr(0, end));
}

// Vertical padding comes before horizontal in the arguments. The radius of 999 is far more than
// half the height, which makes the ends fully round.
ui::Element pill(std::string_view text, float py, float px, std::uint32_t bg, float size,
                 int weight, std::uint32_t fg) {
    return ui::div()
        .py(py)
        .px(px)
        .rounded(999)
        .bg(ui::Color::rgb(bg))
        .text_size(size)
        .font_weight(weight)
        .text_color(ui::Color::rgb(fg))
        .child(ui::text(text));
}

ui::Element text_of(std::string_view text, float size, int weight, std::uint32_t color) {
    return ui::text(text).text_size(size).font_weight(weight).text_color(ui::Color::rgb(color));
}

// Cover fit fills the whole box and crops what does not fit, so the height stays fixed whatever
// the picture's proportions.
ui::Element cover(ui::ImageRef image, float height) {
    return ui::div().w_full().h(height).child(
        ui::img(std::move(image), ui::ImageFit::Cover).size_full());
}

ui::Element placeholder(const VopTheme& theme, float height, std::string_view text, float size) {
    return ui::div()
        .flex()
        .items_center()
        .justify_center()
        .w_full()
        .h(height)
        .bg(ui::Color::rgb(theme.surface_muted))
        .child(text_of(text, size, 400, theme.text_muted));
}

// The row and compact forms share one horizontal, hover-tinted shell.
void row_shell(const VopTheme& t, bool selected, float py, float px, ui::Element& item) {
    // The colour is captured by value because the hover callback runs after this call. It replaces
    // the background of a selected row too, while the pointer is over it.
    const ui::Color hover = ui::Color::rgb(t.surface_muted);
    // The caller's id, border and click handler travel along with the move. The chain ends in a
    // separate element before it is assigned back, so item is never assigned from itself.
    ui::Element styled = std::move(item)
                             .flex_row()
                             .items_center()
                             .justify_between()
                             .py(py)
                             .px(px)
                             .rounded(t.radius_sm)
                             .bg(ui::Color::rgb(selected ? t.accent_bg : t.surface))
                             .hover([hover](ui::Style& st) { st.background = hover; });
    item = std::move(styled);
}

void row_form(const VopTheme& t, const Slots& s, bool selected, ui::Element& item) {
    row_shell(t, selected, 9, 12, item);
    // Icon, title and badge are grouped so that the shell's justify_between sees them as one child
    // and pushes the subtitle to the far edge. The footer and image slots are not drawn in this
    // form.
    auto lead = ui::div().flex_row().items_center().gap(8);
    if (s.icon) lead.children.push_back(text_of(*s.icon, 13, 400, t.text_muted));
    lead.children.push_back(text_of(s.title, 12.5f, 500, t.text));
    if (s.badge) lead.children.push_back(pill(*s.badge, 1.5f, 7, t.accent_bg, 10, 600, t.accent));
    item.children.push_back(std::move(lead));
    if (s.subtitle) item.children.push_back(text_of(*s.subtitle, 11, 400, t.text_muted));
}

void compact_form(const VopTheme& t, const Slots& s, bool selected, ui::Element& item) {
    row_shell(t, selected, 7, 10, item);
    auto lead = ui::div().flex_row().items_center().gap(8);
    if (s.icon) lead.children.push_back(text_of(*s.icon, 12, 400, t.text_muted));
    // Selection shows in the title's weight and colour as well as in the shell's background.
    // Unlike in the row form, the badge sits at the far edge, and the subtitle is left out.
    lead.children.push_back(
        text_of(s.title, 12.5f, selected ? 600 : 500, selected ? t.accent : t.text));
    item.children.push_back(std::move(lead));
    if (s.badge)
        item.children.push_back(pill(*s.badge, 1.5f, 7, t.surface_muted, 10.5f, 400, t.text_muted));
}

void card_form(const VopTheme& t, const Slots& s, bool circle, ui::Element& item) {
    ui::Element styled =
        std::move(item).flex_col().gap(8).p(14).rounded(t.radius_lg).bg(ui::Color::rgb(t.surface));
    item = std::move(styled);
    auto header = ui::div().flex_row().items_center().gap(10);
    // On the 44-pixel box, 999 gives a full circle.
    const float radius = circle ? 999 : t.radius_sm;
    // Three cases: a picture if there is one, the title's initial if a source was named but gave
    // no image, and no box at all if there was no source.
    if (s.image) {
        header.children.push_back(ui::div().size(44).rounded(radius).overflow_hidden().child(
            ui::img(s.image, ui::ImageFit::Cover).size_full()));
    } else if (s.image_text) {
        header.children.push_back(ui::div()
                                      .flex()
                                      .items_center()
                                      .justify_center()
                                      .size(44)
                                      .rounded(radius)
                                      .bg(ui::Color::rgb(t.accent_bg))
                                      .child(text_of(initial_of(s.title), 15, 700, t.accent)));
    }
    // A minimum width of zero lets the column shrink below the width of its text, so that a long
    // title does not force the header wider than the card.
    auto column = ui::div().flex_col().gap(2).min_w(0);
    column.children.push_back(text_of(s.title, 13.5f, 600, t.text));
    if (s.subtitle) column.children.push_back(text_of(*s.subtitle, 11.5f, 400, t.text_muted));
    header.children.push_back(std::move(column));
    item.children.push_back(std::move(header));
    if (s.badge)
        item.children.push_back(ui::div().flex_row().items_center().child(
            pill(*s.badge, 2, 8, t.accent_bg, 10.5f, 600, t.accent)));
    if (s.footer) item.children.push_back(text_of(*s.footer, 11.5f, 400, t.text_muted));
}

// The hero and media forms: a column clipped to the large rounded frame.
void framed_column(const VopTheme& t, ui::Element& item) {
    // The clipping matters: the cover and the placeholder have square corners and would otherwise
    // stick out of the rounded frame.
    ui::Element styled = std::move(item)
                             .flex_col()
                             .rounded(t.radius_lg)
                             .bg(ui::Color::rgb(t.surface))
                             .overflow_hidden();
    item = std::move(styled);
}

void hero_form(const VopTheme& t, const Slots& s, ui::Element& item) {
    framed_column(t, item);
    // The placeholder is lower than a real cover, 160 against 220, so a hero's height depends on
    // whether its image is there. Badge and icon are not drawn in this form.
    item.children.push_back(s.image ? cover(s.image, 220)
                                    : placeholder(t, 160, "Featured Story", 12));
    auto body = ui::div().flex_col().p(18).gap(8);
    body.children.push_back(text_of(s.title, 19, 700, t.text).font_family(t.font_heading));
    if (s.subtitle) body.children.push_back(text_of(*s.subtitle, 13, 400, t.text_muted));
    // The padding and the border are each set on one side only, which draws a single line between
    // the footer and the text before it.
    if (s.footer)
        body.children.push_back(ui::div()
                                    .padding({ui::Length::px(6), ui::Length::px(0),
                                              ui::Length::px(0), ui::Length::px(0)})
                                    .border_widths({1, 0, 0, 0})
                                    .border_color(ui::Color::rgb(t.border))
                                    .child(text_of(*s.footer, 11.5f, 500, t.text_muted)));
    item.children.push_back(std::move(body));
}

void media_form(const VopTheme& t, const Slots& s, ui::Element& item) {
    framed_column(t, item);
    // Both branches are 180 high, so a tile keeps its height when its image becomes available.
    // Without an image the title appears twice, in the placeholder and in the body.
    item.children.push_back(s.image ? cover(s.image, 180) : placeholder(t, 180, s.title, 11));
    auto body = ui::div().flex_col().p(10).gap(2);
    body.children.push_back(text_of(s.title, 12.5f, 600, t.text));
    if (s.subtitle) body.children.push_back(text_of(*s.subtitle, 11, 400, t.text_muted));
    item.children.push_back(std::move(body));
}

}  // namespace

ui::Element render_hox_list_item(const HoxListItemShared& shared, std::size_t position,
                                 const HoxEntry& entry) {
    // With no selected path the optional is empty and equals no entry's path, so nothing is
    // marked.
    const bool selected = shared.selected_path == entry.path;
    const Slots slots = resolve_slots(shared, entry);
    const Form form = form_of(shared.item_style);
    const VopTheme& t = shared.theme;

    // The id joins form, list and position: a card at position 3 of list "files" is
    // "hox-card-files-3". It follows the place in the list, not the entry, so after a reorder the
    // same id can belong to another entry.
    auto item =
        ui::div()
            .with_id(std::string(id_prefix(form)) + shared.list.id + "-" + std::to_string(position))
            .cursor_pointer()
            .w_full()
            .border(1, ui::Color::rgb(selected ? t.accent : t.border))
            .role(ui::Role::ListItem)
            .selected(selected)
            .on_click(single_click(
                shared.cx, [id = shared.list.id, path = entry.path, steps = shared.select_steps,
                            args = runtime::build_entry_event_args(entry)](ListHost& h) {
                    // Everything used here was captured when the element was built, so a click
                    // reports the entry as it was drawn, even if the listing has changed since.
                    h.vop_select_item(id, path, steps, args);
                }));
    // Each form function appends to the prepared element, so exactly one may run. Hero, card and
    // media are not told about the selection; there the border set above is what shows it.
    switch (form) {
        case Form::Row:
            row_form(t, slots, selected, item);
            break;
        case Form::Compact:
            compact_form(t, slots, selected, item);
            break;
        case Form::Card:
            card_form(t, slots, shared.circle, item);
            break;
        case Form::Hero:
            hero_form(t, slots, item);
            break;
        case Form::Media:
            media_form(t, slots, item);
            break;
    }
    return item;
}

}  // namespace renderer
