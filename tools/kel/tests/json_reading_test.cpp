#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "encoding.hpp"

namespace kel {
namespace {

std::string nested(size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// The daemon reads JSON as nlohmann's own reader does (a repeated key keeps its first place and
// takes the last value), refusing only nesting deeper than 128 and whatever nlohmann refuses.
TEST(JsonReading, ReadsAsNlohmannDoesWithinTheNestingBound) {
    const std::string many_keys = [] {
        std::string text = "{";
        for (int i = 0; i < 40; ++i)
            text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        return text + "\"k3\":\"again\",\"k39\":[1]}";
    }();
    for (const std::string& text : std::vector<std::string>{
             R"({"a":1,"b":2,"a":{"c":[true,null]}})", many_keys, R"([{"":{}},{"":{}}])",
             R"(  "text with [[[ and {{{"  )", "-12.5e3", nested(128)}) {
        auto ours = parse_json(text);
        ASSERT_TRUE(ours) << text << ": " << ours.error();
        EXPECT_EQ(*ours, Json::parse(text)) << text;
    }
    EXPECT_EQ(dump_json(*parse_json(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
    for (const std::string& text :
         std::vector<std::string>{nested(129), "{\"a\":1} x", "[1,]", "", "{\"a\""}) {
        EXPECT_FALSE(parse_json(text)) << text;
    }
    EXPECT_EQ(parse_json(nested(129)).error(), "JSON nesting is deeper than 128");
}

// Reading takes time in proportion to the text, whatever its shape: 4 MiB of one object's distinct
// keys, of small objects or of empty arrays each read in a fraction of a second, where a reader that
// rescans its containers takes most of a minute. The bound leaves room for a loaded machine.
TEST(JsonReading, TimeGrowsWithTheTextOnly) {
    auto repeated = [](std::string open, const std::string& part, std::string close) {
        std::string text = std::move(open);
        for (size_t i = 0; text.size() < (4u << 20); ++i)
            text += (i ? "," : "") + (part.empty() ? "\"k" + std::to_string(i) + "\":0" : part);
        return text + close;
    };
    for (const std::string& text : std::vector<std::string>{
             repeated("{", "", "}"), repeated("[", R"({"":{}})", "]"), repeated("[", "[]", "]")}) {
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(parse_json(text)) << text.substr(0, 40);
        const auto took = std::chrono::steady_clock::now() - started;
        std::cout << text.substr(0, 12) << "…: " << text.size() << " bytes read in "
                  << std::chrono::duration<double>(took).count() << " s\n";
        EXPECT_LT(took, std::chrono::milliseconds(3000)) << text.substr(0, 40);
    }
}

}  // namespace
}  // namespace kel
