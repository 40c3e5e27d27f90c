/*
 * Lets the cards of a bento grid be reordered by dragging and resized with small buttons. Neither
 * action touches the nodes: a drop rewrites a list of keys in the order table and a size click
 * stores a span in the span table, and both then notify. The stored order is applied when
 * apply_bento_order arranges the children again. Drag payloads carry the bento's id, so a drop
 * only counts within the grid it started in.
 */
#include "render/renderer/bento.hpp"

#include <algorithm>
#include <array>

#include "render/renderer/ui_text.hpp"
#include "ui/surface/surface.hpp"

namespace renderer {

// Stored ids come first, in their order, followed by the remaining children in document order.
// With children a, b, c and a stored list c, a, x the result is c, a, b: x matches nothing and is
// skipped. The returned pointers are the caller's own nodes, not copies.
std::vector<const VopJsonNode*> apply_bento_order(const std::vector<const VopJsonNode*>& children,
                                                  const BentoOrderTable& table,
                                                  std::string_view bento_id) {
    auto stored = table.with([&](const auto& orders) -> std::vector<std::string> {
        auto it = orders.find(std::string(bento_id));
        return it == orders.end() ? std::vector<std::string>{} : it->second;
    });
    if (stored.empty()) return children;
    std::vector<const VopJsonNode*> out;
    out.reserve(children.size());
    // Marks children already placed, so repeated ids in the stored list pick successive children
    // and no child appears twice.
    std::vector<bool> taken(children.size(), false);
    for (const auto& id : stored) {
        for (std::size_t i = 0; i < children.size(); ++i)
            if (!taken[i] && children[i]->id == id) {
                taken[i] = true;
                out.push_back(children[i]);
                break;
            }
    }
    for (std::size_t i = 0; i < children.size(); ++i)
        if (!taken[i]) out.push_back(children[i]);
    return out;
}

void record_bento_drop(const BentoOrderTable& table, std::string_view bento_id,
                       const std::vector<std::string>& current_keys, std::string_view dragged,
                       std::string_view target) {
    if (dragged == target) return;
    table.with([&](auto& orders) {
        auto& entry = orders[std::string(bento_id)];
        // A key that stands n times among the current keys stands n times in the entry, so
        // children sharing an id (the empty one of children without an id too) keep one place
        // each.
        for (const auto& key : current_keys) {
            auto have = std::count(entry.begin(), entry.end(), key);
            auto want = std::count(current_keys.begin(), current_keys.end(), key);
            if (have < want) entry.push_back(key);
        }
        // On a first drop the entry was empty and now holds the current keys in their order.
        // Later, new cards are added at the end, and keys of vanished cards stay.
        auto from = std::find(entry.begin(), entry.end(), dragged);
        auto to = std::find(entry.begin(), entry.end(), target);
        if (from == entry.end() || to == entry.end()) return;
        // The index is taken before the erase, so a card lands on the target's old place. In a, b,
        // c, dropping a on c gives b, c, a, and dropping c on a gives c, a, b.
        auto index = std::size_t(to - entry.begin());
        std::string key = std::move(*from);
        entry.erase(from);
        entry.insert(entry.begin() + std::ptrdiff_t(std::min(index, entry.size())), std::move(key));
    });
}

std::string bento_drag_hint(std::string_view locale) {
    return std::string(ui_text("Dragging card · Drop to reorder", locale));
}

// The limits match the size buttons: 4 gives 380, 6 gives 560 and 8 gives 760. A span of 7 counts
// as 6.
float bento_ghost_width(std::uint64_t span) {
    return span >= 8 ? 760.f : span >= 6 ? 560.f : 380.f;
}

std::string bento_span_key(std::string_view bento_id, std::string_view key) {
    // Length-prefixed, so no pair of ids can spell another pair's key.
    std::string out = "\x1f" "bento\x1f";
    // Bento "ab" with key "c" ends in "2:abc" and bento "a" with key "bc" in "1:abc", where plain
    // joining would make them equal.
    out += std::to_string(bento_id.size());
    out += ':';
    out += bento_id;
    out += key;
    return out;
}

ui::Element render_bento_size_control(const BentoSizeControl& control, const VopTheme& theme) {
    // The buttons keep to the card's width less the same 12 on the left: in a card too narrow
    // for one row of them they wrap, centred in the box, rather than run past its left edge.
    auto band = ui::div()
                    .absolute()
                    .bottom(10)
                    .right(12)
                    .left(12)
                    .flex_row()
                    .justify(ui::Justify::End);
    auto box = ui::div()
                   .flex_row()
                   .flex_wrap()
                   .justify_center()
                   .items_center()
                   .gap(2)
                   .p(2)
                   .rounded(8)
                   .bg(ui::Color::rgb(theme.surface_muted))
                   .border(1, ui::Color::rgb(theme.border));
    static constexpr std::array<std::pair<std::string_view, std::uint64_t>, 3> kSizes{
        {{"SM", 4}, {"MD", 6}, {"LG", 8}}};
    for (auto [label, span] : kSizes) {
        // A span other than 4, 6 or 8 highlights none of the buttons.
        const bool current = span == control.current;
        auto button =
            ui::div()
                .with_id(control.id_prefix + std::string(label))
                .cursor_pointer()
                .px(6)
                .py(2)
                .rounded(6)
                .text_size(10)
                .font_weight(600)
                .text_color(ui::Color::rgb(current ? control.current_text : theme.text_muted))
                .child(ui::text(label));
        if (current) button.bg(ui::Color::rgb(theme.accent));
        // The closure outlives the control passed in, so it holds a shared table handle and copies
        // of the key and span.
        button.on_click([table = control.table.share(), key = control.span_key, span](
                            const ui::MouseEvent&, ui::EventContext& cx) {
            cx.stop_propagation();
            table.with([&](auto& spans) { spans.insert_or_assign(key, span); });
            cx.notify();
        });
        box.child(std::move(button));
    }
    return band.child(std::move(box));
}

// Makes one card both a drag source and a drop target. The ids are copied into the drag item
// first, because the drop handler at the end moves them out of the wiring.
void wire_bento_drag(ui::Element& el, BentoDragWiring wiring, BentoDragGhost ghost) {
    el.cursor(ui::Cursor::Grab);
    el.on_drag(BentoDragItem{wiring.bento_id, wiring.key},
               std::function<ui::Element()>([ghost = std::move(ghost)] { return ghost.render(); }));
    auto accent = ui::Color::rgb(wiring.accent);
    el.drag_over([accent, alpha = wiring.highlight_alpha, radius = wiring.radius](ui::Style& s) {
        s.border_width = {2, 2, 2, 2};
        s.border_color = {accent, accent, accent, accent};
        s.background = ui::Color{accent.r, accent.g, accent.b, alpha};
        // A gradient on the card would otherwise compete with the flat highlight colour.
        s.clear_gradient();
        s.radius = {radius, radius, radius, radius};
    });
    el.on_drop(std::function<void(const BentoDragItem&, ui::EventContext&)>(
        [table = wiring.table.share(), bento_id = std::move(wiring.bento_id),
         keys = std::move(wiring.keys),
         target = std::move(wiring.key)](const BentoDragItem& item, ui::EventContext& cx) {
            // Cards of another bento carry the same payload type and so reach this handler too;
            // their keys mean nothing in this order.
            if (item.bento_id != bento_id) return;
            record_bento_drop(table, bento_id, keys, item.key, target);
            cx.notify();
        }));
}

ui::Element BentoDragGhost::render() const {
    const auto accent = ui::Color::rgb(theme.accent);
    auto box = ui::div()
                   .bg(ui::Color::rgba((theme.surface << 8) | 0xEB))
                   .border(2, accent)
                   .shadows(ui::shadow_xl())
                   .font_family(theme.font_body);
    auto title_el = ui::text(title).font_weight(600).text_color(ui::Color::rgb(theme.text));
    // With no known card size the ghost is a compact label and leaves the hint out.
    if (!size)
        return std::move(box).px(14).py(10).rounded(14).child(std::move(title_el).text_size(12));
    box.flex_col()
        .justify_between()
        .gap(10)
        .p(20)
        .rounded(22)
        .w(std::max((*size)[0], 280.f))
        .h(std::max((*size)[1], 200.f))
        .child(std::move(title_el).text_size(16));
    if (!hint.empty()) box.child(ui::text(hint).text_size(11).text_color(accent));
    return box;
}

}  // namespace renderer
