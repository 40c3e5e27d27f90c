#pragma once

// The `editor` node (a numbered listing of text, or the rendered preview of read-only markdown)
// and the `terminal` node (a console card showing the endpoint a page names; it connects to
// nothing and takes no input).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

// The lines the listing shows: split at line feeds (a CR before one belongs to the break), no
// empty last line after a final line feed, none for an empty text.
std::vector<std::string_view> editor_lines(std::string_view text);

ui::Element render_editor(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                          const core::JsonObject& scope, const core::JsonObject& ctx);

ui::Element render_terminal_primitive(const VopJsonNode& node, runtime::PageView store,
                                      std::uint32_t border, float radius);

}  // namespace renderer
