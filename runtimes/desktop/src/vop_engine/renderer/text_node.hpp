#pragma once

// The `text` node: content from a prop override, a fetched source or the props, expanded as a
// template, mapped through value labels and display formats, then drawn as markdown, a DID row,
// a code block, a preset, a badge or an ordinary styled text with its copy button or link.

#include <cstdint>
#include <string>

#include "ui/element.hpp"
#include "vop_engine/core/json.hpp"
#include "vop_engine/core/vop_node.hpp"
#include "vop_engine/core/vop_theme.hpp"
#include "vop_engine/renderer/node_dispatch.hpp"
#include "vop_engine/renderer/vop_host.hpp"

class VopRuntimeStore;

namespace renderer {

ui::Element render_text(const VopJsonNode& node, const VopRuntimeStore& store, VopTheme theme,
                        const core::JsonObject& scope, const core::JsonObject& ctx, const UiCx& cx);

// What the ordinary text element is drawn from, once the content is decided.
struct TextElementCall {
    const NodeCall& call;
    std::string text;
    bool copyable = false;
    std::string intent;     // trimmed
    std::string node_part;  // the node id, or "ptr-" and the node's address
    std::string entry_id;
};
ui::Element render_text_element(const TextElementCall& call);

// The small "Copy" button of copy rows and code blocks, in the page's language: 10 px text, 4 px
// corners, a 1 px border in the theme's border colour. The click is left to reach enclosing
// elements.
ui::Element copy_button(std::string id, std::string_view locale, const VopTheme& theme,
                        std::uint32_t background,
                        std::uint32_t foreground, float pad_x, float pad_y,
                        ui::MouseHandler on_click);

// The text as a code block shows it, without the control characters (escape sequences among
// them) that a terminal would act on; tabs and line feeds stay.
std::string strip_controls_for_copy(std::string_view text);

}  // namespace renderer
