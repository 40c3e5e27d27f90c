/*
 * Tests how the arguments of an action are filled in before it is sent, and the generated values
 * that can go into them. The store walks the given JSON and replaces reference strings with input
 * values, URL parameters or entries of the caller's scope. Generated values are built from a wall
 * time and a random source, both supplied by a fake world where exact results are expected. A
 * random source that fails yields an error instead of arguments.
 */
#include <gtest/gtest.h>

#include <regex>

#include "store_fixture.hpp"

namespace {

using namespace store_tests;

struct ExecArgsTest : testing::Test {
    // Must stay declared before the store: members are initialised in this order, and the store is
    // built from world.env().
    FakeWorld world;
    VopRuntimeStore store{bundle_from_text(one_page(R"({"id":"r","state":{"k":"v"},"children":[
        {"id":"title","type":"input","props":{"value":"Hello","name":"heading"}},
        {"id":"count","type":"input","props":{"value":7}}]})")),
                          std::nullopt, world.env()};
};

TEST_F(ExecArgsTest, ResolvesInputsParamsAndArguments) {
    store.page_session().open_with_url_params(object(R"({"spaceId":"team","deep":{"x":[1]}})"));
    const auto scope = object(R"({"entry":{"path":"/a","size":12},"path":"/a"})");
    // A string that is one whole reference becomes the value itself with its JSON type, so count
    // gives the number 7 and entry an object. Missing inputs and parameters become an empty
    // string, but an unknown $args name leaves the text untouched, spaces included. An input is
    // found by its id or by its name prop.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("$input.title")", R"("Hello")"},
        {R"(" $input.heading ")", R"("Hello")"},
        {R"("$input.count")", "7"},
        {R"("$input.missing")", R"("")"},
        {R"("$urlParams.spaceId")", R"("team")"},
        {R"("$params.deep.x")", "[1]"},
        {R"("$params.nope")", R"("")"},
        {R"("$args.entry.size")", "12"},
        {R"("$args.entry")", R"({"path":"/a","size":12})"},
        {R"("$args.__generate.timestamp")", "1709618828009"},
        {R"(" $args.missing ")", R"(" $args.missing ")"},
        {R"({"a":["$input.title",null,3,false],"b":{"c":"$args.path"}})",
         R"({"a":["Hello",null,3,false],"b":{"c":"/a"}})"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        auto resolved = store.resolve_exec_args(json(input), scope);
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(resolved->to_string(), expected);
    }
}

TEST_F(ExecArgsTest, NothingGivenIsAnEmptyObject) {
    auto resolved = store.resolve_exec_args(std::nullopt, {});
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->to_string(), "{}");
}

TEST_F(ExecArgsTest, UrlParamsAreAbsentWhenEmpty) {
    auto resolved = store.resolve_exec_args(json(R"("$urlParams.spaceId")"), {});
    EXPECT_EQ(resolved->to_string(), R"("")");
}

TEST_F(ExecArgsTest, CallerGeneratedValuesAreKeptSoOneSendSharesThem) {
    // With this source any fresh generation would fail, so success shows that the caller's
    // __generate was used instead.
    world.random_fails = true;
    auto resolved = store.resolve_exec_args(json(R"("$args.__generate.uuid")"),
                                            object(R"({"__generate":{"uuid":"fixed"}})"));
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->to_string(), R"("fixed")");
}

TEST_F(ExecArgsTest, FailingRandomSourceRefusesTheArguments) {
    world.random_fails = true;
    // These arguments use no generated value, yet they are refused: the values are generated
    // whether or not they are referenced.
    auto resolved = store.resolve_exec_args(json(R"({"x":1})"), {});
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error(), "entropy pool closed");
}

TEST(GeneratedValues, FormsFromClockAndRandomBytes) {
    FakeWorld world;
    auto env = world.env();
    auto values = runtime::generated_values(kWall, env.random);
    ASSERT_TRUE(values.has_value());
    // Bytes 01 02 .. 10: the first six read little-endian are 0x060504030201.
    const std::string id = values->find("id")->as_string();
    // The first part is the timestamp in base 36. The second is the start of the random number in
    // base 36: 0x060504030201 is 2cgjqn5kx, cut to six digits.
    EXPECT_EQ(id, "ltdywq95-2cgjqn");
    // The bytes appear in order except for the version and variant bits: 07 becomes 47 and 09
    // becomes 89.
    EXPECT_EQ(values->find("uuid")->as_string(), "01020304-0506-4708-890a-0b0c0d0e0f10");
    EXPECT_EQ(values->find("timeiso")->as_string(), "2024-03-05T06:07:08.009Z");
    EXPECT_EQ(*values->find("timestamp")->if_u64(), 1709618828009u);
    std::vector<std::string> keys;
    for (const auto& [k, v] : *values) keys.push_back(k);
    // The order of the keys is checked too, not just their presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "uuid", "timeiso", "timestamp"}));
}

TEST(GeneratedValues, RealSourceGivesWellFormedValues) {
    auto now = std::chrono::system_clock::now();
    auto values = runtime::generated_values(now, runtime::os_random_bytes);
    ASSERT_TRUE(values.has_value());
    const std::string id = values->find("id")->as_string();
    const std::string uuid = values->find("uuid")->as_string();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-z]+-[0-9a-z]{6}"))) << id;
    EXPECT_TRUE(std::regex_match(
        uuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << uuid;
    EXPECT_TRUE(std::regex_match(values->find("timeiso")->as_string(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
    std::uint64_t from_id = std::stoull(id.substr(0, id.find('-')), nullptr, 36);
    EXPECT_EQ(from_id, *values->find("timestamp")->if_u64());
    // The same instant is passed again, so only the random bytes can make the two UUIDs differ.
    auto again = runtime::generated_values(now, runtime::os_random_bytes);
    EXPECT_NE(again->find("uuid")->as_string(), uuid);
}

TEST(GeneratedValues, ShortRandomPartIsPaddedAndEarlyTimesAreZero) {
    runtime::RandomSource zeros =
        [](std::span<std::uint8_t> out) -> std::expected<void, std::string> {
        std::ranges::fill(out, 0);
        return {};
    };
    auto values =
        runtime::generated_values(runtime::WallTime(std::chrono::milliseconds(-5)), zeros);
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->find("id")->as_string(), "0-000000");
    EXPECT_EQ(values->find("uuid")->as_string(), "00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(values->find("timeiso")->as_string(), "1970-01-01T00:00:00.000Z");
}

TEST(GeneratedValues, AMissingSourceIsAnError) {
    // A default-constructed source holds nothing to call, so this must come back as an error
    // value.
    EXPECT_FALSE(runtime::generated_values(kWall, runtime::RandomSource()).has_value());
}

}  // namespace
