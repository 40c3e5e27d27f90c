#pragma once

// One node of a page tree: plain data with no I/O, read from JSON text in one pass or from a
// parsed value, written back with every key in declaration order. A tree read from text lies in
// the page-tree arena (core/tree_arena.hpp), through its containers' allocator.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"
#include "core/name_map.hpp"
#include "core/tree_arena.hpp"
#include "core/vop_event.hpp"

struct VopJsonNode;
// A node's children, and any list of nodes read from text.
using VopNodeList = core::TreeVector<VopJsonNode>;

struct VopJsonNode {
    std::string id;
    std::string type;
    std::optional<std::string> ref;  // `$ref`; "content" marks a wrapper's content slot
    std::optional<core::JsonObject> props;
    std::optional<std::string> src;
    std::optional<std::string> bind;
    std::optional<core::NameMap<std::string>> prop_bind;  // `propBind`
    std::optional<core::JsonObject> state;
    std::optional<core::JsonValue> visible;
    std::optional<VopEventMap> events;
    std::optional<VopNodeList> children;
    std::optional<std::string> test_id;  // `testId`

    static constexpr std::size_t kFieldCount = 12;

    VopJsonNode() = default;
    VopJsonNode(const VopJsonNode&) = default;
    VopJsonNode(VopJsonNode&&) noexcept = default;
    VopJsonNode& operator=(const VopJsonNode&) = default;
    VopJsonNode& operator=(VopJsonNode&&) noexcept = default;
    // Frees the node's own members in the order they were read, forward through memory, and its
    // children after them (see vop_node.cpp).
    ~VopJsonNode();

    // A whole text: the node, then only white space. Errors end with " at line {} column {}".
    static std::expected<VopJsonNode, std::string> deserialize(std::string_view text);
    // A node that is one value inside a larger document being read.
    static VopJsonNode read(core::JsonReader& reader);
    static VopJsonNode read(core::JsonValueReader& reader);
    // A parsed value (object or array form); errors carry no position.
    static std::expected<VopJsonNode, std::string> from_value(const core::JsonValue& value);

    core::JsonValue to_value() const;
    void serialize(std::string& out) const;
    std::string to_json_string() const;

    VopJsonNode clone() const { return *this; }

    friend bool operator==(const VopJsonNode&, const VopJsonNode&) = default;
};

namespace core {

// Lists of nodes: a JSON array of nodes; the optional forms read null as absent.
VopNodeList read_node_list(JsonReader& reader);
std::optional<VopJsonNode> read_optional_node(JsonReader& reader);
std::optional<VopNodeList> read_optional_node_list(JsonReader& reader);
std::expected<VopNodeList, std::string> parse_node_list(std::string_view text);
std::expected<VopNodeList, std::string> node_list_from_value(const JsonValue& value);

// Page id to page tree; a page id given twice keeps the later node.
using VopNodeMap = std::unordered_map<std::string, VopJsonNode>;
VopNodeMap read_node_map(JsonReader& reader);
std::expected<VopNodeMap, std::string> parse_node_map(std::string_view text);

// A JSON array of nodes, compact, no spaces.
void write_node_list(std::string& out, std::span<const VopJsonNode> nodes);
void write_node_list(std::string& out, std::span<const VopJsonNode* const> nodes);

}  // namespace core
