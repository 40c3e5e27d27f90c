/*
 * Reads page nodes from JSON text or from parsed values through the same templates, and writes
 * them back as text or as values. read_node_into turns each key or array position into a field
 * number, and read_node_field reads that field, going back into the node reader for children.
 * Short lists of children and property bindings are gathered on per-thread stacks before they
 * become containers. The entry points taking whole text, and the node read from a text reader,
 * open an arena scope around the read; the plain list and map readers leave that to their caller.
 */
#include "core/vop_node.hpp"

#include <type_traits>

#include "core/json_reader.hpp"
#include "core/piece_runner.hpp"
#include "core/read_stack.hpp"
#include "core/tree_arena.hpp"

using core::JsonObject;
using core::JsonToken;
using core::JsonValue;

namespace {

// The values follow the member order of VopJsonNode and are also the positions in the array form,
// so a new field must be added at the same place in both. Each value is used as a shift in a
// 32-bit mask and must stay below 32.
enum NodeField : int {
    kId, kType, kRef, kProps, kSrc, kBind, kPropBind, kState, kVisible, kEvents, kChildren, kTestId
};

constexpr std::string_view kNodeExpectation = "struct VopJsonNode";

// Returns -1 for an unknown key, and callers test for that before shifting by the result. "state"
// has five letters, so it is compared with "props" and then matches as kState. A new key has to go
// under the case for its own length, or it will be skipped as unknown.
int node_field_index(std::string_view key) {
    // Keys are short; the length picks the few candidates.
    switch (key.size()) {
        case 2: return key == "id" ? kId : -1;
        case 3: return key == "src" ? kSrc : -1;
        case 4:
            if (key == "type") return kType;
            if (key == "$ref") return kRef;
            if (key == "bind") return kBind;
            return -1;
        case 5:
            if (key == "props") return kProps;
            if (key == "state") return kState;
            return -1;
        case 6:
            if (key == "events") return kEvents;
            if (key == "testId") return kTestId;
            return -1;
        case 7: return key == "visible" ? kVisible : -1;
        case 8:
            if (key == "propBind") return kPropBind;
            if (key == "children") return kChildren;
            return -1;
        default: return -1;
    }
}

// Declared ahead because the readers call each other: a node reads its fields, a field may be a
// list of children, and each child is a node.
template <class R>
VopJsonNode read_node(R& r);
template <class R>
void read_node_into(R& r, VopJsonNode& n);

// Children being read, innermost node's last (see core::read_exact).
thread_local core::ReadStack<VopJsonNode> child_stack;
// Being thread-local, the stacks keep lists that are read on different threads apart.
thread_local core::ReadStack<std::pair<std::string, std::string>> prop_bind_stack;

template <class R>
VopNodeList read_children(R& r) {
    // Only the text reader can split its input into pieces; for the value reader this branch is
    // discarded at compile time.
    if constexpr (std::is_same_v<R, core::JsonReader>) {
        // A long list straight into its own slots, in pieces on the runner's threads when it has
        // them: through the stack, every node of a long list was moved twice into fresh memory.
        if (core::PieceRunner* runner = core::current_piece_runner()) {
            VopNodeList nodes;
            // On false the list is read again below from its start, so a refusal must leave the
            // reader where it stood. Slots are filled in place, which is why read_node_into exists
            // beside read_node.
            if (r.take_long_array(*runner, core::current_long_array_bytes(), nodes,
                                  [](core::JsonReader& piece, VopJsonNode& node) {
                                      read_node_into(piece, node);
                                  })) {
                return nodes;
            }
        }
    }
    return core::read_exact(child_stack, [&] {
        // The child is read completely before it is pushed, so its own children have left the
        // stack by then. With two children waiting and a third that has three of its own, the
        // stack grows to five, drops back to two, and then takes the third child.
        r.take_array("a sequence", [&](std::size_t) { child_stack.push_back(read_node(r)); });
    });
}

template <class R, class Text>
void read_optional_text(R& r, Text& out) {
    if (!r.take_null()) out = r.take_string("a string");
}

// Shared by both forms of a node. Only id and type refuse null; for the other members null leaves
// the member absent, which is also how a missing key ends up.
template <class R>
void read_node_field(R& r, VopJsonNode& n, int field) {
    switch (field) {
        case kId: n.id = r.take_string("a string"); return;
        case kType: n.type = r.take_string("a string"); return;
        case kRef: read_optional_text(r, n.ref); return;
        case kSrc: read_optional_text(r, n.src); return;
        case kBind: read_optional_text(r, n.bind); return;
        case kTestId: read_optional_text(r, n.test_id); return;
        case kProps:
            if (!r.take_null()) n.props = r.take_object_value("a map");
            return;
        case kState:
            if (!r.take_null()) n.state = r.take_object_value("a map");
            return;
        case kPropBind: {
            if (r.take_null()) return;
            n.prop_bind = core::NameMap<std::string>::from_read(core::read_exact(prop_bind_stack, [&] {
                r.take_object("a map", [&](std::string_view key) {
                    std::string name(key);
                    // The name is moved only inside emplace_back, after the value has been read,
                    // so the order in which the arguments are evaluated does not matter.
                    prop_bind_stack.emplace_back(std::move(name), r.take_string("a string"));
                });
            }));
            return;
        }
        case kVisible:
            if (!r.take_null()) n.visible = r.take_value();
            return;
        case kEvents:
            // The overload is chosen by the reader type, so events are read from the same source
            // as the node.
            if (!r.take_null()) n.events = core::read_event_map(r);
            return;
        case kChildren:
            if (!r.take_null()) n.children = read_children(r);
            return;
        default: r.skip_value(); return;
    }
}

// Reads into a node still as default-made.
template <class R>
void read_node_into(R& r, VopJsonNode& n) {
    // Null and missing keys do not touch their members, so values from an earlier use of the node
    // would survive here; hence the need for a default-made one.
    switch (r.peek()) {
        case JsonToken::Object: {
            std::uint32_t seen = 0;
            r.take_object(kNodeExpectation, [&](std::string_view key) {
                const int field = node_field_index(key);
                if (field < 0) {
                    r.skip_value();
                    return;
                }
                if (seen & (1u << field)) r.fail_duplicate_field(key);
                // The bit is set before the value is read, and null counts too: {"src": null,
                // "src": "a"} fails at the second "src".
                seen |= 1u << field;
                read_node_field(r, n, field);
            });
            break;
        }
        case JsonToken::Array:
            // ["a", "text"] sets id and type and leaves the other ten members alone. The last
            // callback is empty because no member is required, unlike the manifest's default page.
            r.take_array(
                kNodeExpectation, VopJsonNode::kFieldCount,
                [&](std::size_t i) { read_node_field(r, n, static_cast<int>(i)); },
                [](std::size_t) {});
            break;
        default: r.fail_invalid_type(kNodeExpectation);
    }
}

template <class R>
VopJsonNode read_node(R& r) {
    VopJsonNode n;
    read_node_into(r, n);
    return n;
}

}  // namespace

