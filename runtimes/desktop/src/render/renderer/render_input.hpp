#pragma once

// What one render call of a node receives, and the one way its props are read. Every typed reader
// applies the same rule: the store's override of the key, set at run time for the node's id, wins
// when it holds the reader's kind; an override of another kind gives way to the node's own prop,
// which counts only when it holds that kind. Texts are templates, expanded in the call's scope and
// context; a text that is empty or only white space after expansion reads as absent (one that is
// not keeps its spaces), and a text override decides even then. Absent props, props of another
// kind and a node without props all read as nothing, and the caller applies its default.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

// The UI context of renderers that draw without a window to call (the gallery's cards).
inline const UiCx kNoHost{};

struct RenderInput {
    const VopJsonNode& node;
    runtime::PageView store;
    const VopTheme& theme;
    const core::JsonObject& scope;
    const core::JsonObject& ctx;
    const UiCx& cx;

    // A template expanded in the call's scope and context.
    std::string expand(std::string_view text) const;

    // The value in force, of any kind: the override when there is one, else the prop.
    const core::JsonValue* json(std::string_view key) const;
    // A JSON string, expanded; nothing when blank.
    std::optional<std::string> text(std::string_view key) const;
    // As `text`, but a text override is shown as it was stored, never expanded: for props whose
    // run-time values are data (a label set from a file) rather than the page author's template.
    std::optional<std::string> stored_text(std::string_view key) const;
    // A JSON number, or a text that reads as a finite decimal number once expanded and trimmed.
    std::optional<double> number(std::string_view key) const;
    // A JSON boolean.
    std::optional<bool> flag(std::string_view key) const;
    // A pixel count: a JSON number, or a text that reads as a finite decimal number once expanded,
    // trimmed and rid of one trailing "px".
    std::optional<double> px(std::string_view key) const;
    const core::JsonArray* array(std::string_view key) const;
    const core::JsonObject* object(std::string_view key) const;

    // A call that only reads props, with no theme to draw with and no window to call.
    static RenderInput reading(const VopJsonNode& node, runtime::PageView store,
                               const core::JsonObject& scope, const core::JsonObject& ctx) {
        static const VopTheme kNoTheme{};
        return {node, store, kNoTheme, scope, ctx, kNoHost};
    }

    // The same call for another node (a child the renderer reads before drawing it).
    RenderInput of(const VopJsonNode& other) const {
        return {other, store, theme, scope, ctx, cx};
    }
};

}  // namespace renderer
