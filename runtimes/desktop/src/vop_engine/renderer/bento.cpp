/*
 * Keeps the user's order of cards and draws the image of a card being dragged. A drop rewrites the
 * group's key list in the shared table, and the next call of apply_bento_order reads that list to
 * arrange the children. The list may name children that are gone or lack new ones, so reading it
 * tolerates both, and a drop adds the missing keys before it moves one.
 */
#include "vop_engine/renderer/bento.hpp"

#include <algorithm>

namespace renderer {

std::vector<const VopJsonNode*> apply_bento_order(const std::vector<const VopJsonNode*>& children,
                                                  const BentoOrderTable& table,
                                                  std::string_view bento_id) {
    // The list is copied out, so the matching below holds no reference into the shared table.
    auto stored = table.with([&](const auto& orders) -> std::vector<std::string> {
        auto it = orders.find(std::string(bento_id));
        return it == orders.end() ? std::vector<std::string>{} : it->second;
    });
    if (stored.empty()) return children;
    std::vector<const VopJsonNode*> out;
    out.reserve(children.size());
    std::vector<bool> taken(children.size(), false);
    for (const auto& id : stored) {
        if (id.empty()) continue;
        // Marking children as taken lets a repeated id claim the next child with that id. A stored
        // id that no child has is passed over. With children a, b, c and stored c, x, a the result
        // is c, a, b.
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
    if (dragged == target || dragged.empty() || target.empty()) return;
    table.with([&](auto& orders) {
        auto& entry = orders[std::string(bento_id)];
        // A key that stands n times among the current keys stands n times in the entry, so
        // children sharing an id keep one place each.
        for (const auto& key : current_keys) {
            if (key.empty()) continue;
            // For current keys x, x and an entry holding one x, the first pass adds the second x
            // and the next pass adds nothing.
            auto have = std::count(entry.begin(), entry.end(), key);
            auto want = std::count(current_keys.begin(), current_keys.end(), key);
            if (have < want) entry.push_back(key);
        }
        auto from = std::find(entry.begin(), entry.end(), dragged);
        auto to = std::find(entry.begin(), entry.end(), target);
        if (from == entry.end() || to == entry.end()) return;
        // The target's place is taken as a number before the erase, which invalidates the
        // iterators. In a, b, c, dragging a onto c gives index 2, and the key lands last: b, c, a.
        // Dragging c onto a gives index 0 and c, a, b. The min keeps the index within the
        // shortened list.
        auto index = std::size_t(to - entry.begin());
        std::string key = std::move(*from);
        entry.erase(from);
        entry.insert(entry.begin() + std::ptrdiff_t(std::min(index, entry.size())), std::move(key));
    });
}

ui::Element BentoDragGhost::render() const {
    auto title_el = ui::text(title).font_weight(600).text_color(ui::Color::rgb(theme.text));
    // Without a size only a compact label is drawn, and the hint is left out.
    if (!size) {
        return ui::div()
            .flex_row()
            .items_center()
            .px(12)
            .py(6)
            .rounded(10)
            .bg(ui::Color::rgb(theme.surface))
            .border(1, ui::Color::rgb(theme.accent))
            .shadows(ui::shadow_md())
            .text_size(13)
            .font_family(theme.font_body)
            .child(std::move(title_el));
    }
    // The minimum size keeps room for title and hint when the dragged card is small: a 150 by 300
    // card gives a 280 by 300 image.
    auto card = ui::div()
                    .flex_col()
                    .justify_center()
                    .gap(8)
                    .p(20)
                    .w(std::max((*size)[0], 280.f))
                    .h(std::max((*size)[1], 200.f))
                    .rounded(22)
                    .bg(ui::Color::rgb(theme.surface))
                    .border(2, ui::Color::rgb(theme.accent))
                    .shadows(ui::shadow_lg())
                    .font_family(theme.font_body)
                    .child(std::move(title_el).text_size(16));
    if (!hint.empty())
        card.child(ui::text(hint).text_size(12).text_color(ui::Color::rgb(theme.text_muted)));
    return card;
}

}  // namespace renderer
