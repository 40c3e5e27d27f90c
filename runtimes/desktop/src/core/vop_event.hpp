#pragma once

// What a node's events run: a binding holds one step or a list of steps.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/boxed.hpp"
#include "core/json.hpp"
#include "core/name_map.hpp"

namespace core {
class JsonReader;
class JsonValueReader;
}  // namespace core

struct VopEventStep {
    // Declaration order is the order of the keys when written and of the array form. Members
    // most steps leave out are boxed: the record is 272 bytes instead of 504.
    std::optional<std::string> target;
    core::Boxed<std::string> when;
    std::optional<core::JsonObject> set;
    std::optional<std::string> exec;
    std::optional<core::JsonValue> args;
    core::Boxed<core::JsonValue> apply_result;                // `applyResult`
    core::Boxed<std::vector<std::string>> reload_on_success;  // `reloadOnSuccess`
    core::Boxed<core::JsonValue> after_success;               // `afterSuccess`
    std::optional<std::string> navigate;
    core::Boxed<std::string> page;
    core::Boxed<std::string> action;
    core::Boxed<std::string> locale;
    std::optional<bool> open;
    std::optional<bool> close;

    static constexpr std::size_t kFieldCount = 14;

    // An object by key, an array by position; null members read as absent.
    static std::expected<VopEventStep, std::string> deserialize(const core::JsonValue& value);
    static std::expected<std::vector<VopEventStep>, std::string> deserialize_list(
        const core::JsonValue& value);

    VopEventStep clone() const { return *this; }
    // Every key in declaration order, absent ones as null.
    core::JsonValue to_value() const;
    void serialize(std::string& out) const;

    friend bool operator==(const VopEventStep&, const VopEventStep&) = default;
};

class VopEventBinding {
public:
    VopEventBinding() : steps_(1) {}
    explicit VopEventBinding(VopEventStep step) { steps_.push_back(std::move(step)); }
    explicit VopEventBinding(std::vector<VopEventStep> steps)
        : steps_(std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end())),
          single_(false) {}
    explicit VopEventBinding(core::TreeVector<VopEventStep> steps)
        : steps_(std::move(steps)), single_(false) {}

    // A single step first; then a list of steps; else
    // "data did not match any variant of untagged enum VopEventBinding".
    static std::expected<VopEventBinding, std::string> deserialize(const core::JsonValue& value);

    bool is_single() const { return single_; }
    const VopEventStep* single() const { return single_ ? &steps_.front() : nullptr; }
    const core::TreeVector<VopEventStep>* list() const { return single_ ? nullptr : &steps_; }

    // Copies of the steps in order: a single step gives a list of one.
    std::vector<VopEventStep> steps() const { return {steps_.begin(), steps_.end()}; }

    core::JsonValue to_value() const;
    void serialize(std::string& out) const;

    friend bool operator==(const VopEventBinding&, const VopEventBinding&) = default;

private:
    // A single step is kept as a list of one, marked single, so that it is written back as a step
    // and not as a list. Kept inline, the step made every event name's entry 312 bytes, moved
    // whole each time the names were gathered and settled.
    core::TreeVector<VopEventStep> steps_;
    bool single_ = true;
};

// Event name to binding. Nothing may depend on the order in which names are walked.
using VopEventMap = core::NameMap<VopEventBinding>;

namespace core {

// Event map readers: text (whole), a value inside a larger text, and a parsed value.
std::expected<VopEventMap, std::string> parse_event_map(std::string_view text);
VopEventMap read_event_map(JsonReader& reader);
VopEventMap read_event_map(JsonValueReader& reader);
std::expected<VopEventMap, std::string> event_map_from_value(const JsonValue& value);

JsonValue event_map_to_value(const VopEventMap& events);
void write_event_map(std::string& out, const VopEventMap& events);
void write_event_steps(std::string& out, std::span<const VopEventStep> steps);

}  // namespace core
