// The app footer: brand, link columns and a bottom bar, or one compact strip of them.

#include <algorithm>
#include <string>
#include <vector>

#include "render/chrome/app_chrome.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/unicode_text.hpp"
#include "ui/surface/surface.hpp"

namespace renderer {

namespace {

using ui::Color;

// Bundles what one footer render needs so that the helpers take few arguments. Its members are
// references, apart from the store view, so it must stay inside the render call; the click
// handlers copy what they need instead of capturing it.
struct Footer {
    const VopJsonNode& node;
    runtime::PageView store;
    const VopTheme& theme;
    const core::JsonObject& scope;
    const UiCx& cx;

    // Gives no value for a missing object, a missing key or a value that is not text, and
    // otherwise the resolved string. An empty string is still a value, so a caller that tests the
    // optional treats "" as present.
    std::optional<std::string> expand(const core::JsonValue* object, std::string_view key) const {
        const auto* v = object ? object->find(key) : nullptr;
        if (!(v && v->is_string())) return std::nullopt;
        return store.resolve_str(v->as_string(), scope);
    }

    // A link text; it opens its href unless the href is absent or blank.
    ui::Element link(std::string id, std::string text, const core::JsonValue& entry,
                     float size) const {
        // The muted text is the whole result for an entry without a usable href: it gets no
        // pointer, no hover colour and no click.
        auto e =
            ui::text(text).with_id(id).text_size(size).text_color(Color::rgb(theme.text_muted));
        auto href = expand(&entry, "href");
        if (!href || runtime::is_blank(*href)) return e;
        const Color accent = Color::rgb(theme.accent);
        // The handler holds its own copies of the context and the href, because it runs after this
        // footer object is gone.
        return std::move(e)
            .cursor_pointer()
            .hover([accent](ui::Style& s) { s.text.color = accent; })
            .on_click([cx = cx, href = *href](const ui::MouseEvent&, ui::EventContext&) {
                cx.with_host([&](NavigationHost& h) { h.vop_open_href(href); });
            });
    }

    // The column number is part of the id because link numbers start again at 0 in each column.
    // Link 0 of column 1 in a node "foot" becomes "ft-lk-foot-1-0".
    std::string column_link_id(std::size_t column, std::size_t link) const {
        return "ft-lk-" + node.id + "-" + std::to_string(column) + "-" + std::to_string(link);
    }

    // Joins up to three parts with one space between those that have text. A prefix " See ", a
    // label "Terms" and an empty suffix give "See Terms". With all three missing the link is still
    // made, with empty text.
    ui::Element bottom_link(std::size_t index, const core::JsonValue& entry, float size) const {
        std::string text;
        for (std::string_view key : {"prefix", "label", "suffix"}) {
            auto part = expand(&entry, key).value_or("");
            auto t = runtime::trim_unicode_whitespace(part);
            if (t.empty()) continue;
            if (!text.empty()) text += ' ';
            text += t;
        }
        return link("ft-bbar-" + node.id + "-" + std::to_string(index), std::move(text), entry,
                    size);
    }

