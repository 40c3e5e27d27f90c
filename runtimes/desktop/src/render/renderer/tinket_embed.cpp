/*
 * Builds two small elements from a node's props: a card that names a tinket and its source path,
 * and a row that shows a shortened DID with a copy and a QR button. The card is static and takes
 * no clicks. The DID row keeps its open or closed state outside the element, as a node-state flag:
 * the QR button writes the flag through the host, and a later render reads it back to decide
 * whether to draw the code below the row.
 */
#include "render/renderer/tinket_embed.hpp"

#include <charconv>

#include "ui/surface/surface.hpp"

#include "core/unicode_text.hpp"
#include "render/format_cell/format_cell.hpp"
#include "render/renderer/inline_svg_icon.hpp"
#include "render/renderer/link_guards.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/qr_svg.hpp"
#include "render/renderer/state_keys.hpp"
#include "render/renderer/ui_text.hpp"
#include "render/renderer/widget_props.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_node_states.hpp"
#include "runtime/store_page_session.hpp"
#include "render/vop_icons/vop_icons.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/svg/svg_raster.hpp"

namespace renderer {
namespace {

using ui::rgb;

// An unsigned integer, or its decimal digits as text with an optional "+".
std::optional<std::uint64_t> count_prop(const runtime::PropReader& node, std::string_view key) {
    const auto* v = node.json(key);
    if (!v) return std::nullopt;
    if (const auto* n = v->if_u64()) return *n;
    const auto* s = v->if_string();
    if (!s) return std::nullopt;
    std::string_view t = *s;
    // from_chars accepts no plus sign, so one is dropped here: "+6" reads as 6, while "++6" still
    // has a sign left and fails the digit check.
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty() || t.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t out = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    // Digits alone can still overflow: "18446744073709551616" is one above the 64-bit maximum, so
    // from_chars reports an error and the prop counts as absent.
    if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
    return out;
}

ui::Element small_icon(std::string_view name, const VopTheme& theme, float side) {
    // A name without an icon gives an empty element, so the button around it keeps its padding,
    // label and click.
    auto svg = vop_icons::icon_svg(name, theme.text_muted);
    if (!svg) return empty_element();
    return render_inline_svg_icon(*svg, "", side, side);
}

// A missing state object, a missing key and a value that is not a boolean all read as false.
bool flag_set(const core::JsonObject* state, std::string_view key) {
    const auto* v = state ? state->find(key) : nullptr;
    return v && v->is_bool() && v->as_bool();
}

}  // namespace

ui::Element render_tinket_embed(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                const core::JsonObject& scope, const core::JsonObject& ctx) {
    // The name may hold a template, expanded from the scope and the context.
    const auto tinket = store.resolve_str_with_args(
        runtime::PropReader(node, store).raw_text("tinket").value_or("tinket"), scope, ctx);
    // The node's own source wins over the prop; neither is a template.
    const std::string src =
        node.src ? *node.src
                 : std::string(runtime::PropReader(node, store).raw_text("src").value_or("/"));
    auto header = ui::div()
                      .flex_row()
                      .items_center()
                      .justify_between()
                      .child(ui::text("Tinket · " + tinket)
                                 .text_size(12.5f)
                                 .font_weight(600)
                                 .text_color(rgb(theme.text)))
                      .child(ui::div()
                                 .py(1.5f)
                                 .px(7)
                                 .rounded(999)
                                 .bg(rgb(theme.accent_bg))
                                 .text_size(10)
                                 .font_weight(600)
                                 .text_color(rgb(theme.accent))
                                 .child(ui::text("Mounted")));
    return ui::div()
        .flex_col()
        .flex_1()
        .size_full()
        .p(14)
        .gap(8)
        .rounded(theme.radius_md)
        .bg(rgb(theme.surface_muted))
        .border(1, rgb(theme.border))
        .child(std::move(header))
        .child(ui::text("src: " + src)
                   .font_family(theme.font_mono)
                   .text_size(11)
                   .text_color(rgb(theme.text_muted)));
}

ui::Element render_did_text(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                            const core::JsonObject& scope, const core::JsonObject& ctx,
                            std::string_view text, const UiCx& cx) {
    const std::string did(core::trim_unicode_space(text));
    if (did.empty()) return empty_element();
    const runtime::PropReader read(node, store);
    // For display only: the QR code, like the copy button, works from the whole `did`. A count
    // that is absent or unreadable goes in as nullopt.
    const std::string compact =
        format_cell::compact_did(did, count_prop(read, "startChars"), count_prop(read, "endChars"));
    const float size = read.raw_text("scale") == "caption"
                           ? theme.caption_size
                           : theme.body_size;
    const std::string entry = context_entry_id(ctx);
    // A list draws the same node once per entry, so the entry's id keeps element ids and flags
    // apart: node "owner" in entry "7" gives "owner-7" and the button id "owner-7-did-copy". With
    // the node id alone, opening one row's code would open it in every row.
    const std::string key = entry.empty() ? node.id : node.id + "-" + entry;
    const std::string qr_key = state_key::did_qr_open_key(key);
    // Either place can open the code: a false or missing flag in the scope falls through to the
    // node's own state.
    bool open = flag_set(&scope, qr_key);
    if (!open) open = flag_set(store.node_states().own_state(node.id), qr_key);

    // The buttons show only an icon, so the label carries their name in the page's language.
    auto icon_button = [&](std::string id, std::string_view icon, std::string_view name) {
        return ui::div()
            .with_id(id)
            .label(std::string(ui_text(name, store.page_session().locale())))
            .p(3)
            .rounded(4)
            .cursor_pointer()
            .hover([hover = rgb(theme.surface_muted)](ui::Style& s) { s.background = hover; })
            .child(small_icon(icon, theme, 12));
    };
    auto row = ui::div()
                   .relative()
                   .flex_row()
                   .items_center()
                   .gap(6)
                   .child(ui::text(compact)
                              .font_family(theme.font_mono)
                              .text_size(size)
                              .text_color(rgb(theme.text)))
                   .child(icon_button(key + "-did-copy", "copy", "Copy identifier")
                              .on_click([did](const ui::MouseEvent&, ui::EventContext& ev) {
                                  // Keeps the click from also reaching an enclosing click target,
                                  // such as a clickable view around the row.
                                  ev.stop_propagation();
                                  // When the sanitizer returns nothing, the clipboard is left as
                                  // it was.
                                  if (auto clean = sanitize_clipboard_text(did))
                                      ev.write_clipboard(*clean);
                              }))
                   .child(icon_button(key + "-did-qr", "qr-code", "Show QR code")
                              .on_click([cx, id = node.id, qr_key, open](const ui::MouseEvent&,
                                                                         ui::EventContext& ev) {
                                  ev.stop_propagation();
                                  cx.with_host([&](NodeHost& host) {
                                      // Stored under the node's id, where own_state looks for it
                                      // above; the entry is told apart by `qr_key`. `open` is the
                                      // value captured when the row was drawn.
                                      host.vop_set_node_state(id, qr_key, core::JsonValue(!open));
                                  });
                              }));
    if (open) {
        // Either step may yield nothing, and then the row is drawn without the panel.
        auto svg = qr_svg(did);
        auto raster = svg ? ui::render_svg_raw(*svg) : std::nullopt;
        if (raster && raster->image)
            row.child(ui::div()
                          .deferred(12)
                          .absolute()
                          .top(22)
                          .left(0)
                          .p(10)
                          .rounded(theme.radius_md)
                          .bg(rgb(0xffffff))
                          .border(1, rgb(theme.border))
                          .shadows(ui::shadow_lg())
                          .child(ui::img(raster->image).size(160)));
    }
    return row;
}

}  // namespace renderer
