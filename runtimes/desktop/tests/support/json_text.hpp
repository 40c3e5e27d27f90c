#pragma once

// JSON inputs of tests, written as text.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace test_support {

// The value the text holds; a text that is no JSON fails the test and gives null.
inline core::JsonValue json(std::string_view text) {
    auto v = core::JsonValue::parse(text);
    EXPECT_TRUE(v.has_value()) << (v ? std::string() : v.error()) << " in: " << text;
    return v ? *std::move(v) : core::JsonValue();
}

// The object the text holds; any other text fails the test and gives an empty object.
inline core::JsonObject obj(std::string_view text) {
    auto v = json(text);
    EXPECT_TRUE(v.is_object()) << text;
    return v.is_object() ? std::move(v.as_object()) : core::JsonObject();
}

}  // namespace test_support