    // Each step may end without a picture: no brand object, no logo text for the current look, or
    // no picture found for the text. The callers then leave the logo out.
    std::optional<ui::Element> logo(const core::JsonValue* brand, float h, float max_w) const {
        if (!(brand && brand->is_object())) return std::nullopt;
        auto text = brand_logo_text(*brand, store.page_chrome().dark());
        if (!text) return std::nullopt;
        auto found = find_chrome_logo(store, *text, scope);
        if (!found) return std::nullopt;
        // The width follows the picture's ratio but stays between `h` and `max_w`. With a height
        // of 18 and a limit of 124, a 200 by 50 picture gets 72, a 600 by 50 one would get 216 and
        // is cut to 124, and a 20 by 50 one would get 7.2 and is raised to 18. The inner `max` on
        // the height keeps a height of 0 from dividing.
        float width = std::min(std::max(h * found->width / std::max(found->height, 1.f), h), max_w);
        return ui::img(found->image, ui::ImageFit::Contain).w(width).h(h).flex_none();
    }
};

// A null object, a missing key and a value of another type all give null, so callers need a single
// test before they loop.
const core::JsonArray* array_in(const core::JsonValue* object, std::string_view key) {
    const auto* v = object ? object->find(key) : nullptr;
    return v && v->is_array() ? &v->as_array() : nullptr;
}

// What an `app-footer` node's props say, read once per render.
struct AppFooterProps {
    const core::JsonValue* brand = nullptr;       // only an object
    const core::JsonValue* bottom_bar = nullptr;  // only an object
    const core::JsonArray* columns = nullptr;     // only a list
    bool compact = false;                         // `variant` "compact": one strip
};

// The pointers refer to the props themselves and are not copies, so they are used within the same
// render. A prop of the wrong type ends up as null and is treated as absent.
AppFooterProps read_app_footer_props(const runtime::PropReader& read) {
    const core::JsonValue* columns = read.json("columns");
    return {.brand = read.object_value("brand"),
            .bottom_bar = read.object_value("bottomBar"),
            .columns = columns ? columns->if_array() : nullptr,
            .compact = read.raw_text("variant") == "compact"};
}

}  // namespace

ui::Element render_app_footer(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                              const core::JsonObject& scope, const UiCx& cx) {
    // `theme` is this function's own copy and `f` refers to it, so `f` must not leave the
    // function.
    const Footer f{node, store, theme, scope, cx};
    const AppFooterProps props = read_app_footer_props(runtime::PropReader(node, store));
    const core::JsonValue* brand = props.brand;
    const core::JsonValue* bottom = props.bottom_bar;
    auto title = f.expand(brand, "title");
    auto tagline = f.expand(brand, "tagline");
    auto copyright = f.expand(bottom, "copyright");
    const bool compact = props.compact;
    const core::JsonArray* columns = props.columns;
    const core::JsonArray* bottom_links = array_in(bottom, "links");
    const Color border = Color::rgb(theme.border);
    const Color muted = Color::rgb(theme.text_muted);

    // Both layouts share this background and top line. The padding is added at each return because
    // the strip uses 28 by 14 and the full footer 28 on all sides.
    auto frame = ui::div()
                     .flex_col()
                     .w_full()
                     .bg(Color::rgb(theme.surface_muted))
                     .border_widths({1, 0, 0, 0})
                     .border_color(border);

    if (compact) {
        auto left = ui::div().flex_row().flex_wrap().items_center().gap(14);
        if (auto logo = f.logo(brand, 18, 124)) left.child(std::move(*logo));
        if (copyright) left.child(ui::text(*copyright).text_size(11.5f).text_color(muted));
        if (columns) {
            for (std::size_t c = 0; c < columns->size(); ++c) {
                const auto* links = array_in(&(*columns)[c], "links");
                if (!links) continue;
                for (std::size_t l = 0; l < links->size(); ++l) {
                    const auto* label = (*links)[l].find("label");
                    // An entry without a text label is skipped, but the ids keep counting by
                    // position in the list. If link 0 has no label, the next one is still link 1,
                    // in this layout and in the full one.
                    if (!(label && label->is_string())) continue;
                    left.child(f.link(f.column_link_id(c, l),
                                      store.resolve_str(label->as_string(), scope), (*links)[l],
                                      11.5f));
                }
            }
        }
        auto right = ui::div().flex_row().flex_wrap().items_center().gap(12);
        if (bottom_links) {
            for (std::size_t i = 0; i < bottom_links->size(); ++i)
                right.child(f.bottom_link(i, (*bottom_links)[i], 11.5f));
        }
        // Links from the columns stay on the left and bottom links go to the right. The row is as
        // wide as the footer up to 1344 and is centred beyond that.
        return std::move(frame).px(28).py(14).child(ui::div()
                                                        .flex_row()
                                                        .flex_wrap()
                                                        .items_center()
                                                        .justify_between()
                                                        .w_full()
                                                        .max_w(1344)
                                                        .mx_auto()
                                                        .gap(16)
                                                        .child(std::move(left))
                                                        .child(std::move(right)));
    }

    auto top = ui::div().flex_row().flex_wrap().justify_between().gap(24);
    auto logo = f.logo(brand, 22, 140);
    // This asks whether the brand names a logo, not whether its picture was found. The brand block
    // is therefore made even while no picture is available.
    const bool has_logo_text =
        brand && brand_logo_text(*brand, store.page_chrome().dark()).has_value();
    if (title || has_logo_text || tagline) {
        auto block = ui::div().flex_col().max_w(320).gap(6);
        // `brand` needs no null test here: a title, a logo text and a tagline can each come only
        // from a brand object, and one of them is present.
        const auto* show = brand->find("showTitle");
        // Nothing but a literal `false` turns the title off. A missing `showTitle`, or one of
        // another type, leaves it on.
        const bool show_title = !(show && show->is_bool() && !show->as_bool());
        const bool drawn_logo = logo.has_value();
        if (logo) block.child(std::move(*logo));
        // The title is hidden only when a logo was really drawn and `showTitle` is false. With
        // `showTitle` false and no picture found, the title still appears, so the brand keeps a
        // name.
        if (title && (!drawn_logo || show_title)) {
            block.child(
                ui::text(*title).text_size(15).font_weight(700).text_color(Color::rgb(theme.text)));
        }
        if (tagline) block.child(ui::text(*tagline).text_size(12).text_color(muted));
        top.child(std::move(block));
    }
    if (columns) {
        auto block = ui::div().flex_row().flex_wrap().gap(36);
        for (std::size_t c = 0; c < columns->size(); ++c) {
            const auto& column = (*columns)[c];
            auto col = ui::div().flex_col().gap(6);
            // An entry that is not an object gives an empty column and still takes its place in
            // the row, and the columns after it keep their numbers in the link ids.
            if (column.is_object()) {
                if (auto heading = f.expand(&column, "title")) {
                    col.child(ui::text(*heading).text_size(11.5f).font_weight(600).text_color(
                        Color::rgb(theme.text)));
                }
                if (const auto* links = array_in(&column, "links")) {
                    for (std::size_t l = 0; l < links->size(); ++l) {
                        const auto* label = (*links)[l].find("label");
                        if (!(label && label->is_string())) continue;
                        col.child(f.link(f.column_link_id(c, l),
                                         store.resolve_str(label->as_string(), scope), (*links)[l],
                                         12));
                    }
                }
            }
            block.child(std::move(col));
        }
        top.child(std::move(block));
    }
    auto inner = ui::div().flex_col().w_full().max_w(1140).mx_auto().gap(18).child(std::move(top));
    if (copyright || (bottom_links && !bottom_links->empty())) {
        auto bar = ui::div()
                       .flex_row()
                       .flex_wrap()
                       .items_center()
                       .justify_between()
                       .gap(12)
                       .padding({ui::Length::px(12), ui::Length::px(0), ui::Length::px(0),
                                 ui::Length::px(0)})
                       .border_widths({1, 0, 0, 0})
                       .border_color(border);
        if (copyright) bar.child(ui::text(*copyright).text_size(11).text_color(muted));
        if (bottom_links) {
            auto row = ui::div().flex_row().flex_wrap().items_center().gap(12);
            for (std::size_t i = 0; i < bottom_links->size(); ++i)
                row.child(f.bottom_link(i, (*bottom_links)[i], 11));
            bar.child(std::move(row));
        }
        inner.child(std::move(bar));
    }
    return std::move(frame).p(28).child(std::move(inner));
}

}  // namespace renderer
