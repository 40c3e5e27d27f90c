/*
 * Checks that Boxed can be used wherever a std::optional was: the same tests for emptiness,
 * comparisons and conversions, copies that do not share their value, and an unchanged JSON form
 * when it is a member of VopEventStep.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/boxed.hpp"
#include "core/vop_event.hpp"

using core::Boxed;

TEST(Boxed, ReadsAndComparesLikeTheOptionalItStandsFor) {
    const Boxed<std::string> empty;
    const Boxed<std::string> set = std::string("x");
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty, std::nullopt);
    EXPECT_EQ(empty.value_or("fallback"), "fallback");
    // An empty Boxed throws the same exception type as std::optional, so existing handlers keep
    // working.
    EXPECT_THROW((void)empty.value(), std::bad_optional_access);
    EXPECT_EQ(std::optional<std::string>(empty), std::nullopt);

    EXPECT_TRUE(set);
    EXPECT_EQ(set, "x");
    EXPECT_NE(set, "y");
    EXPECT_NE(set, empty);
    EXPECT_EQ(set, std::optional<std::string>("x"));
    EXPECT_NE(set, std::optional<std::string>());
    EXPECT_EQ(set->size(), 1u);
    EXPECT_EQ(std::optional<std::string>(set), "x");
}

TEST(Boxed, CopiesOwnTheirValue) {
    Boxed<std::string> a = std::string("one");
    // The copy must be deep: if both shared one allocation, the append below would also change a.
    Boxed<std::string> b = a;
    *b += "+";
    EXPECT_EQ(a, "one");
    EXPECT_EQ(b, "one+");
    a = b;
    // Emptying the source after an assignment must leave the assigned copy intact.
    b = std::nullopt;
    EXPECT_EQ(a, "one+");
    EXPECT_FALSE(b);
    b = std::optional<std::string>("two");
    EXPECT_EQ(b, "two");
}

// Boxed step members write and read back like the others: absent as null, present as given.
TEST(Boxed, StepMembersRoundTripThroughText) {
    VopEventStep step;
    step.when = "$state.ok";
    step.after_success = core::JsonValue(core::JsonArray{core::JsonValue("x")});
    step.reload_on_success = std::vector<std::string>{"a", "b"};
    std::string text;
    step.serialize(text);
    EXPECT_NE(text.find(R"("when":"$state.ok")"), std::string::npos) << text;
    // This member was not set above, and it is written as an explicit null, not left out.
    EXPECT_NE(text.find(R"("applyResult":null)"), std::string::npos) << text;
    auto value = core::JsonValue::parse(text);
    ASSERT_TRUE(value.has_value());
    auto back = VopEventStep::deserialize(*value);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, step);
    EXPECT_EQ(back->clone(), step);
}
