/*
 * Converts event bindings between JSON and the step structs, in both directions. A binding is one
 * step or a list of steps, and a step may be written as an object or as an array of its fields in
 * order. Reading from text goes through a buffer that keeps repeated keys, so duplicates are
 * noticed and values can be moved out; reading from an existing JsonValue copies and leaves it
 * untouched. The templates serve both cases, with the constness of V choosing between copy and
 * move. Writing emits either text or a JsonValue.
 */
#include "vop_engine/core/vop_event.hpp"

#include <array>
#include <utility>

#include "vop_engine/core/json_reader.hpp"

using core::JsonArray;
using core::JsonObject;
using core::JsonValue;

namespace {

// The order is a contract: a key's position is the case number in read_step_field, its bit in
// read_step's seen mask and its place in the array form of a step. A new field needs an entry
// here, a case there, and lines in serialize and to_value.
constexpr std::array<std::string_view, VopEventStep::kFieldCount> kStepKeys = {
    "target", "when",     "set",  "exec",   "args",   "applyResult", "reloadOnSuccess",
    "afterSuccess", "navigate", "page", "action", "locale", "open",  "close"};

// The one message for a binding that fits neither form; the errors of the single attempts are
// dropped.
constexpr std::string_view kBindingMismatch =
    "data did not match any variant of untagged enum VopEventBinding";

// Matches exactly, case included, and gives -1 for an unknown key, which read_step skips.
int step_field_index(std::string_view key) {
    for (std::size_t i = 0; i < kStepKeys.size(); ++i) {
        if (kStepKeys[i] == key) return static_cast<int>(i);
    }
    return -1;
}

// Values copied out of an input-order buffer get the usual object rule back: a repeated key
// keeps its first place and its last value.
JsonValue settle(const JsonValue& v) {
    if (const JsonObject* o = v.if_object()) {
        JsonObject out;
        out.reserve(o->size());
        for (const auto& [key, value] : *o) out.insert_or_assign(key, settle(value));
        return out;
    }
    if (const JsonArray* a = v.if_array()) {
        JsonArray out;
        out.reserve(a->size());
        for (const auto& e : *a) out.push_back(settle(e));
        return out;
    }
    return v;
}

// Whether an object inside holds a key twice (lookups find a key's first place).
bool has_repeated_key(const JsonValue& v) {
    if (const JsonObject* o = v.if_object()) {
        for (std::size_t i = 0; i < o->size(); ++i) {
            const auto& [key, value] = o->member_at(i);
            // Compares addresses, not values: for the second "a" find returns the first one's
            // value, so the pointers differ even when both values are equal.
            if (o->find(key) != &value || has_repeated_key(value)) return true;
        }
    } else if (const JsonArray* a = v.if_array()) {
        for (const auto& e : *a)
            if (has_repeated_key(e)) return true;
    }
    return false;
}

// A buffer that is being read for the last time gives its values up instead of copying them:
// a buffer without repeated keys already is its settled form.
JsonValue settle(JsonValue& v) {
    if (has_repeated_key(v)) return settle(std::as_const(v));
    return std::move(v);
}

// A const value is copied; a mutable one gives up its text and must not be read again.
template <class V>
std::string taken_string(V& v) {
    if constexpr (std::is_const_v<V>) {
        return v.as_string();
    } else {
        return std::move(v.as_string());
    }
}

using StepResult = std::expected<void, std::string>;

std::unexpected<std::string> wrong_type(const JsonValue& v, std::string_view expected) {
    return std::unexpected(core::invalid_type_message(core::describe_json_value(v), expected));
}

// Null leaves the field unset, just as a missing key does. Any other type than a string is an
// error, not a conversion.
template <class V>
StepResult read_text(V& v, std::optional<std::string>& out) {
    if (v.is_null()) return {};
    if (!v.is_string()) return wrong_type(v, "a string");
    out = taken_string(v);
    return {};
}

StepResult read_flag(const JsonValue& v, std::optional<bool>& out) {
    if (v.is_null()) return {};
    if (!v.is_bool()) return wrong_type(v, "a boolean");
    out = v.as_bool();
    return {};
}

// Takes any type of value. An explicit null is stored as unset, so afterwards the two cannot be
// told apart.
template <class V>
StepResult read_any(V& v, std::optional<JsonValue>& out) {
    if (!v.is_null()) out = settle(v);
    return {};
}

// `V` is a const value, copied from, or a buffer read for the last time, moved from.
template <class V>
StepResult read_step_field(VopEventStep& step, int field, V& v) {
    switch (field) {
        case 0: return read_text(v, step.target);
        case 1: return read_text(v, step.when);
        case 2:
            if (v.is_null()) return {};
            if (!v.is_object()) return wrong_type(v, "a map");
            step.set = std::move(settle(v).as_object());
            return {};
        case 3: return read_text(v, step.exec);
        case 4: return read_any(v, step.args);
        case 5: return read_any(v, step.apply_result);
        // Null for the whole field means unset, but a null inside the list is an error, as each
        // element must be a string. An empty list is kept and differs from unset.
        case 6: {
            if (v.is_null()) return {};
            if (!v.is_array()) return wrong_type(v, "a sequence");
            std::vector<std::string> ids;
            for (auto& e : v.as_array()) {
                if (!e.is_string()) return wrong_type(e, "a string");
                ids.push_back(taken_string(e));
            }
            step.reload_on_success = std::move(ids);
            return {};
        }
        case 7: return read_any(v, step.after_success);
        case 8: return read_text(v, step.navigate);
        case 9: return read_text(v, step.page);
        case 10: return read_text(v, step.action);
        case 11: return read_text(v, step.locale);
        case 12: return read_flag(v, step.open);
        case 13: return read_flag(v, step.close);
        default: return {};
    }
}

// Reads either form of a step and stops at the first error. With a mutable V the strings and trees
// are moved out as it goes, so after a failure v may be partly emptied and must not be tried
// again.
template <class V>
std::expected<VopEventStep, std::string> read_step(V& v) {
    VopEventStep step;
    if (v.is_object()) {
        auto& o = v.as_object();
        // One bit for each known field, which limits this mask to 32 fields.
        std::uint32_t seen = 0;
        for (std::size_t i = 0; i < o.size(); ++i) {
            const int field = step_field_index(o.member_at(i).first);
            if (field < 0) continue;
            // A known key given twice is refused even if its first value was null. This can only
            // show when the object kept its repeats, as a buffered one does; unknown keys may
            // repeat freely.
            if (seen & (1u << field)) {
                return std::unexpected("duplicate field `" + std::string(kStepKeys[static_cast<std::size_t>(field)]) + "`");
            }
            seen |= 1u << field;
            // member_at is used for the const case and value_at for the mutable one, so that
            // read_step_field receives a V it may move from.
            auto& value = [&]() -> auto& {
                if constexpr (std::is_const_v<V>) {
                    return o.member_at(i).second;
                } else {
                    return o.value_at(i);
                }
            }();
            if (auto r = read_step_field(step, field, value); !r) return std::unexpected(r.error());
        }
        return step;
    }
    if (v.is_array()) {
        auto& a = v.as_array();
        // A shorter array is fine and leaves the remaining fields unset: ["a", "b"] sets target
        // and when. A longer one is refused below, after its leading fields were read without
        // error.
        const std::size_t n = std::min(a.size(), VopEventStep::kFieldCount);
        for (std::size_t i = 0; i < n; ++i) {
            if (auto r = read_step_field(step, static_cast<int>(i), a[i]); !r) {
                return std::unexpected(r.error());
            }
        }
        if (a.size() > VopEventStep::kFieldCount) {
            return std::unexpected(core::invalid_length_message(a.size(), "fewer elements in array"));
        }
        return step;
    }
    return wrong_type(v, "struct VopEventStep");
}

// One bad step fails the whole list with that step's error. The order of the steps is kept.
template <class V>
std::expected<std::vector<VopEventStep>, std::string> read_step_list(V& v) {
    if (!v.is_array()) return wrong_type(v, "a sequence");
    auto& a = v.as_array();
    std::vector<VopEventStep> steps;
    steps.reserve(a.size());
    for (auto& e : a) {
        auto step = read_step(e);
        if (!step) return std::unexpected(step.error());
        steps.push_back(std::move(*step));
    }
    return steps;
}

// A single step first, then a list of steps, from a buffer read for the last time. Only an
// array can be either, so only an array's single-step reading must leave it whole.
std::expected<VopEventBinding, std::string> binding_from_buffer(JsonValue& v) {
    if (v.is_object()) {
        // The object may be emptied by a failed reading, which does no harm, as no second reading
        // follows.
        if (auto step = read_step(v)) return VopEventBinding(std::move(*step));
    } else if (v.is_array()) {
        if (auto step = read_step(std::as_const(v))) return VopEventBinding(std::move(*step));
        if (auto steps = read_step_list(v)) return VopEventBinding(std::move(*steps));
    }
    return std::unexpected(std::string(kBindingMismatch));
}

// Text and value readers meet here. The value reader lends its current value, which is only copied
// from, so the caller's tree stays whole.
template <class R>
VopEventBinding read_binding(R& reader) {
    std::expected<VopEventBinding, std::string> binding;
    if constexpr (std::is_same_v<R, core::JsonReader>) {
        // Read once into an input-order buffer, so a key given twice in a step is still seen.
        JsonValue buffer = reader.take_buffered_value();
        binding = binding_from_buffer(buffer);
    } else {
        binding = VopEventBinding::deserialize(reader.current());
    }
    // The next line takes the binding's value unconditionally, so this relies on fail not
    // returning.
    if (!binding) reader.fail(std::move(binding.error()));
    return std::move(*binding);
}

// An event name given twice keeps its last binding, yet both are read, so an error in the earlier
// one still fails the map.
template <class R>
VopEventMap read_events(R& reader) {
    VopEventMap events;
    reader.take_object("a map", [&](std::string_view key) {
        // The name is copied before read_binding moves the reader on, so it does not depend on the
        // key view any longer.
        std::string name(key);
        events.insert_or_assign(std::move(name), read_binding(reader));
    });
    return events;
}

}  // namespace

