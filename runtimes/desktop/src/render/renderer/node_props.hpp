#pragma once

// How a node's props are read as typed values: one set of coercions every node family's props
// record is read with, so what counts as true, as a number or as a length is decided here once.
// A missing key, missing props and a value of another kind all read as absent (or false).

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "render/renderer/css_values.hpp"
#include "runtime/unicode_text.hpp"

namespace renderer {

// The node's props object; null when it has none.
inline const core::JsonObject* props_object(const VopJsonNode& node) {
    return node.props ? &*node.props : nullptr;
}

// The prop's value as written; null when the node has no props or not that key.
inline const core::JsonValue* node_prop(const VopJsonNode& node, std::string_view key) {
    return node.props ? node.props->find(key) : nullptr;
}

// The text of the first key, in the order given, whose prop is a text (an empty text counts):
// other kinds of value are passed over.
inline std::optional<std::string_view> prop_first_text(
    const VopJsonNode& node, std::initializer_list<std::string_view> keys) {
    for (auto key : keys)
        if (auto text = node.prop_str(key)) return text;
    return std::nullopt;
}

// True only for the JSON literal true: the text "true", 1 and an object are false.
inline bool prop_is_true(const VopJsonNode& node, std::string_view key) {
    const auto* value = node_prop(node, key);
    return value && value->is_bool() && value->as_bool();
}

// True unless the prop is the JSON literal false: absent, null, the text "false" and 0 are true.
inline bool prop_is_not_false(const VopJsonNode& node, std::string_view key) {
    const auto* value = node_prop(node, key);
    return !(value && value->is_bool() && !value->as_bool());
}

// A JSON number (integer or not); numeric text is not a number here.
inline std::optional<double> prop_number(const VopJsonNode& node, std::string_view key) {
    const auto* value = node_prop(node, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->as_f64();
}

// The prop when it is an object; null for any other value.
inline const core::JsonValue* prop_object(const VopJsonNode& node, std::string_view key) {
    const auto* value = node_prop(node, key);
    return value && value->is_object() ? value : nullptr;
}

// A CSS pixel length given as text (trimmed, as `parse_css_px` reads it) or a non-negative
// integer taken as pixels.
inline std::optional<float> prop_css_length(const VopJsonNode& node, std::string_view key) {
    const auto* value = node_prop(node, key);
    if (value == nullptr) return std::nullopt;
    if (value->is_string())
        return parse_css_px(runtime::trim_unicode_whitespace(value->as_string()));
    if (auto n = node.prop_u64(key)) return float(*n);
    return std::nullopt;
}

// A width given as text: a number, optionally followed by a lower-case "px", spaces around either
// allowed. A JSON number is not read.
inline std::optional<float> prop_px_text(const VopJsonNode& node, std::string_view key) {
    auto text = node.prop_str(key);
    if (!text) return std::nullopt;
    auto t = runtime::trim_unicode_whitespace(*text);
    if (t.ends_with("px")) t = runtime::trim_unicode_whitespace(t.substr(0, t.size() - 2));
    float value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace renderer
