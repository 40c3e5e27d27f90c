/*
 * Turns JSON literals into values for tests; unparsable text records a failure and yields a
 * default value.
 */
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "core/json.hpp"

namespace voice_tests {

inline core::JsonValue json(std::string_view text) {
    auto v = core::JsonValue::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : core::JsonValue();
}

}  // namespace voice_tests