// value is const, so the copying versions of the templates are chosen and the caller's value is
// not changed.
std::expected<VopEventStep, std::string> VopEventStep::deserialize(const JsonValue& value) {
    return read_step(value);
}

std::expected<std::vector<VopEventStep>, std::string> VopEventStep::deserialize_list(
    const JsonValue& value) {
    return read_step_list(value);
}

// Writes the fields in the order of kStepKeys. An unset reloadOnSuccess is written as null, which
// read_step_field reads back as unset, while an empty list is written as [] and stays a list.
void VopEventStep::serialize(std::string& out) const {
    out += '{';
    core::write_json_member(out, "target", target);
    core::write_json_member(out, "when", when);
    core::write_json_member(out, "set", set);
    core::write_json_member(out, "exec", exec);
    core::write_json_member(out, "args", args);
    core::write_json_member(out, "applyResult", apply_result);
    core::write_json_key(out, "reloadOnSuccess");
    if (reload_on_success) {
        out += '[';
        for (std::size_t i = 0; i < reload_on_success->size(); ++i) {
            if (i > 0) out += ',';
            core::write_json_string(out, (*reload_on_success)[i]);
        }
        out += ']';
    } else {
        out += "null";
    }
    core::write_json_member(out, "afterSuccess", after_success);
    core::write_json_member(out, "navigate", navigate);
    core::write_json_member(out, "page", page);
    core::write_json_member(out, "action", action);
    core::write_json_member(out, "locale", locale);
    core::write_json_member(out, "open", open);
    core::write_json_member(out, "close", close);
    out += '}';
}

