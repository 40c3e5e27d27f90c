#pragma once

// Helpers shared by this folder's table tests.

#include <gtest/gtest.h>

#include <string_view>

#include "core/json.hpp"
#include "runtime/hox_entry.hpp"

namespace runtime_tests {

// Checks every {input, expected} row of a table: f(input) must equal expected.
template <class Rows, class F>
void expect_rows(const Rows& rows, F&& f) {
    for (const auto& [input, expected] : rows) {
        SCOPED_TRACE(testing::PrintToString(input));
        EXPECT_EQ(f(input), expected);
    }
}

inline core::JsonValue json(std::string_view text) {
    auto value = core::JsonValue::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(core::JsonValue());
}

inline HoxEntry entry_from(std::string_view text) {
    auto entry = HoxEntry::from_json(json(text));
    EXPECT_TRUE(entry.has_value()) << text;
    return entry.value_or(HoxEntry{});
}

}  // namespace runtime_tests
