#pragma once

// A daemon's answer to a list call read into entries the way the program's file-service client
// reads it: the text parsed, its `data` array's entries moved out of it.

#include <optional>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "runtime/hox_entry.hpp"

inline std::optional<std::vector<HoxEntry>> read_listing_answer(std::string_view text) {
    auto value = core::JsonValue::parse(text);
    core::JsonObject* object = value ? value->if_object() : nullptr;
    core::JsonValue* data = object ? object->find("data") : nullptr;
    if (data == nullptr) return std::nullopt;
    auto entries = runtime::hox_entries_from_json(std::move(*data));
    if (!entries) return std::nullopt;
    return std::move(*entries);
}