// All fields appear in the object, unset ones as null, in the same order as serialize. Reading the
// result back gives unset fields again, since the readers take null for a missing key.
JsonValue VopEventStep::to_value() const {
    auto text = [](const std::optional<std::string>& s) { return s ? JsonValue(*s) : JsonValue(); };
    auto any = [](const std::optional<JsonValue>& v) { return v ? *v : JsonValue(); };
    auto flag = [](const std::optional<bool>& b) { return b ? JsonValue(*b) : JsonValue(); };
    JsonValue reload;
    if (reload_on_success) {
        JsonArray ids;
        for (const auto& id : *reload_on_success) ids.emplace_back(id);
        reload = JsonValue(std::move(ids));
    }
    return JsonObject{{"target", text(target)},
                      {"when", text(when)},
                      {"set", set ? JsonValue(*set) : JsonValue()},
                      {"exec", text(exec)},
                      {"args", any(args)},
                      {"applyResult", any(apply_result)},
                      {"reloadOnSuccess", std::move(reload)},
                      {"afterSuccess", any(after_success)},
                      {"navigate", text(navigate)},
                      {"page", text(page)},
                      {"action", text(action)},
                      {"locale", text(locale)},
                      {"open", flag(open)},
                      {"close", flag(close)}};
}

// Tries a single step before a list, in the same order as binding_from_buffer, so both routes
// settle an ambiguous array alike. The value is const, so the first attempt cannot spoil the
// second.
std::expected<VopEventBinding, std::string> VopEventBinding::deserialize(const JsonValue& value) {
    if (auto step = read_step(value)) return VopEventBinding(std::move(*step));
    if (auto steps = read_step_list(value)) return VopEventBinding(std::move(*steps));
    return std::unexpected(std::string(kBindingMismatch));
}

