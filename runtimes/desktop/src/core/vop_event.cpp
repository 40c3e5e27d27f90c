#include "core/vop_event.hpp"

#include <array>
#include <utility>

#include "core/json_reader.hpp"
#include "core/read_stack.hpp"

using core::JsonArray;
using core::JsonObject;
using core::JsonValue;

namespace {

constexpr std::array<std::string_view, VopEventStep::kFieldCount> kStepKeys = {
    "target", "when",     "set",  "exec",   "args",   "applyResult", "reloadOnSuccess",
    "afterSuccess", "navigate", "page", "action", "locale", "open",  "close"};

constexpr std::string_view kBindingMismatch =
    "data did not match any variant of untagged enum VopEventBinding";

int step_field_index(std::string_view key) {
    for (std::size_t i = 0; i < kStepKeys.size(); ++i) {
        if (kStepKeys[i] == key) return static_cast<int>(i);
    }
    return -1;
}

// A value whose objects were built member by member may hold a key twice; what a step keeps
// follows the usual object rule: a repeated key keeps its first place and its last value.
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

using StepResult = std::expected<void, std::string>;

std::unexpected<std::string> wrong_type(const JsonValue& v, std::string_view expected) {
    return std::unexpected(core::invalid_type_message(core::describe_json_value(v), expected));
}

template <class Text>
StepResult read_text(const JsonValue& v, Text& out) {
    if (v.is_null()) return {};
    if (!v.is_string()) return wrong_type(v, "a string");
    out = v.as_string();
    return {};
}

StepResult read_flag(const JsonValue& v, std::optional<bool>& out) {
    if (v.is_null()) return {};
    if (!v.is_bool()) return wrong_type(v, "a boolean");
    out = v.as_bool();
    return {};
}

template <class Value>
StepResult read_any(const JsonValue& v, Value& out) {
    if (!v.is_null()) out = settle(v);
    return {};
}

StepResult read_step_field(VopEventStep& step, int field, const JsonValue& v) {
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
        case 6: {
            if (v.is_null()) return {};
            if (!v.is_array()) return wrong_type(v, "a sequence");
            std::vector<std::string> ids;
            for (const auto& e : v.as_array()) {
                if (!e.is_string()) return wrong_type(e, "a string");
                ids.push_back(e.as_string());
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

std::expected<VopEventStep, std::string> read_step(const JsonValue& v) {
    VopEventStep step;
    if (const JsonObject* o = v.if_object()) {
        std::uint32_t seen = 0;
        for (const auto& [key, value] : *o) {
            const int field = step_field_index(key);
            if (field < 0) continue;
            if (seen & (1u << field)) {
                return std::unexpected("duplicate field `" + std::string(kStepKeys[static_cast<std::size_t>(field)]) + "`");
            }
            seen |= 1u << field;
            if (auto r = read_step_field(step, field, value); !r) return std::unexpected(r.error());
        }
        return step;
    }
    if (const JsonArray* a = v.if_array()) {
        const std::size_t n = std::min(a->size(), VopEventStep::kFieldCount);
        for (std::size_t i = 0; i < n; ++i) {
            if (auto r = read_step_field(step, static_cast<int>(i), (*a)[i]); !r) {
                return std::unexpected(r.error());
            }
        }
        if (a->size() > VopEventStep::kFieldCount) {
            return std::unexpected(core::invalid_length_message(a->size(), "fewer elements in array"));
        }
        return step;
    }
    return wrong_type(v, "struct VopEventStep");
}

std::expected<std::vector<VopEventStep>, std::string> read_step_list(const JsonValue& v) {
    const JsonArray* a = v.if_array();
    if (a == nullptr) return wrong_type(v, "a sequence");
    std::vector<VopEventStep> steps;
    steps.reserve(a->size());
    for (const auto& e : *a) {
        auto step = read_step(e);
        if (!step) return std::unexpected(step.error());
        steps.push_back(std::move(*step));
    }
    return steps;
}

// Step lists and event maps being read (see core::read_exact).
thread_local core::ReadStack<VopEventStep> step_stack;
thread_local core::ReadStack<VopEventMap::value_type> event_stack;

// Reading a binding straight from text, with no value built in between. Any step that does not
// fit makes the whole binding fail with the one mismatch message, but only once the value has been
// read to its end: a fault in the text later on is reported first, and the mismatch stands right
// behind the value, as when the binding was read whole before being looked at.
class StepTextReader {
public:
    explicit StepTextReader(core::JsonReader& r) : r_(r) {}

    bool fits() const { return fits_; }

    void read_step(VopEventStep& step) {
        switch (r_.peek()) {
            case core::JsonToken::Object: {
                std::uint32_t seen = 0;
                r_.take_object("struct VopEventStep", [&](std::string_view key) {
                    const int field = step_field_index(key);
                    if (field < 0) return r_.skip_value();
                    if (seen & (1u << field)) return misfit();
                    seen |= 1u << field;
                    read_field(step, field);
                });
                return;
            }
            case core::JsonToken::Array:
                r_.take_array("struct VopEventStep", [&](std::size_t i) {
                    if (i >= VopEventStep::kFieldCount) return misfit();
                    read_field(step, static_cast<int>(i));
                });
                return;
            default: misfit();
        }
    }

    core::TreeVector<VopEventStep> read_steps() {
        return core::read_exact(step_stack, [&] {
            // Read in its place: reading a step never reads another step, so the stack stays put.
            r_.take_array("a sequence", [&](std::size_t) { read_step(step_stack.emplace_back()); });
        });
    }

private:
    // Consumes a value that does not fit.
    void misfit() {
        fits_ = false;
        r_.skip_value();
    }

    template <class Text>
    void read_text(Text& out) {
        const auto token = r_.peek();
        if (token == core::JsonToken::Null) {
            r_.take_null();
        } else if (token == core::JsonToken::String && fits_) {
            out = r_.take_string("a string");
        } else {
            misfit();
        }
    }

    void read_flag(std::optional<bool>& out) {
        const auto token = r_.peek();
        if (token == core::JsonToken::Null) {
            r_.take_null();
        } else if (token == core::JsonToken::Bool && fits_) {
            out = r_.take_bool("a boolean");
        } else {
            misfit();
        }
    }

    template <class Value>
    void read_any(Value& out) {
        if (r_.take_null()) return;
        if (!fits_) return r_.skip_value();
        out = r_.take_value();
    }

    void read_field(VopEventStep& step, int field) {
        if (!fits_) return r_.skip_value();
        switch (field) {
            case 0: return read_text(step.target);
            case 1: return read_text(step.when);
            case 2:
                if (r_.take_null()) return;
                if (r_.peek() != core::JsonToken::Object) return misfit();
                step.set = r_.take_object_value("a map");
                return;
            case 3: return read_text(step.exec);
            case 4: return read_any(step.args);
            case 5: return read_any(step.apply_result);
            case 6: {
                if (r_.take_null()) return;
                if (r_.peek() != core::JsonToken::Array) return misfit();
                std::vector<std::string> ids;
                r_.take_array("a sequence", [&](std::size_t) {
                    if (r_.peek() != core::JsonToken::String || !fits_) return misfit();
                    ids.push_back(r_.take_string("a string"));
                });
                step.reload_on_success = std::move(ids);
                return;
            }
            case 7: return read_any(step.after_success);
            case 8: return read_text(step.navigate);
            case 9: return read_text(step.page);
            case 10: return read_text(step.action);
            case 11: return read_text(step.locale);
            case 12: return read_flag(step.open);
            case 13: return read_flag(step.close);
            default: return r_.skip_value();
        }
    }

    core::JsonReader& r_;
    bool fits_ = true;
};

// A single step first, then a list of steps. An array is a step by position when its first
// element could be a step's target (null or a string, or it is empty), and a list of steps when
// that element is itself a step: no array can be read both ways.
VopEventBinding read_binding_text(core::JsonReader& r) {
    StepTextReader steps(r);
    std::optional<VopEventBinding> binding;
    switch (r.peek()) {
        case core::JsonToken::Object: {
            VopEventStep step;
            steps.read_step(step);
            binding.emplace(std::move(step));
            break;
        }
        case core::JsonToken::Array: {
            const auto first = r.peek_first_element();
            if (first == core::JsonToken::Object || first == core::JsonToken::Array) {
                binding.emplace(steps.read_steps());
            } else {
                VopEventStep step;
                steps.read_step(step);
                binding.emplace(std::move(step));
            }
            break;
        }
        default: r.skip_value(); r.fail(std::string(kBindingMismatch));
    }
    if (!steps.fits()) r.fail(std::string(kBindingMismatch));
    return std::move(*binding);
}

template <class R>
VopEventBinding read_binding(R& reader) {
    if constexpr (std::is_same_v<R, core::JsonReader>) {
        return read_binding_text(reader);
    } else {
        auto binding = VopEventBinding::deserialize(reader.current());
        if (!binding) reader.fail(std::move(binding.error()));
        return std::move(*binding);
    }
}

template <class R>
VopEventMap read_events(R& reader) {
    return VopEventMap::from_read(core::read_exact(event_stack, [&] {
        reader.take_object("a map", [&](std::string_view key) {
            std::string name(key);
            event_stack.emplace_back(std::move(name), read_binding(reader));
        });
    }));
}

}  // namespace

std::expected<VopEventStep, std::string> VopEventStep::deserialize(const JsonValue& value) {
    return read_step(value);
}

std::expected<std::vector<VopEventStep>, std::string> VopEventStep::deserialize_list(
    const JsonValue& value) {
    return read_step_list(value);
}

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

JsonValue VopEventStep::to_value() const {
    auto text = [](const auto& s) { return s ? JsonValue(*s) : JsonValue(); };
    auto any = [](const auto& v) { return v ? *v : JsonValue(); };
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

std::expected<VopEventBinding, std::string> VopEventBinding::deserialize(const JsonValue& value) {
    using Result = std::expected<VopEventBinding, std::string>;
    if (auto step = read_step(value)) return Result(std::in_place, std::move(*step));
    if (auto steps = read_step_list(value)) return Result(std::in_place, std::move(*steps));
    return std::unexpected(std::string(kBindingMismatch));
}

void VopEventBinding::serialize(std::string& out) const {
    if (const auto* s = single()) {
        s->serialize(out);
        return;
    }
    core::write_event_steps(out, *list());
}

JsonValue VopEventBinding::to_value() const {
    if (const auto* s = single()) return s->to_value();
    JsonArray items;
    for (const auto& step : *list()) items.push_back(step.to_value());
    return items;
}

namespace core {

void write_event_steps(std::string& out, std::span<const VopEventStep> steps) {
    out += '[';
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0) out += ',';
        steps[i].serialize(out);
    }
    out += ']';
}

VopEventMap read_event_map(JsonReader& reader) { return read_events(reader); }
VopEventMap read_event_map(JsonValueReader& reader) { return read_events(reader); }

std::expected<VopEventMap, std::string> parse_event_map(std::string_view text) {
    return read_json_text<VopEventMap>(text, [](JsonReader& r) { return read_events(r); });
}

std::expected<VopEventMap, std::string> event_map_from_value(const JsonValue& value) {
    return read_json_value<VopEventMap>(value, [](JsonValueReader& r) { return read_events(r); });
}

JsonValue event_map_to_value(const VopEventMap& events) {
    JsonObject out;
    for (const auto& [name, binding] : events) out.insert_or_assign(name, binding.to_value());
    return out;
}

void write_event_map(std::string& out, const VopEventMap& events) {
    out += '{';
    for (const auto& [name, binding] : events) {
        write_json_key(out, name);
        binding.serialize(out);
    }
    out += '}';
}

}  // namespace core
