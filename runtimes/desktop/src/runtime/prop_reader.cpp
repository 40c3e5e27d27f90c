/*
 * Answers typed questions about one node's props by trying the run-time override first and the
 * node's own prop second. Most typed reads go through in_force, handing it a small function that
 * recognises one JSON kind; index and stored_text treat overrides differently from own props and
 * so look at the two sources themselves. Texts pass through expand, which needs the store, scope
 * and context captured at construction. The reader borrows the node, scope, context and overrides
 * as pointers, so these must outlive it.
 */
#include "runtime/prop_reader.hpp"

#include <cmath>

#include "core/decimal_text.hpp"
#include "runtime/page_records.hpp"
#include "runtime/store_node_states.hpp"
#include "runtime/unicode_text.hpp"

namespace runtime {
namespace {

// Readers keep the address of their scope and context, so the empty default has to live as long as
// the program.
const core::JsonObject kNoArgs{};

std::optional<double> finite_decimal(std::string_view text) {
    auto value = core::read_decimal(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

}  // namespace

PropReader::PropReader(const VopJsonNode& node, const PageView* store,
                       const core::JsonObject& scope, const core::JsonObject& ctx)
    : node_(&node), scope_(&scope), ctx_(&ctx) {
    // Without a store both store_ and overrides_ stay empty, which is what makes expand return its
    // text unchanged and every lookup go to the node.
    if (!store) return;
    store_ = *store;
    const auto& all = store->node_states().prop_overrides();
    if (all.empty()) return;
    if (auto it = all.find(node.id); it != all.end()) overrides_ = &it->second;
}

PropReader::PropReader(const VopJsonNode& node, PageView store, const core::JsonObject& scope,
                       const core::JsonObject& ctx)
    : PropReader(node, &store, scope, ctx) {}

PropReader::PropReader(const VopJsonNode& node, PageView store)
    : PropReader(node, &store, kNoArgs, kNoArgs) {}

PropReader::PropReader(const VopJsonNode& node) : PropReader(node, nullptr, kNoArgs, kNoArgs) {}

// A reader without a store yields another without one; otherwise the same scope and context carry
// over, and only the overrides are looked up anew, by the other node's id.
PropReader PropReader::of(const VopJsonNode& other) const {
    return store_ ? PropReader(other, &*store_, *scope_, *ctx_) : PropReader(other);
}

// What `read` makes of the override, when it makes something of it, else of the node's prop.
template <class Read>
auto PropReader::in_force(std::string_view key, Read read) const
    -> decltype(read(core::JsonValue{})) {
    // The test is whether read recognised the kind, not whether the value is truthy: an override
    // of false or 0 comes back as a filled optional and wins. With an override "abc" over an own
    // prop 5, number gets nothing from the first and returns 5.
    if (const auto* value = override_of(key))
        if (auto got = read(*value)) return got;
    if (const auto* value = own(key)) return read(*value);
    return {};
}

std::string PropReader::expand(std::string_view text) const {
    if (!store_) return std::string(text);
    return store_->resolve_str_with_args(text, *scope_, *ctx_);
}

const core::JsonValue* PropReader::json(std::string_view key) const {
    if (const auto* value = override_of(key)) return value;
    return own(key);
}

const core::JsonObject* PropReader::all_in_force(core::JsonObject& room) const {
    if (!overrides_) return node_->props ? &*node_->props : nullptr;
    room = node_->props ? *node_->props : core::JsonObject{};
    // Overrides replace props whatever their kind, as in json, with none of the fallback the typed
    // reads have.
    for (const auto& [key, value] : *overrides_) room.insert_or_assign(key, value);
    return &room;
}

core::JsonObject PropReader::all_in_force() const {
    core::JsonObject room;
    const core::JsonObject* props = all_in_force(room);
    // The pointer tells whether room was filled; if it was not, the node's props are copied, so
    // the caller's object is independent either way.
    if (props == &room) return room;
    return props != nullptr ? *props : core::JsonObject{};
}

std::optional<std::string_view> PropReader::raw_text(std::string_view key) const {
    // The lambda yields a pointer to the string inside the JSON value, so the returned view
    // borrows from the node or the overrides and is valid only while they stay unchanged.
    const std::string* text =
        in_force(key, [](const core::JsonValue& v) { return v.if_string(); });
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

std::optional<std::string_view> PropReader::first_raw_text(
    std::initializer_list<std::string_view> keys) const {
    for (auto key : keys)
        if (auto text = raw_text(key)) return text;
    return std::nullopt;
}

std::optional<std::string> PropReader::text(std::string_view key) const {
    auto template_text = raw_text(key);
    if (!template_text) return std::nullopt;
    std::string expanded = expand(*template_text);
    // By now raw_text has settled on one source, so a blank override ends here as absent and does
    // not bring back the node's own text.
    if (trim_unicode_whitespace(expanded).empty()) return std::nullopt;
    return expanded;
}

std::optional<std::string> PropReader::stored_text(std::string_view key) const {
    const auto* value = override_of(key);
    const std::string* stored = value ? value->if_string() : nullptr;
    // An override that is not a string is ignored here, and text then finds the node's own prop
    // through its usual fallback.
    if (!stored) return text(key);
    if (trim_unicode_whitespace(*stored).empty()) return std::nullopt;
    return *stored;
}

std::optional<double> PropReader::number(std::string_view key) const {
    return in_force(key, [&](const core::JsonValue& v) -> std::optional<double> {
        if (v.is_number()) return v.as_f64();
        const auto* template_text = v.if_string();
        if (!template_text) return std::nullopt;
        return finite_decimal(trim_unicode_whitespace(expand(*template_text)));
    });
}

std::optional<std::uint64_t> PropReader::index(std::string_view key) const {
    // Only the override may be a text: an override "+4" gives 4, while an own prop "4" gives
    // nothing. An override that does not parse, such as "abc", falls through to the own prop.
    if (const auto* value = override_of(key)) {
        if (const auto* n = value->if_u64()) return *n;
        if (const auto* s = value->if_string())
            if (auto parsed = parse_plus_decimal(trim_unicode_whitespace(*s))) return parsed;
    }
    const auto* value = own(key);
    const auto* n = value ? value->if_u64() : nullptr;
    if (!n) return std::nullopt;
    return *n;
}

std::optional<double> PropReader::px(std::string_view key) const {
    return in_force(key, [&](const core::JsonValue& v) -> std::optional<double> {
        if (v.is_number()) return v.as_f64();
        const auto* template_text = v.if_string();
        if (!template_text) return std::nullopt;
        std::string expanded = expand(*template_text);
        std::string_view t = trim_unicode_whitespace(expanded);
        // Trimming comes first so that the suffix is found at the end: " 12.5px " becomes
        // "12.5px", then "12.5".
        if (t.ends_with("px")) t.remove_suffix(2);
        return finite_decimal(t);
    });
}

std::optional<bool> PropReader::flag(std::string_view key) const {
    return in_force(key, [](const core::JsonValue& v) -> std::optional<bool> {
        if (const auto* b = v.if_bool()) return *b;
        return std::nullopt;
    });
}

const core::JsonArray* PropReader::array(std::string_view key) const {
    return in_force(key, [](const core::JsonValue& v) { return v.if_array(); });
}

const core::JsonValue* PropReader::object_value(std::string_view key) const {
    // The lambda takes its argument by reference, so this is the address of the stored value and
    // not of a copy.
    return in_force(key, [](const core::JsonValue& v) { return v.is_object() ? &v : nullptr; });
}

const core::JsonObject* PropReader::object(std::string_view key) const {
    return in_force(key, [](const core::JsonValue& v) { return v.if_object(); });
}

}  // namespace runtime