// Returns copies, so callers can treat both forms as a list. When single() gives null the binding
// must hold a list, as list() is dereferenced unchecked here and in the two methods below.
std::vector<VopEventStep> VopEventBinding::steps() const {
    if (const auto* s = single()) return {*s};
    return *list();
}

void VopEventBinding::serialize(std::string& out) const {
    if (const auto* s = single()) {
        s->serialize(out);
        return;
    }
    core::write_event_steps(out, *list());
}

// The form is kept: a single step becomes an object and a list becomes an array, even with only
// one step in it.
JsonValue VopEventBinding::to_value() const {
    if (const auto* s = single()) return s->to_value();
    JsonArray items;
    for (const auto& step : *list()) items.push_back(step.to_value());
    return items;
}

namespace core {

void write_event_steps(std::string& out, const std::vector<VopEventStep>& steps) {
    out += '[';
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0) out += ',';
        steps[i].serialize(out);
    }
    out += ']';
}

// Both overloads read from a reader the caller already holds, so an event map can be one part of a
// larger document.
VopEventMap read_event_map(JsonReader& reader) { return read_events(reader); }
VopEventMap read_event_map(JsonValueReader& reader) { return read_events(reader); }

// Steps read this way go through the input-order buffer, so a step such as {"exec":"a","exec":"b"}
// is refused instead of quietly keeping one value.
std::expected<VopEventMap, std::string> parse_event_map(std::string_view text) {
    return read_json_text<VopEventMap>(text, [](JsonReader& r) { return read_events(r); });
}

// Works on values that are already parsed. If the object dropped repeated keys when it was built,
// no duplicate is left to report here.
std::expected<VopEventMap, std::string> event_map_from_value(const JsonValue& value) {
    return read_json_value<VopEventMap>(value, [](JsonValueReader& r) { return read_events(r); });
}

JsonValue event_map_to_value(const VopEventMap& events) {
    JsonObject out;
    for (const auto& [name, binding] : events) out.insert_or_assign(name, binding.to_value());
    return out;
}

// The loop writes no commas itself and leaves the separators between members to write_json_key,
// unlike write_event_steps, which places its own.
void write_event_map(std::string& out, const VopEventMap& events) {
    out += '{';
    for (const auto& [name, binding] : events) {
        write_json_key(out, name);
        binding.serialize(out);
    }
    out += '}';
}

}  // namespace core
