#pragma once

// What one render call of a node receives. Its props are read through `read`, the store-aware
// reader every renderer uses (runtime/prop_reader.hpp states the rule and the coercions); the
// typed readers here are that reader's, for brevity at the call sites.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"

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

    // The node's props as this call sees them; made once per call, so the node's overrides are
    // looked up once and not at every read.
    runtime::PropReader read{node, store, scope, ctx};

    std::string expand(std::string_view text) const { return read.expand(text); }
    const core::JsonValue* json(std::string_view key) const { return read.json(key); }
    bool has(std::string_view key) const { return read.has(key); }
    std::optional<std::string_view> raw_text(std::string_view key) const {
        return read.raw_text(key);
    }
    std::optional<std::string> text(std::string_view key) const { return read.text(key); }
    std::optional<std::string> stored_text(std::string_view key) const {
        return read.stored_text(key);
    }
    std::optional<double> number(std::string_view key) const { return read.number(key); }
    std::optional<std::uint64_t> index(std::string_view key) const { return read.index(key); }
    std::optional<bool> flag(std::string_view key) const { return read.flag(key); }
    std::optional<double> px(std::string_view key) const { return read.px(key); }
    const core::JsonArray* array(std::string_view key) const { return read.array(key); }
    const core::JsonObject* object(std::string_view key) const { return read.object(key); }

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
