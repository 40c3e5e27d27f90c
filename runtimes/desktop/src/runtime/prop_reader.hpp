#pragma once

// The one way a drawn node's props are read. Every typed read applies the same rule: the store's
// override of the key, set at run time for the node's id, wins when it holds the reader's kind; an
// override of another kind gives way to the node's own prop, which counts only when it holds that
// kind. Absent props, props of another kind and a node without props all read as nothing, and the
// caller applies its default. Code without a store (a page being compiled, the tools) reads through
// the same type with no overrides.
//
// The coercions, the same for every caller:
// - a text is a JSON string; `raw_text` gives it as written (an empty text counts), `text` expands
//   it as a template in the reader's scope and context and reads a blank result as absent;
// - a number is a JSON number, or a text that reads as a finite decimal number once expanded and
//   trimmed ("3" and " 2.5 " are numbers, "3px" is not);
// - an index is a non-negative JSON integer; an override may also be a text of decimal digits with
//   one optional "+", since the controls that write one often hold what a person typed;
// - a flag is a JSON boolean only: the text "true" and the number 1 are not true;
// - a length in pixels is a number as above, or such a text with one trailing "px".

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "runtime/page_view.hpp"

namespace runtime {

class PropReader {
public:
    // The node as the page shows it: its overrides in the store, templates expanded in the scope
    // and context given.
    PropReader(const VopJsonNode& node, PageView store, const core::JsonObject& scope,
               const core::JsonObject& ctx);
    PropReader(const VopJsonNode& node, PageView store);
    // The node's own props only: no overrides, and templates are read as written.
    explicit PropReader(const VopJsonNode& node);

    const VopJsonNode& node() const { return *node_; }
    // Whether anything was set at run time for the node: while nothing was, a reader of many keys
    // may take them from the node's props in one pass.
    bool overridden() const { return overrides_ != nullptr; }

    // The value in force, of any kind: the override when there is one, else the prop.
    const core::JsonValue* json(std::string_view key) const;
    bool has(std::string_view key) const { return json(key) != nullptr; }
    // What was set at run time for the key, of any kind; none when nothing was.
    const core::JsonValue* override_value(std::string_view key) const { return override_of(key); }
    // What the node itself holds for the key, of any kind, whatever was set at run time: for a
    // reader that puts another source (the node's state) between the override and the prop.
    const core::JsonValue* own_value(std::string_view key) const { return own(key); }
    // A JSON string as written, never expanded; an empty text counts.
    std::optional<std::string_view> raw_text(std::string_view key) const;
    // The raw text of the first key, in the order given, that holds a text.
    std::optional<std::string_view> first_raw_text(
        std::initializer_list<std::string_view> keys) const;
    // A JSON string, expanded; nothing when blank after expansion (a text that is not blank keeps
    // its spaces). A text override decides even when blank: clearing a field clears the text.
    std::optional<std::string> text(std::string_view key) const;
    // As `text`, but a text override is given as it was stored, never expanded: for props whose
    // run-time values are data (a label set from a file) rather than the page author's template.
    std::optional<std::string> stored_text(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<std::uint64_t> index(std::string_view key) const;
    std::optional<bool> flag(std::string_view key) const;
    std::optional<double> px(std::string_view key) const;
    const core::JsonArray* array(std::string_view key) const;
    const core::JsonObject* object(std::string_view key) const;
    // As `object`, the value holding it, for callers that keep JSON values.
    const core::JsonValue* object_value(std::string_view key) const;

    // Every prop as `json` reads it, for code that takes a whole props object (the voice
    // settings): the node's own props while nothing overrides them, else `room` filled with them
    // and the overrides over them. None for a node with neither.
    const core::JsonObject* all_in_force(core::JsonObject& room) const;
    // The same as an object of its own, for a caller that keeps or changes it.
    core::JsonObject all_in_force() const;

    // A template expanded in the reader's scope and context (as written without a store).
    std::string expand(std::string_view text) const;

    // The same reading for another node (a child read before it is drawn).
    PropReader of(const VopJsonNode& other) const;

private:
    PropReader(const VopJsonNode& node, const PageView* store, const core::JsonObject& scope,
               const core::JsonObject& ctx);

    const core::JsonValue* override_of(std::string_view key) const {
        return overrides_ ? overrides_->find(key) : nullptr;
    }
    const core::JsonValue* own(std::string_view key) const {
        return node_->props ? node_->props->find(key) : nullptr;
    }
    template <class Read>
    auto in_force(std::string_view key, Read read) const -> decltype(read(core::JsonValue{}));

    const VopJsonNode* node_;
    std::optional<PageView> store_;
    const core::JsonObject* scope_;
    const core::JsonObject* ctx_;
    // Looked up once, so a node without overrides (nearly every node) costs one check per read.
    const core::JsonObject* overrides_ = nullptr;
};

}  // namespace runtime