// Declaring the destructor takes away the implicit moves: without the defaulted ones, every
// vector of children would copy whole subtrees when it grows.
static_assert(std::is_nothrow_move_constructible_v<VopJsonNode> &&
              std::is_nothrow_move_assignable_v<VopJsonNode>);

// Members are destroyed last to first, which would free the children before the node's own
// members. A tree read from text lies in memory in the order it was read: a node's members, then
// its children, then the vector holding them. Freeing in that order walks memory forward, which
// the processor fetches ahead; freeing the children first took a read tree half again as long.
// Declaring the members the other way round would do the same, but the writer, reading each
// record backwards, measured up to a tenth slower.
VopJsonNode::~VopJsonNode() {
    // Follows the declaration order up to the children. What is left goes after this body, in
    // reverse order: test_id, then children, each running this destructor for its own subtree, and
    // finally type and id. A new optional member declared before children needs its reset here to
    // keep the order.
    ref.reset();
    props.reset();
    src.reset();
    bind.reset();
    prop_bind.reset();
    state.reset();
    visible.reset();
    events.reset();
}

// Trees read from text go into the arena (core/tree_arena.hpp); trees built from parsed values
// or copied are the heap's. Nothing but the node types' containers is cut from it meanwhile.
std::expected<VopJsonNode, std::string> VopJsonNode::deserialize(std::string_view text) {
    // The scope has to open before the first node is read; it closes only after the returned value
    // has been built.
    core::TreeArenaScope arena;
    return core::read_json_text<VopJsonNode>(text, [](core::JsonReader& r) { return read_node(r); });
}

VopJsonNode VopJsonNode::read(core::JsonReader& reader) {
    core::TreeArenaScope arena;
    return read_node(reader);
}
VopJsonNode VopJsonNode::read(core::JsonValueReader& reader) { return read_node(reader); }

std::expected<VopJsonNode, std::string> VopJsonNode::from_value(const JsonValue& value) {
    return core::read_json_value<VopJsonNode>(value,
                                              [](core::JsonValueReader& r) { return read_node(r); });
}

