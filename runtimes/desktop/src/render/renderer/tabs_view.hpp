#pragma once

// A view in tabs mode: a strip of one tab per child over a panel holding the selected child.

#include <string>

#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/element.hpp"

namespace renderer {

// The key of the node's selection in the store: its id, or "tabs-" and the node's address for
// a node without one, so id-less tabs views choose their tabs apart.
std::string tabs_selection_key(const VopJsonNode& node);

// What a tabs view's props say, read once per render.
struct TabsProps {
    bool divider = true;  // a rule under the strip and a padded panel, unless `tabDivider` is false
};
TabsProps read_tabs_props(const runtime::PropReader& read);

// Draws no context map: the selected child sees an empty one.
ui::Element render_tabs_view(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                             const core::JsonObject& scope, const UiCx& cx);

}  // namespace renderer
