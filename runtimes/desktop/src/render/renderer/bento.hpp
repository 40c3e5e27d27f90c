#pragma once

// Card reordering shared by the window manager's card grid and the view's bento grid and dock:
// the stored order of a group's children, the drop that changes it, and the drag payload and
// image. The order table lives in the runtime store and outlives rebuilds.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/element.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "runtime/page_view.hpp"
#include "runtime/shared_table.hpp"

namespace renderer {

using BentoOrderTable =
    runtime::SharedTable<std::unordered_map<std::string, std::vector<std::string>>>;

// The children in stored order: each stored id takes the first child with that id not taken
// yet, then every child left over follows in document order. Every child comes out exactly
// once, also when ids repeat; children without an id share the empty key, so they keep the
// places the empty key holds. Document order when the group has no stored order.
std::vector<const VopJsonNode*> apply_bento_order(const std::vector<const VopJsonNode*>& children,
                                                  const BentoOrderTable& table,
                                                  std::string_view bento_id);

// Moves the dragged key to the place the target key holds: the group's entry is seeded from the
// current keys when missing and takes any current key it lacks. The empty key of cards without
// an id is a key like any other. Nothing happens for a drop on itself.
void record_bento_drop(const BentoOrderTable& table, std::string_view bento_id,
                       const std::vector<std::string>& current_keys, std::string_view dragged,
                       std::string_view target);

// The payload of a card or dock item drag.
struct BentoDragItem {
    std::string bento_id;
    std::string key;
};

// The image that follows the pointer: a card of at least 280 × 200 px when sized (its hint
// under the title), else a chip with the title alone.
struct BentoDragGhost {
    std::string title;
    std::string hint;
    VopTheme theme;
    std::optional<std::array<float, 2>> size;

    ui::Element render() const;
};

// The text under a card's title while it is dragged, in the store's language.
std::string bento_drag_hint(std::string_view locale);

// Width of a card's drag image by its column span: 760 from 8 columns, 560 from 6, else 380.
float bento_ghost_width(std::uint64_t span);

// The span table's key of one card: its group's bento id and its own key, so groups sharing card
// ids keep their own sizes.
std::string bento_span_key(std::string_view bento_id, std::string_view key);

using BentoSpanTable = runtime::SharedTable<std::unordered_map<std::string, std::uint64_t>>;

// A card's SM / MD / LG size buttons (4, 6 and 8 columns) in a box against its bottom-right
// corner, wrapping onto more rows in a card too narrow for one; a click stores the span under the
// card's span key and redraws the window. Button ids are the prefix, then the label.
struct BentoSizeControl {
    BentoSpanTable table;
    std::string span_key;
    std::string id_prefix;
    std::uint64_t current = 0;
    std::uint32_t current_text = 0;  // 0xRRGGBB of the current button's label
};
ui::Element render_bento_size_control(const BentoSizeControl& control, const VopTheme& theme);

// Wires an element as drag source and drop target of its group: the payload names the group and
// the card, the ghost follows the pointer, a hovering card takes the accent highlight, and a drop
// of a card of the same group records the move and redraws the window that owns the target.
struct BentoDragWiring {
    BentoOrderTable table;
    std::string bento_id;
    std::vector<std::string> keys;  // the group's keys in the order drawn
    std::string key;                // this card's key
    std::uint32_t accent = 0;       // 0xRRGGBB
    std::uint8_t highlight_alpha = 0x16;
    float radius = 22;
};
void wire_bento_drag(ui::Element& el, BentoDragWiring wiring, BentoDragGhost ghost);

}  // namespace renderer
