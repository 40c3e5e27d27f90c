/*
 * Turns a node's props into C++ values for one render call. Most reads go through `in_force`,
 * which tries the store's override for the node first and its own prop second; the lambda passed
 * in decides which JSON types count. String values are templates expanded against the call's scope
 * and ctx, and the numeric readers then parse the expanded text. The pointers returned for JSON
 * refer to values held elsewhere, not to copies.
 */
#include "render/renderer/render_input.hpp"

#include <cmath>

#include "core/decimal_text.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_node_states.hpp"
#include "runtime/unicode_text.hpp"

namespace renderer {
namespace {

// What `read` makes of the override, when it makes something of it, else of the node's prop.
template <class Read>
auto in_force(const RenderInput& in, std::string_view key, Read read)
    -> decltype(read(*in.node.props->find(key))) {
    // An override the reader can make nothing of does not hide the prop: with override "abc" and
    // prop 12, a number read gives 12. The test is whether a result exists, so a flag override of
    // false still wins.
    if (const auto* value = in.store.node_states().prop_override(in.node.id, key))
        if (auto got = read(*value)) return got;
    if (const auto* value = in.node.props ? in.node.props->find(key) : nullptr) return read(*value);
    return {};
}

std::optional<double> finite_decimal(std::string_view text) {
    auto value = core::read_decimal(text);
    // Infinity and NaN count as no number, so `in_force` moves on to the prop when they came from
    // an override.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

}  // namespace

std::string RenderInput::expand(std::string_view text) const {
    return store.resolve_str_with_args(text, scope, ctx);
}

const core::JsonValue* RenderInput::json(std::string_view key) const {
    return store.effective_prop(node, key);
}

std::optional<std::string> RenderInput::text(std::string_view key) const {
    // A text override decides even when it expands to nothing: clearing a field clears the text.
    const std::string* template_text =
        in_force(*this, key, [](const core::JsonValue& v) { return v.if_string(); });
    if (!template_text) return std::nullopt;
    std::string expanded = expand(*template_text);
    // Trimming is only for the blank test; the text returned keeps its outer spaces.
    if (runtime::trim_unicode_whitespace(expanded).empty()) return std::nullopt;
    return expanded;
}

std::optional<std::string> RenderInput::stored_text(std::string_view key) const {
    const auto* value = store.node_states().prop_override(node.id, key);
    const std::string* stored = value ? value->if_string() : nullptr;
    // A stored string is returned without expansion, so template syntax in it stays literal. A
    // blank one gives nothing and does not fall back to the prop.
    if (!stored) return text(key);
    if (runtime::trim_unicode_whitespace(*stored).empty()) return std::nullopt;
    return *stored;
}

std::optional<double> RenderInput::number(std::string_view key) const {
    return in_force(*this, key, [&](const core::JsonValue& v) -> std::optional<double> {
        if (v.is_number()) return v.as_f64();
        const auto* template_text = v.if_string();
        if (!template_text) return std::nullopt;
        return finite_decimal(runtime::trim_unicode_whitespace(expand(*template_text)));
    });
}

std::optional<double> RenderInput::px(std::string_view key) const {
    return in_force(*this, key, [&](const core::JsonValue& v) -> std::optional<double> {
        if (v.is_number()) return v.as_f64();
        const auto* template_text = v.if_string();
        if (!template_text) return std::nullopt;
        // Kept in a local because `t` is a view into it; "12px" is cut to "12" before parsing.
        std::string expanded = expand(*template_text);
        std::string_view t = runtime::trim_unicode_whitespace(expanded);
        if (t.ends_with("px")) t.remove_suffix(2);
        return finite_decimal(t);
    });
}

std::optional<bool> RenderInput::flag(std::string_view key) const {
    return in_force(*this, key, [](const core::JsonValue& v) -> std::optional<bool> {
        if (const auto* b = v.if_bool()) return *b;
        return std::nullopt;
    });
}

const core::JsonArray* RenderInput::array(std::string_view key) const {
    return in_force(*this, key, [](const core::JsonValue& v) { return v.if_array(); });
}

const core::JsonObject* RenderInput::object(std::string_view key) const {
    return in_force(*this, key, [](const core::JsonValue& v) { return v.if_object(); });
}

}  // namespace renderer
