/*
 * Feeds NameMap repeated names, lookups, edits and comparisons, then drives the two JSON readers
 * whose results are such maps. Throughout, a repeated name keeps the position of its first
 * occurrence and the value of its last. Iteration order is checked by copying the map into a
 * vector, because the map's own equality ignores order and would not notice a moved name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/name_map.hpp"
#include "core/vop_event.hpp"
#include "core/vop_node.hpp"

using core::NameMap;

namespace {

// `read` is the input in reading order, and `kept` is the exact sequence that iteration must yield
// afterwards.
struct NameMapReadCase {
    std::vector<std::pair<std::string, int>> read;
    std::vector<std::pair<std::string, int>> kept;
};

// `count` names n0, n1, ... valued by their number, then n1 and n0 again valued -1 and -2.
NameMapReadCase many_names_with_repeats(int count) {
    // `count` must be at least 2, since the expected values of n0 and n1 are patched by index.
    // With 15, `read` has 17 entries and `kept` has 15, beginning n0 = -2, n1 = -1, n2 = 2.
    NameMapReadCase c;
    for (int i = 0; i < count; ++i) c.read.emplace_back("n" + std::to_string(i), i);
    // Copied before the repeats are appended, so `kept` holds each name once in first-seen order.
    c.kept = c.read;
    c.read.emplace_back("n1", -1);
    c.read.emplace_back("n0", -2);
    c.kept[0].second = -2;
    c.kept[1].second = -1;
    return c;
}

}  // namespace

TEST(NameMap, ReadNamesKeepTheirFirstPlaceAndTheirLastValue) {
    const std::vector<NameMapReadCase> cases = {
        {{}, {}},
        {{{"a", 1}}, {{"a", 1}}},
        {{{"b", 1}, {"a", 2}, {"b", 3}}, {{"b", 3}, {"a", 2}}},
        {{{"a", 1}, {"a", 2}, {"a", 3}}, {{"a", 3}}},
        // Past the few names a scan serves, and at its edge.
        many_names_with_repeats(15),
        many_names_with_repeats(40),
        many_names_with_repeats(300),
    };
    for (const auto& c : cases) {
        const auto map = NameMap<int>::from_read({c.read.begin(), c.read.end()});
        const std::vector<std::pair<std::string, int>> kept(map.begin(), map.end());
        EXPECT_EQ(kept, c.kept) << c.read.size() << " names read";
        // Right order does not prove right lookup, so each name is also fetched by key.
        for (const auto& [name, value] : c.kept) EXPECT_EQ(map.at(name), value) << name;
    }
}

TEST(NameMap, LooksUpAndChangesByName) {
    NameMap<int> map{{"a", 1}, {"b", 2}};
    EXPECT_TRUE(map.contains("b"));
    EXPECT_EQ(map.count("c"), 0u);
    EXPECT_EQ(map.find("c"), map.end());
    EXPECT_THROW((void)map.at("c"), std::out_of_range);
    // `second` is false when the name was already there: insert_or_assign still overwrites, so "a"
    // ends as 5.
    EXPECT_FALSE(map.insert_or_assign("a", 5).second);
    EXPECT_FALSE(map.emplace("b", 7).second);
    map["c"] = 3;
    EXPECT_EQ(map.erase("zz"), 0u);
    EXPECT_EQ(map.erase("b"), 1u);
    // The extra parentheses keep the commas in the template arguments from splitting the macro's
    // arguments. Erasing "b" closes the gap without reordering, leaving "a" and then the later
    // "c".
    EXPECT_EQ((std::vector<std::pair<std::string, int>>(map.begin(), map.end())),
              (std::vector<std::pair<std::string, int>>{{"a", 5}, {"c", 3}}));
}

TEST(NameMap, EqualityIgnoresOrderButNotValuesOrNames) {
    const NameMap<int> ab{{"a", 1}, {"b", 2}};
    EXPECT_EQ(ab, (NameMap<int>{{"b", 2}, {"a", 1}}));
    EXPECT_NE(ab, (NameMap<int>{{"a", 1}, {"b", 3}}));
    EXPECT_NE(ab, (NameMap<int>{{"a", 1}, {"c", 2}}));
    // A map holding only part of the other's names must differ too, even though the entry it has
    // matches.
    EXPECT_NE(ab, (NameMap<int>{{"a", 1}}));
}

// Hundreds of event names, one given again at the end: the later binding holds, the first place
// stays, and reading stays linear (a map read name by name was quadratic in the names).
TEST(NameMap, ReadersOfEventsAndPropBindingsTakeTheLaterOfARepeatedName) {
    std::string events = "{";
    std::string binds = "{";
    for (int i = 0; i < 400; ++i) {
        const std::string name = "e" + std::to_string(i);
        events += "\"" + name + "\":{\"target\":\"t" + std::to_string(i) + "\"},";
        binds += "\"" + name + "\":\"d." + std::to_string(i) + "\",";
    }
    // The loop leaves a trailing comma, which this last member makes valid. The text then has 401
    // members but 400 distinct names.
    events += R"("e7":{"target":"later"}})";
    binds += R"("e7":"later"})";

    auto map = core::parse_event_map(events);
    ASSERT_TRUE(map.has_value()) << map.error();
    EXPECT_EQ(map->size(), 400u);
    EXPECT_EQ(map->at("e7").single()->target, "later");
    // Index 7 is where e7 first appeared; a reader that moved the repeat to the end would have e8
    // here.
    EXPECT_EQ(map->begin()[7].first, "e7");

    auto node = VopJsonNode::deserialize(R"({"propBind":)" + binds + "}");
    ASSERT_TRUE(node.has_value()) << node.error();
    EXPECT_EQ(node->prop_bind->size(), 400u);
    EXPECT_EQ(node->prop_bind->at("e7"), "later");
    // The last name before the repeat still has its own value, so replacing e7 disturbed no
    // neighbour at the end.
    EXPECT_EQ(node->prop_bind->at("e399"), "d.399");
}
