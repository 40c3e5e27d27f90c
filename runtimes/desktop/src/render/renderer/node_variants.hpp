#pragma once

// App-specific variants of generic nodes, looked up by node type and variant: a renderer in place
// of the type's own, how a map shows as a web-view island, a line over a list's items and a strip
// over each item, an item template drawn as a tile, the shell a toggle targets, a layer over an
// app shell, a list's own filter and order. App modules register theirs at start-up
// (app_modules::register_all_renderers), so the generic renderers ask here and name no app.
// Variant "" stands for every node of its type. The table lives beside the type table, in
// node_dispatch.cpp.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/list_entry_facts.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"

struct HoxEntry;

namespace renderer {

// Whether a node shows as a web-view island, and the node the island is built from.
struct IslandUse {
    bool island = true;
    std::optional<VopJsonNode> source{};  // nothing: the node itself
};

// What a section header of a list's items says: its title and the line beside it.
struct SectionHeading {
    std::string title;
    std::string count;
};

struct NodeVariant {
    // Draws the node in place of its type's renderer.
    NodeRenderer render{};
    // Whether the node is a web-view island; without one it is, built from the node itself.
    std::function<IslandUse(const VopJsonNode& node, runtime::PageView store)> island{};
    // A line over a list's items (the state scope, how many entries show).
    std::function<std::optional<ui::Element>(const VopJsonNode& list, runtime::PageView store,
                                             const VopTheme& theme, const core::JsonObject& scope,
                                             std::size_t visible_count, const UiCx& cx)>
        list_banner{};
    // Whether the list draws a strip over its items, and the strip over one of them.
    std::function<bool(const VopJsonNode& list, runtime::PageView store)> draws_item_strips{};
    std::function<std::optional<ui::Element>(const VopJsonNode& list, const HoxEntry& entry,
                                             runtime::PageView store, const VopTheme& theme)>
        item_strip{};
    // What a list's own filter reads of an entry (nothing: the entry holds no record of the
    // app), read once per listing with the explorer's other facts, and the filter: the entries
    // the list shows under its state scope, in order, reading each brief through `brief_of`.
    std::function<std::optional<EntryBrief>(const HoxEntry& entry)> entry_brief{};
    std::function<std::vector<const HoxEntry*>(
        std::span<const HoxEntry* const> entries, const runtime::PropReader& list,
        const core::JsonObject& scope, const EntryBriefOf& brief_of)>
        list_filter{};
    // The header of a section of a shell's target list, from the section's key, how many items
    // it holds and up to two places they name, in the UI language; without one, the key and the
    // bare count.
    std::function<SectionHeading(std::string_view key, std::size_t count,
                                 std::span<const std::string_view> places,
                                 std::string_view locale)>
        section_heading{};
    // An item template drawn as a tile in a shell's target list: the tile's height in pixels at
    // the list's photo layout and the item's place among the entries shown.
    std::function<int(std::string_view layout, std::size_t index)> tile_height{};
    // A layer over an app shell (its id, its effective state).
    std::function<std::optional<ui::Element>(std::string_view shell_id, runtime::PageView store,
                                             const VopTheme& theme, const core::JsonObject& state,
                                             const UiCx& cx)>
        shell_layer{};
};

// Registers the variant of one node type; a later registration of the same pair replaces it.
void register_node_variant(std::string_view type, std::string_view variant, NodeVariant entry);

// The variant registered for exactly this type and variant text, or null.
const NodeVariant* find_node_variant(std::string_view type, std::string_view variant);

}  // namespace renderer
