#pragma once

// The `text` node: content from a prop override, a fetched source or the props, expanded as a
// template, mapped through value labels and display formats, then drawn as markdown, a DID row,
// a code block, a preset, a badge or an ordinary styled text with its copy button or link.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"

namespace renderer {

// The props a text node is drawn from, read once per render; the views point into the node.
struct TextProps {
    std::optional<std::string_view> content;
    const core::JsonValue* value_labels = nullptr;  // an object or an array of {value, label}
    std::optional<std::string_view> format;
    std::optional<std::string_view> name;  // what "{name}" in the content becomes
    const core::JsonObject* style = nullptr;
    // `copyable` when present (only true counts), else `selectable`.
    bool copyable = false;
    std::string_view variant;
    std::optional<std::string_view> intent;  // untrimmed; may hold a template
    bool badge_mode = false;                 // `mode` "badge"
    std::optional<std::string_view> scale;
    std::optional<std::uint64_t> level;  // a heading's level
    std::optional<std::string_view> weight;
    std::optional<std::string_view> align;
    std::optional<std::string_view> href;
};
TextProps read_text_props(const runtime::PropReader& read);

ui::Element render_text(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                        const core::JsonObject& scope, const core::JsonObject& ctx, const UiCx& cx);

// The content of a text node drawn from its content alone: a `content` with nothing to expand,
// no other prop, and no id, state, source, visibility rule or children. Whatever the store, the
// scope and the context hold, render_text draws it as render_plain_text does.
std::optional<std::string_view> plain_text_content(const VopJsonNode& node);
// What a text drawn from its content alone draws: the theme's body text, the note under a text
// cut to a paragraph's length in the page's language.
ui::Element render_plain_text(std::string text, const VopTheme& theme, std::string_view locale);

// What the ordinary text element is drawn from, once the content is decided.
struct TextElementCall {
    const RenderInput& call;
    const TextProps& props;
    std::string text;
    std::string intent;     // trimmed
    std::string node_part;  // the node id, or "ptr-" and the node's address
    std::string entry_id;
};
ui::Element render_text_element(TextElementCall&& call);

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