// Keys are written in the order of NodeField, so the text agrees with the positions of the array
// form. No commas are added here between members: that is left to the helpers.
void VopJsonNode::serialize(std::string& out) const {
    out += '{';
    core::write_json_member(out, "id", id);
    core::write_json_member(out, "type", type);
    core::write_json_member(out, "$ref", ref);
    core::write_json_member(out, "props", props);
    core::write_json_member(out, "src", src);
    core::write_json_member(out, "bind", bind);
    core::write_json_key(out, "propBind");
    // Absent and empty stay distinct: an absent map is written as null and an empty one as {}, and
    // reading either back gives the same state. Events and children keep the same distinction.
    if (prop_bind) {
        out += '{';
        for (const auto& [key, value] : *prop_bind) core::write_json_member(out, key, value);
        out += '}';
    } else {
        out += "null";
    }
    core::write_json_member(out, "state", state);
    core::write_json_member(out, "visible", visible);
    core::write_json_key(out, "events");
    if (events) {
        core::write_event_map(out, *events);
    } else {
        out += "null";
    }
    core::write_json_key(out, "children");
    if (children) {
        core::write_node_list(out, std::span<const VopJsonNode>(*children));
    } else {
        out += "null";
    }
    core::write_json_member(out, "testId", test_id);
    out += '}';
}

std::string VopJsonNode::to_json_string() const {
    std::string out;
    serialize(out);
    return out;
}

// Makes a deep copy of the whole subtree, with the same keys in the same order as serialize.
JsonValue VopJsonNode::to_value() const {
    auto text = [](const auto& s) { return s ? JsonValue(*s) : JsonValue(); };
    auto object = [](const std::optional<JsonObject>& o) { return o ? JsonValue(*o) : JsonValue(); };
    JsonValue binds;
    if (prop_bind) {
        JsonObject o;
        for (const auto& [key, value] : *prop_bind) o.insert_or_assign(key, value);
        binds = std::move(o);
    }
    // Stays default-made when there are no children, while an empty list becomes an empty array.
    JsonValue kids;
    if (children) {
        core::JsonArray items;
        items.reserve(children->size());
        for (const auto& c : *children) items.push_back(c.to_value());
        kids = std::move(items);
    }
    return JsonObject{{"id", id},
                      {"type", type},
                      {"$ref", text(ref)},
                      {"props", object(props)},
                      {"src", text(src)},
                      {"bind", text(bind)},
                      {"propBind", std::move(binds)},
                      {"state", object(state)},
                      {"visible", visible ? *visible : JsonValue()},
                      {"events", events ? core::event_map_to_value(*events) : JsonValue()},
                      {"children", std::move(kids)},
                      {"testId", text(test_id)}};
}

namespace core {

// Opens no arena scope of its own; parse_node_list does so around the call.
VopNodeList read_node_list(JsonReader& reader) {
    VopNodeList nodes;
    reader.take_array("a sequence", [&](std::size_t) { nodes.push_back(read_node(reader)); });
    return nodes;
}

std::optional<VopJsonNode> read_optional_node(JsonReader& reader) {
    if (reader.take_null()) return std::nullopt;
    return read_node(reader);
}

std::optional<VopNodeList> read_optional_node_list(JsonReader& reader) {
    if (reader.take_null()) return std::nullopt;
    return read_node_list(reader);
}

std::expected<VopNodeList, std::string> parse_node_list(std::string_view text) {
    TreeArenaScope arena;
    return read_json_text<VopNodeList>(text, read_node_list);
}

std::expected<VopNodeList, std::string> node_list_from_value(const JsonValue& value) {
    return read_json_value<VopNodeList>(value, [](JsonValueReader& r) {
        // Repeats the loop of read_node_list because that function accepts only the text reader.
        VopNodeList nodes;
        r.take_array("a sequence", [&](std::size_t) { nodes.push_back(read_node(r)); });
        return nodes;
    });
}

VopNodeMap read_node_map(JsonReader& reader) {
    VopNodeMap pages;
    reader.take_object("a map", [&](std::string_view key) {
        // The id is copied before the node is read, so the entry does not depend on the key view
        // outlasting the nested read.
        std::string id(key);
        pages.insert_or_assign(std::move(id), read_node(reader));
    });
    return pages;
}

std::expected<VopNodeMap, std::string> parse_node_map(std::string_view text) {
    TreeArenaScope arena;
    return read_json_text<VopNodeMap>(text, read_node_map);
}

void write_node_list(std::string& out, std::span<const VopJsonNode> nodes) {
    out += '[';
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // The comma goes before each node but the first, so an empty span gives [] and two nodes
        // give [a,b].
        if (i > 0) out += ',';
        nodes[i].serialize(out);
    }
    out += ']';
}

// Writes nodes that lie apart in memory without copying them. The pointers are dereferenced
// unchecked, so none may be null.
void write_node_list(std::string& out, std::span<const VopJsonNode* const> nodes) {
    out += '[';
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i > 0) out += ',';
        nodes[i]->serialize(out);
    }
    out += ']';
}

}  // namespace core
