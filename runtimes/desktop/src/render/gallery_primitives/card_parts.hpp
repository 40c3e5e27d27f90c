#pragma once

// Pieces the gallery cards share inside this module: styled text lines, direct reads of a node's
// own props and the DID avatar.

#include <optional>
#include <string_view>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "runtime/page_view.hpp"

namespace gallery_primitives {

// One line of text at a size, weight and colour (0xRRGGBB).
ui::Element text_line(std::string_view text, float size, int weight, std::uint32_t colour);
// The same in a font family (the theme's mono or heading font).
ui::Element text_line(std::string_view text, float size, int weight, std::uint32_t colour,
                      std::string_view family);

// A header row: `left` and `right` at its two ends, centred across, at least `gap` px apart.
ui::Element spread_row(ui::Element left, ui::Element right, float gap = 0);

// The element with `top` px of padding above its content and none elsewhere.
ui::Element pad_top(ui::Element element, float top);
// A row with a 1 px rule in `colour` above it and `padding` px between the rule and the content.
ui::Element ruled_row(float padding, std::uint32_t colour);

// An own prop when it is a JSON text.
const std::string* own_text(const VopJsonNode& node, runtime::PageView store, std::string_view key);
// An own prop when it is a JSON array.
const core::JsonArray* own_array(const VopJsonNode& node, runtime::PageView store,
                                 std::string_view key);

// A member of a JSON value when the value is an object and the member a text.
const std::string* member_text(const core::JsonValue& value, std::string_view key);

// The square avatar of an identity at `size` px, never shrunk in a row; nothing when the identity
// is refused or its picture cannot be drawn.
std::optional<ui::Element> did_avatar(std::string_view identity, float size);

}  // namespace gallery_primitives
