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
#include "vop_engine/core/vop_node.hpp"
#include "vop_engine/core/vop_theme.hpp"
#include "vop_engine/runtime/store.hpp"

namespace renderer {

using BentoOrderTable =
    runtime::SharedTable<std::unordered_map<std::string, std::vector<std::string>>>;

// The children in stored order: each stored id takes the first child with that id not taken
// yet, then every child left over follows in document order. Every child comes out exactly
// once, also when ids repeat or are empty (an empty id is never a key). Document order when the
// group has no stored order.
std::vector<const VopJsonNode*> apply_bento_order(const std::vector<const VopJsonNode*>& children,
                                                  const BentoOrderTable& table,
                                                  std::string_view bento_id);

// Moves the dragged key to the place the target key holds: the group's entry is seeded from the
// current keys when missing and takes any current key it lacks. Nothing happens for a drop on
// itself or for an empty key.
void record_bento_drop(const BentoOrderTable& table, std::string_view bento_id,
                       const std::vector<std::string>& current_keys, std::string_view dragged,
                       std::string_view target);

// The payload of a card or dock item drag.
struct BentoDragItem {
    std::string bento_id;
    std::string key;
};

// The image that follows the pointer: a card of at least 280 × 200 px when sized, else a label.
struct BentoDragGhost {
    std::string title;
    std::string hint;
    VopTheme theme;
    std::optional<std::array<float, 2>> size;

    ui::Element render() const;
};

}  // namespace renderer
