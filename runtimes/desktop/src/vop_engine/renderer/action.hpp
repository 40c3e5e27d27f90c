#pragma once

// The `action` node: every button, link, icon button, shell toggle, menu entry and launcher tile
// of a page. Its look comes from the variant presets; its click is decided while rendering and
// only replays prepared values through the host.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element.hpp"
#include "vop_engine/core/json.hpp"
#include "vop_engine/core/vop_event.hpp"
#include "vop_engine/core/vop_theme.hpp"
#include "vop_engine/renderer/vop_host.hpp"

class VopRuntimeStore;
struct VopJsonNode;

namespace renderer {

ui::Element render_action(const VopJsonNode& node, const VopRuntimeStore& store, VopTheme theme,
                          const core::JsonObject& scope, const core::JsonObject& ctx,
                          const UiCx& cx);

// What the general click of one rendered action carries.
struct ActionClickPlan {
    std::optional<std::size_t> anchor_index;
    std::vector<VopEventStep> result_steps;
    std::vector<std::string> reload_list;
    std::vector<VopEventStep> click_steps;
    core::JsonObject event_args;
    std::optional<std::string> confirm_key;
    std::optional<std::string> copy_text;
    std::optional<std::string> url_copy;
    std::optional<VopEventStep> exec_step;
    core::JsonValue exec_args;
    ui::ScrollHandleRef page_scroll;
};

}  // namespace renderer

namespace render_action {

// The id of the innermost "app-shell" node under `root` that is or encloses the node `id`.
std::optional<std::string> find_enclosing_app_shell_id(const VopJsonNode& root,
                                                       std::string_view id);

// The element with `text` as its last text child; unchanged for an empty text.
ui::Element attach_label(ui::Element element, std::string_view text);

}  // namespace render_action
