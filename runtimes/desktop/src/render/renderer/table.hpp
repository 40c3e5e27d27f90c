#pragma once

// The `table` node (columns over rows of page data), the text of one JSON value in a data cell,
// and one cell of the file explorer's table.

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/render_input.hpp"
#include "runtime/page_view.hpp"

struct HoxEntry;

namespace renderer {

// "—" for an absent or null value, "Yes"/"No", numbers as JSON writes them (3.0 stays "3.0"),
// strings expanded as templates, arrays and objects as compact JSON.
std::string format_json_cell(const core::JsonValue* value, runtime::PageView store,
                             const core::JsonObject& scope, const core::JsonObject& args);

// What a `table` node's props say: its column specs and its rows, each only when a list.
struct TableProps {
    const core::JsonArray* columns = nullptr;
    const core::JsonArray* rows = nullptr;
};
TableProps read_table_props(const RenderInput& in);

ui::Element render_table(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                         const core::JsonObject& scope, const core::JsonObject& ctx);

// One field of an explorer entry, found by the column's dotted `key` in the entry's serialized
// form and shown in the column's `format` (relative time, badge, DID, date words, person).
ui::Element render_table_cell(const core::JsonObject& column, const HoxEntry& entry,
                              runtime::PageView store, VopTheme theme,
                              const core::JsonObject& scope);

}  // namespace renderer
