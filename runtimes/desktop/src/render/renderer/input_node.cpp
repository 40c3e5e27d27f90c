/*
 * Turns an input node into an element: render_input reads the props, fetches the current value and
 * picks a control by kind, with the text field as the fallback. A text field is drawn as a static
 * box until the store has a native editor for the node; from then on it is a live row, or the
 * voice shell, holding a slot for that editor. The slot is keyed by node id, which is how the
 * window's editor and the drawn element meet. The password field wraps the text field and adds its
 * reveal toggle.
 */
#include "render/renderer/input_node.hpp"
#include "render/renderer/ui_text.hpp"

#include <algorithm>

#include "ui/surface/surface.hpp"

#include "render/renderer/inline_svg_icon.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/voice_hooks.hpp"
#include "runtime/page_view.hpp"
#include "runtime/password_reveal.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_text_fields.hpp"
#include "render/vop_icons/vop_icons.hpp"
#include "runtime/prop_reader.hpp"
#include "voice/voice_settings.hpp"

namespace renderer {
namespace {

using ui::rgb;

ui::Edges<ui::Length> pad(float top, float right, float bottom, float left) {
    return {ui::Length::px(top), ui::Length::px(right), ui::Length::px(bottom),
            ui::Length::px(left)};
}

// An absent prop becomes an empty string, so callers test for emptiness alone.
std::string expanded(std::optional<std::string_view> raw, runtime::PageView store,
                     const core::JsonObject& scope, const core::JsonObject& ctx) {
    return raw ? store.resolve_str_with_args(*raw, scope, ctx) : std::string();
}

// The live text-area height: room for `rows` lines (2 to 24) and the padding, never below 64.
float text_area_min_height(std::optional<std::uint64_t> rows) {
    // Five rows give 20 × 5 + 12 = 112. Two rows would give 52 and are raised to 64, and 40 rows
    // are cut to 24, giving 492. With no `rows` the height equals that of four rows.
    if (rows) return std::max(20.f * float(std::clamp<std::uint64_t>(*rows, 2, 24)) + 12.f, 64.f);
    return 92;
}

// Judges the props in force rather than the node's own. When there are none, voice is off.
bool voice_enabled(const runtime::PropReader& read) {
    core::JsonObject room;
    const core::JsonObject* shown = read.all_in_force(room);
    if (!shown) return false;
    // A textarea node is a text kind even when its props name none.
    if (read.node().type == "textarea" && !shown->contains("type")) {
        // Works on a copy, so the added `type` stays out of the props that other readers see.
        core::JsonObject props = *shown;
        props.insert_or_assign("type", core::JsonValue("textarea"));
        return voice::input_voice_enabled(props);
    }
    return voice::input_voice_enabled(*shown);
}

std::optional<ui::Element> search_icon(const VopTheme& theme) {
    auto svg = vop_icons::icon_svg("search", theme.text_muted);
    if (!svg) return std::nullopt;
    return render_inline_svg_icon(*svg, "", 12.5f, 12.5f);
}

// A null result is normal and makes text_field draw the static display. Text areas and single
// lines have separate lookups, so `text_area` must agree with the kind of slot drawn later.
ui::NativeEditorRef live_editor(const VopJsonNode& node, runtime::PageView store,
                                const core::JsonObject& ctx, bool text_area) {
    // A list or template row draws many copies of one node; the one editor stays with the page.
    if (ctx.contains("entry")) return nullptr;
    return text_area ? store.text_fields().field_input(node.id)
                     : store.text_fields().line_input(node.id);
}

// What the three drawing variants need, already expanded and decided by text_field, so that they
// do not read the props again.
struct TextField {
    std::string display;  // what the static display shows
    bool empty_value = true;
    bool search = false;
    bool text_area = false;
    std::optional<std::uint64_t> rows;
    std::string name;  // read out for the editor: the label, else the placeholder
};

// Stands in while there is no live editor: it shows the value or the placeholder as plain text and
// takes no input.
ui::Element static_display(const TextField& f, const VopTheme& theme) {
    auto row = ui::div()
                   .flex_row()
                   .items_center()
                   .gap(6)
                   .padding(pad(f.search ? 4.5f : 6, 10, f.search ? 4.5f : 6, 10))
                   .rounded(f.search ? 999 : 7)
                   .bg(rgb(theme.surface_muted))
                   .border(1, rgb(theme.border))
                   .text_size(11.5f)
                   .text_color(rgb(f.empty_value ? theme.text_muted : theme.text));
    if (f.search) {
        // A search field is a pill of fixed width, whereas other fields fill their container.
        row.w(196);
        if (auto icon = search_icon(theme)) row.child(std::move(*icon));
    } else {
        row.w_full();
    }
    if (f.text_area) row.items_start().min_h(64);
    return std::move(row).child(ui::text(f.display));
}

// The element the window places the native editor over, keyed like the store's table entry.
ui::Element editor_slot(const VopJsonNode& node, bool text_area, std::string_view name) {
    // The text area stretches with the row around it, so its height comes from the minimum the
    // caller sets there.
    if (text_area)
        return ui::div()
            .label(name)
            .flex_1()
            .self_align(ui::Align::Stretch)
            .native_child(ui::NativeKind::TextArea, node.id);
    // With the live row's padding, as tall as the static display over its 17 px line of text, so
    // a page keeps its layout when its editors arrive.
    return ui::div().w_full().h(21).label(name).native_child(ui::NativeKind::LineEditor, node.id);
}

ui::Element live_field(const TextField& f, const VopJsonNode& node, const VopTheme& theme) {
    if (f.text_area)
        return ui::div()
            .flex_row()
            .items_start()
            .w_full()
            .min_h(text_area_min_height(f.rows))
            .padding(pad(6, 8, 6, 8))
            .rounded(7)
            .bg(rgb(theme.surface_muted))
            .border(1, rgb(theme.border))
            .text_size(12)
            .text_color(rgb(theme.text))
            .child(editor_slot(node, true, f.name));
    // The padding makes up for the taller slot: 4 + 21 + 4 equals the static 6 + 17 + 6, and for
    // search 2.5 + 21 + 2.5 equals 4.5 + 17 + 4.5. Change either side and the page shifts when the
    // editor appears.
    auto row = ui::div()
                   .flex_row()
                   .items_center()
                   .gap(6)
                   .padding(pad(f.search ? 2.5f : 4, f.search ? 9 : 8, f.search ? 2.5f : 4,
                                f.search ? 9 : 8))
                   .rounded(f.search ? 999 : 7)
                   .bg(rgb(theme.surface_muted))
                   .border(1, rgb(theme.border))
                   .text_size(12)
                   .text_color(rgb(theme.text));
    if (f.search) {
        row.w(196);
        if (auto icon = search_icon(theme)) row.child(std::move(*icon));
    } else {
        row.w_full();
    }
    // A zero minimum width lets the editor shrink below its content in a narrow row.
    return std::move(row).child(ui::div().flex_1().min_w(0).child(editor_slot(node, false, f.name)));
}

// Draws no background or border of its own, unlike live_field, and passes the padded slot to
// voice_field_shell. The `rows` count has no effect here; a text area gets a fixed minimum height.
ui::Element voice_field(const TextField& f, const VopJsonNode& node, runtime::PageView store,
                        const VopTheme& theme, const UiCx& cx) {
    auto box = ui::div()
                   .flex_row()
                   .w_full()
                   .padding(pad(2, 4, 2, 4))
                   .text_size(13)
                   .text_color(rgb(theme.text))
                   .child(editor_slot(node, f.text_area, f.name));
    if (f.text_area) box.items_start().min_h(44);
    return voice_field_shell(node, store, theme, std::move(box), false, cx);
}

ui::Element text_field(const RenderInput& call, const InputProps& props, const std::string& label,
                       const core::JsonValue* value, bool text_area) {
    const auto& [node, store, theme, scope, ctx, cx, read] = call;
    TextField f;
    const std::string placeholder = expanded(props.placeholder, store, scope, ctx);
    std::string shown;
    if (value && value->is_string())
        shown = store.resolve_str_with_args(value->as_string(), scope, ctx);
    // The value comes first, then the placeholder, then a fixed prompt. A value that expands to
    // nothing therefore shows the placeholder, yet in the normal text colour.
    f.display = !shown.empty() ? shown : !placeholder.empty() ? placeholder : "Enter value…";
    // Judged on the raw value: a template that expands to nothing still counts as a value.
    f.empty_value = !value || !value->is_string() || value->as_string().empty();
    f.search = props.search;
    f.text_area = text_area;
    f.rows = props.rows;
    // The node id is the last resort, so the editor has a name even without a label or
    // placeholder.
    f.name = !label.empty() ? label : !placeholder.empty() ? placeholder : node.id;

    ui::Element field;
    // The editor test has to come first: the voice shell contains an editor slot, which would stay
    // empty without an editor to place over it.
    if (auto editor = live_editor(node, store, ctx, text_area); !editor)
        field = static_display(f, theme);
    else if (voice_enabled(read))
        field = voice_field(f, node, store, theme, cx);
    else
        field = live_field(f, node, theme);

    // A search field shows no label above it, but the label still reaches the live editor as its
    // name.
    if (label.empty() || f.search) return field;
    return ui::div()
        .flex_col()
        .w_full()
        .gap(4)
        .child(ui::text(label).text_size(11).font_weight(500).text_color(rgb(theme.text_muted)))
        .child(std::move(field));
}

// A password field: the text field (its editor masks what is typed; the static display shows a
// dot per character) with a Show / Hide toggle after it.
ui::Element password_field(const RenderInput& call, const InputProps& props,
                           const std::string& label, const core::JsonValue* value) {
    const auto& [node, store, theme, scope, ctx, cx, read] = call;
    // Read once per render and used for the dots, the toggle's caption and the value that the
    // toggle stores.
    const bool revealed = runtime::is_password_revealed(store, node);
    core::JsonValue dots;
    const core::JsonValue* shown = value;
    if (!revealed && value && value->is_string() && !value->as_string().empty()) {
        std::string text;
        // Skips UTF-8 continuation bytes, so each code point gives one dot: "é" is two bytes and
        // adds a single dot.
        for (unsigned char byte : value->as_string())
            if ((byte & 0xC0) != 0x80) text += "\u2022";
        dots = core::JsonValue(std::move(text));
        // `dots` is declared outside this block because `shown` still points to it when text_field
        // runs below.
        shown = &dots;
    }
    auto toggle = ui::text(std::string(ui_text(revealed ? "Hide" : "Show", store.page_session().locale())))
                      .with_id(node.id + "-reveal")
                      .cursor_pointer()
                      .px(10)
                      .py(5)
                      .rounded(7)
                      .border(1, rgb(theme.border))
                      .bg(rgb(theme.surface))
                      .text_size(12)
                      .font_weight(500)
                      .text_color(rgb(theme.text))
                      .on_click([cx, id = node.id, revealed](const ui::MouseEvent&, ui::EventContext& e) {
                          // Keeps the toggle's click from also acting on an element around the
                          // field.
                          e.stop_propagation();
                          cx.with_host([&](NodeHost& h) {
                              h.vop_set_node_state(id, std::string(runtime::kPasswordRevealedKey),
                                                   core::JsonValue(!revealed));
                          });
                      });
    // Bottom alignment keeps the toggle level with the box, since text_field may put a label above
    // it.
    return ui::div()
        .flex_row()
        .items(ui::Align::End)
        .w_full()
        .gap(6)
        .child(ui::div().flex_1().min_w(0).child(
            text_field(call, props, label, shown, false)))
        .child(std::move(toggle));
}

}  // namespace

InputProps read_input_props(const runtime::PropReader& read) {
    const VopJsonNode& node = read.node();
    InputProps p;
    // A textarea node keeps its kind whatever its props say. Other nodes may name the kind under
    // any of three props, and without one they are plain text.
    p.kind = node.type == "textarea"
                 ? "textarea"
                 : read.first_raw_text({"type", "inputType", "kind"}).value_or("text");
    p.label = read.raw_text("label");
    p.placeholder = read.raw_text("placeholder");
    // An absent variant compares unequal, so the field is then an ordinary one.
    p.search = read.raw_text("variant") == "app-shell-search";
    p.rows = read.index("rows");
    p.min = read.number("min");
    p.max = read.number("max");
    p.step = read.number("step");
    p.label_hidden = read.flag("labelHidden").value_or(false);
    p.options = read.json("options");
    return p;
}

ui::Element render_input(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                         const core::JsonObject& scope, const core::JsonObject& ctx,
                         const UiCx& cx) {
    // The props hold raw text; the label is expanded here once for all the kinds, the placeholder
    // only in text_field.
    const InputProps props = read_input_props(runtime::PropReader(node, store));
    const std::string_view kind = props.kind;
    const std::string label = expanded(props.label, store, scope, ctx);
    const core::JsonValue* value = store.input_current_value(node);

    // Leaves before any control is built, so a hidden input draws no label either.
    if (kind == "hidden") return empty_element();
    const RenderInput call{node, store, theme, scope, ctx, cx};
    const InputControlArgs args{call, props, label, value};
    if (kind == "progress") return render_input_progress(args);
    if (kind == "checkbox" || kind == "toggle" || kind == "switch")
        return render_input_toggle(args);
    if (kind == "slider") return render_input_slider(args);
    if (kind == "select") return render_input_select(args);
    if (kind == "password") return password_field(call, props, label, value);
    // A kind not matched above, such as "email", becomes a single-line text field.
    return text_field(call, props, label, value, kind == "textarea");
}

}  // namespace renderer
