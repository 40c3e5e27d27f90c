#pragma once

// Key-value cards: one bordered card of labelled values with optional copy buttons, drawn alone
// by the `key-value-list` node and side by side by the `entity-overview` node.

#include <optional>
#include <string>
#include <vector>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

struct KvRow {
    std::string label;
    std::string value;
    bool monospace = false;
    bool copyable = false;
    bool operator==(const KvRow&) const = default;
};

// The rows of a card: from `fields` when given (even empty), else one per member of `data`.
std::vector<KvRow> kv_rows(const core::JsonObject* data, const core::JsonArray* fields,
                           runtime::PageView store, const core::JsonObject& scope,
                           const core::JsonObject& ctx);

// `key` is the base of the copy buttons' ids ("kv-copy-{key}-{row index}").
ui::Element render_kv_card(std::string_view key, const std::optional<std::string>& title,
                           const core::JsonObject* data, const core::JsonArray* fields,
                           runtime::PageView store, VopTheme theme, const core::JsonObject& scope,
                           const core::JsonObject& ctx, const UiCx& cx);

ui::Element render_key_value_list(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                  const core::JsonObject& scope, const core::JsonObject& ctx,
                                  const UiCx& cx);
ui::Element render_entity_overview(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                   const core::JsonObject& scope, const core::JsonObject& ctx,
                                   const UiCx& cx);

}  // namespace renderer
